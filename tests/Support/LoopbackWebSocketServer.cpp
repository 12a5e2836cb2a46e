#include "Support/LoopbackWebSocketServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

QJsonObject LoopbackWebSocketServer::Message::json() const
{
    return QJsonDocument::fromJson(bytes).object();
}

void LoopbackWebSocketServer::Connection::sendText(const QByteArray& utf8)
{
    if (socket)
        socket->sendTextMessage(QString::fromUtf8(utf8));
}

void LoopbackWebSocketServer::Connection::sendJson(const QJsonObject& object)
{
    sendText(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void LoopbackWebSocketServer::Connection::sendBinary(const QByteArray& bytes)
{
    if (socket)
        socket->sendBinaryMessage(bytes);
}

void LoopbackWebSocketServer::Connection::close(quint16 code)
{
    if (socket)
        socket->close(QWebSocketProtocol::CloseCode(code));
}

void LoopbackWebSocketServer::Connection::abort()
{
    if (socket)
        socket->abort();
}

LoopbackWebSocketServer::LoopbackWebSocketServer(QObject* parent)
    : QObject(parent)
    , server(new QWebSocketServer(QStringLiteral("loopback"), QWebSocketServer::NonSecureMode, this))
{
    server->listen(QHostAddress::LocalHost, 0);
    connect(server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = server->nextPendingConnection()) {
            socket->setParent(this);
            auto connection = std::make_unique<Connection>();
            connection->socket = socket;
            connection->request = socket->request();
            Connection* recorded = connection.get();
            connections.push_back(std::move(connection));
            const auto received = [this, recorded](bool binary, const QByteArray& bytes) {
                recorded->received.append({ binary, bytes });
                if (onMessage)
                    onMessage(*recorded, recorded->received.back());
            };
            connect(socket, &QWebSocket::textMessageReceived, this,
                [received](const QString& text) { received(false, text.toUtf8()); });
            connect(socket, &QWebSocket::binaryMessageReceived, this,
                [received](const QByteArray& bytes) { received(true, bytes); });
            connect(socket, &QWebSocket::disconnected, this, [recorded, socket] {
                recorded->disconnected = true;
                recorded->closeCode = quint16(socket->closeCode());
            });
        }
    });
}

LoopbackWebSocketServer::~LoopbackWebSocketServer() = default;

QUrl LoopbackWebSocketServer::url(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(server->serverPort());
    url.setPath(path);
    return url;
}

bool LoopbackWebSocketServer::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // The timer bounds the wait; any event posted from another thread ends it sooner.
        QTimer tick;
        tick.start(10);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
