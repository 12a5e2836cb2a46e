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

    enum class Outcome {
        // This process is now the running instance.
        acquired,
        // Another instance runs and has been told to reopen.
        reopened,
        // Another process holds the lock but does not answer: see blockedReason.
        blocked,
    };

    Outcome acquire();
    // After blocked: what keeps this start from running and how to clear it, for standard error
    // and the log.
    QString blockedReason() const { return reason; }

    // Called on the running instance when another start asked it to reopen.
    std::function<void()> onReopen;

private:
    QString folder;
    QString reason;
    std::unique_ptr<QLockFile> lock;
    QLocalServer server;
};
