#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;
class QWebSocketServer;

// A WebSocket server on 127.0.0.1 for tests of streaming service clients. It records every
// connection with its handshake request, the messages the client sent and the close code it
// closed with; a test answers from onMessage or at any time through the connection.
// It runs on the thread that made it: the test processes Qt events while it waits (waitFor).
class LoopbackWebSocketServer final : public QObject {
public:
    struct Message {
        bool binary = false;
        QByteArray bytes;

        // The message read as a JSON object; empty when it is not one.
        QJsonObject json() const;
    };

    struct Connection {
        QPointer<QWebSocket> socket;
        // The handshake request with its headers.
        QNetworkRequest request;
        QList<Message> received;
        // Once the connection ended: the code of the client's close frame (1000 when there was none).
        std::optional<quint16> closeCode;
        bool disconnected = false;

        void sendText(const QByteArray& utf8);
        void sendJson(const QJsonObject& object);
        void sendBinary(const QByteArray& bytes);
        // Ends the connection with a close frame.
        void close(quint16 closeCode = 1000);
        // Drops the connection without a close frame.
        void abort();
    };

    // Listens at once on a free port of 127.0.0.1.
    explicit LoopbackWebSocketServer(QObject* parent = nullptr);
    ~LoopbackWebSocketServer() override;

    QUrl url(const QString& path = QStringLiteral("/")) const;

    // Called for every message a client sends, after it was recorded.
    std::function<void(Connection& connection, const Message& message)> onMessage;

    int connectionCount() const { return int(connections.size()); }
    Connection& connection(int index = 0) { return *connections.at(size_t(index)); }

    // Processes Qt events until condition holds or the time is up; wakes as soon as an event
    // arrives, so exchanges of many small messages stay quick.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

private:
    QWebSocketServer* server;
    std::vector<std::unique_ptr<Connection>> connections;
};
