#include "Platform/SingleInstance.h"

#include "Platform/Log.h"

#include <QFile>
#include <QLocalSocket>

namespace {
const QByteArray reopenMessage = "reopen\n";
}

SingleInstance::SingleInstance(QString runtimeFolder, QObject* parent) : QObject(parent), folder(std::move(runtimeFolder))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    const QString socketPath = folder + QStringLiteral("/instance.sock");
    lock = std::make_unique<QLockFile>(folder + QStringLiteral("/instance.lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(100)) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(1000)) {
            socket.write(reopenMessage);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        lock.reset();
        return false;
    }
    QFile::remove(socketPath);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(socketPath)) {
        Log::error(QStringLiteral("App"), QStringLiteral("Unable to listen for other starts: %1").arg(server.errorString()));
        return true;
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
    return true;
}
