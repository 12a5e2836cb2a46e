#include "Platform/SingleInstance.h"

#include "Platform/Log.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <sys/stat.h>

namespace {
const QByteArray reopenMessage = "reopen\n";
}

SingleInstance::SingleInstance(QString runtimeFolder, QObject* parent) : QObject(parent), folder(std::move(runtimeFolder))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::acquire()
{
    const QString socketPath = folder + QStringLiteral("/instance.sock");
    const QString lockPath = folder + QStringLiteral("/instance.lock");
    lock = std::make_unique<QLockFile>(lockPath);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(100)) {
        // An instance that has just taken the lock may not listen yet: it gets a moment to.
        QDeadlineTimer patience(2000);
        do {
            QLocalSocket socket;
            socket.connectToServer(socketPath);
            if (socket.waitForConnected(500)) {
                socket.write(reopenMessage);
                socket.waitForBytesWritten(1000);
                socket.disconnectFromServer();
                lock.reset();
                return Outcome::reopened;
            }
            QThread::msleep(100);
        } while (!patience.hasExpired());

        // The lock of a process that is gone was taken over by tryLock itself; what is left is held
        // by a live process that does not answer, or by one on another host.
        qint64 pid = 0;
        QString host, application;
        if (lock->getLockInfo(&pid, &host, &application))
            reason = QStringLiteral("%1 (process %2 on %3) holds %4 but does not answer. Quit or end that process, "
                                    "or remove the lock file if it is not running, then start again.")
                         .arg(application.isEmpty() ? QStringLiteral("Another start") : application)
                         .arg(pid)
                         .arg(host, lockPath);
        else
            reason = QStringLiteral("%1 cannot be locked (%2). Check that folder, then start again.")
                         .arg(lockPath, lock->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                                                     : QStringLiteral("held elsewhere"));
        lock.reset();
        return Outcome::blocked;
    }
    // QLockFile creates its file with the umask's mode; what it records (process, host, program) is
    // this user's business alone.
    ::chmod(QFile::encodeName(lockPath).constData(), 0600);
    QFile::remove(socketPath);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(socketPath)) {
        Log::error(QStringLiteral("App"), QStringLiteral("Unable to listen for other starts: %1").arg(server.errorString()));
        return Outcome::acquired;
    }
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith(reopenMessage.trimmed()) && onReopen)
                    onReopen();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return Outcome::acquired;
}
