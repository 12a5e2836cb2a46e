#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

// Creates the application's long-lived objects, builds the status item and its menu and tears
// everything down at termination.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Another start of the application asked this one to show itself.
    void applicationShouldHandleReopen();

    QSystemTrayIcon* statusItem() const { return statusItemIcon.get(); }

private:
    void buildStatusItem();
    void quit();

    std::unique_ptr<QSystemTrayIcon> statusItemIcon;
    std::unique_ptr<QMenu> statusMenu;
};
