#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class InputSessionCoordinator;
class QMenu;
class QSystemTrayIcon;
class SpeechRecognizing;
class TextInjecting;
class VoiceHistoryStore;

// Creates the application's long-lived objects, builds the status item and its menu and tears
// everything down at termination.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Another start of the application asked this one to show itself.
    void applicationShouldHandleReopen();

    QSystemTrayIcon* statusItem() const { return statusItemIcon.get(); }
    // The one dictation session, created on first use and kept for the life of the process.
    InputSessionCoordinator& inputSession();

private:
    void buildStatusItem();
    void quit();

    std::unique_ptr<QSystemTrayIcon> statusItemIcon;
    std::unique_ptr<QMenu> statusMenu;
    // The session's collaborators; declared before the session, which holds on to them.
    std::unique_ptr<VoiceHistoryStore> historyStore;
    std::unique_ptr<SpeechRecognizing> speech;
    std::unique_ptr<TextInjecting> injector;
    std::unique_ptr<InputSessionCoordinator> session;
};
