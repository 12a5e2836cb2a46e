#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests of service clients. It answers each request
// from a script (queued answers first, then the handler, else 404), records every request it
// received, and can stream answers piece by piece, delay them or never give them.
// It runs on the thread that made it: the test processes Qt events while it waits
// (waitForRequests, DesktopTools::waitUntil).
class LoopbackHttpServer final : public QObject {
public:
    using Header = std::pair<QByteArray, QByteArray>;

    struct Request {
        QByteArray method;
        // The path and query as sent.
        QByteArray target;
        QList<Header> headers;
        QByteArray body;

        // The first header of that name, compared without case.
        std::optional<QByteArray> header(const QByteArray& name) const;
        QString path() const;
    };

    struct Response {
        int status = 200;
        QList<Header> headers;
        // Sent with a Content-Length unless chunks or streaming are used.
        QByteArray body;
        // Sent as chunked transfer encoding, one piece after the other, chunkDelayMs apart.
        QList<QByteArray> chunks;
        int chunkDelayMs = 0;
        // Chunked, and the answer stays open after its chunks: the test goes on with
        // sendChunk() and endStream().
        bool keepStreaming = false;
        // The answer starts this many milliseconds after the request arrived.
        int delayMs = 0;
        // No answer at all; the connection stays open until the server goes or closeConnections().
        bool silent = false;
        // Written as given instead of an answer, then the connection is closed.
        std::optional<QByteArray> raw;

        static Response json(const QJsonValue& value, int status = 200);
        static Response text(const QByteArray& body, int status = 200,
                             const QByteArray& contentType = "text/plain; charset=utf-8");
        static Response redirect(int status, const QByteArray& location);
        // A text/event-stream answer sent in the given pieces.
        static Response stream(const QList<QByteArray>& chunks, int chunkDelayMs = 0);
    };

    using Handler = std::function<Response(const Request&)>;

    // Listens at once on a free port of 127.0.0.1.
    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    quint16 port() const;
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // The answer to the next request not yet answered by the queue.
    void enqueue(Response response);
    // Answers requests once the queue is empty.
    Handler handler;

    QList<Request> requests() const { return received; }
    int requestCount() const { return int(received.size()); }
    // Processes events until that many requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 10000);
    // Connections accepted so far.
    int connectionCount() const { return accepted; }
    // Connections the client has not closed yet.
    int openConnectionCount() const;

    // The open stream of the latest answer made with keepStreaming.
    void sendChunk(const QByteArray& bytes);
    void endStream();
    // Drops every connection without a word.
    void closeConnections();

private:
    struct Connection;
    void readFrom(Connection& connection);
    void answer(Connection& connection, const Response& response);
    void writeChunks(QPointer<QTcpSocket> socket, QList<QByteArray> chunks, int delayMs, bool keepOpen);

    QTcpServer* server;
    std::deque<Response> queued;
    QList<Request> received;
    QList<Connection*> connections;
    QPointer<QTcpSocket> streaming;
    int accepted = 0;
};
