#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// One running instance per user: the first start holds a lock in the per-user runtime folder and
// listens on a local socket; a later start tells it to reopen and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString runtimeFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. False when another instance runs;
    // that instance has then been told to reopen.
    bool acquire();

    // Called on the running instance when another start asked it to reopen.
    std::function<void()> onReopen;

private:
    QString folder;
    std::unique_ptr<QLockFile> lock;
    QLocalServer server;
};
