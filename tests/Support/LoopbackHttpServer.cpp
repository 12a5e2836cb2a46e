#include "Support/LoopbackHttpServer.h"

#include "Support/DesktopTools.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

struct LoopbackHttpServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    // An answer is under way (delayed, streaming or silent): later requests wait in the buffer.
    bool busy = false;
};

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray chunk(const QByteArray& bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// Parses one complete request at the front of buffer and removes it; no value while incomplete.
std::optional<LoopbackHttpServer::Request> takeRequest(QByteArray& buffer)
{
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    LoopbackHttpServer::Request request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qint64 length = 0;
    bool chunked = false;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 && value.toLower().contains("chunked"))
            chunked = true;
    }
    qsizetype position = headerEnd + 4;
    if (chunked) {
        while (true) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", position);
            if (lineEnd < 0)
                return std::nullopt;
            bool ok = false;
            const qint64 size = buffer.mid(position, lineEnd - position).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return std::nullopt;
            if (buffer.size() < lineEnd + 2 + size + 2)
                return std::nullopt;
            if (size == 0) {
                position = lineEnd + 4;
                break;
            }
            request.body += buffer.mid(lineEnd + 2, size);
            position = lineEnd + 2 + size + 2;
        }
    } else {
        if (buffer.size() < position + length)
            return std::nullopt;
        request.body = buffer.mid(position, length);
        position += length;
    }
    buffer.remove(0, position);
    return request;
}

} // namespace

std::optional<QByteArray> LoopbackHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

QString LoopbackHttpServer::Request::path() const
{
    return QUrl::fromEncoded("http://loopback" + target).path();
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::json(const QJsonValue& value, int status)
{
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return text(body, status, "application/json");
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::text(const QByteArray& body, int status,
                                                                const QByteArray& contentType)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", contentType}};
    response.body = body;
    return response;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::redirect(int status, const QByteArray& location)
{
    Response response;
    response.status = status;
    response.headers = {{"Location", location}};
    return response;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::stream(const QList<QByteArray>& chunks, int chunkDelayMs)
{
    Response response;
    response.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
    response.chunks = chunks;
    response.chunkDelayMs = chunkDelayMs;
    return response;
}

LoopbackHttpServer::LoopbackHttpServer(QObject* parent) : QObject(parent), server(new QTcpServer(this))
{
    server->listen(QHostAddress::LocalHost, 0);
    connect(server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            ++accepted;
            // Answers go out at once: waiting for the client's delayed acknowledgement would add
            // 40 ms to every exchange.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto* connection = new Connection{socket, {}, false};
            connections.append(connection);
            connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(*connection); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    closeConnections();
}

quint16 LoopbackHttpServer::port() const
{
    return server->serverPort();
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackHttpServer::enqueue(Response response)
{
    queued.push_back(std::move(response));
}

int LoopbackHttpServer::openConnectionCount() const
{
    return int(std::count_if(connections.begin(), connections.end(), [](const Connection* connection) {
        return connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs)
{
    return DesktopTools::waitUntil([&] { return requestCount() >= count; }, timeoutMs);
}

void LoopbackHttpServer::readFrom(Connection& connection)
{
    if (!connection.socket)
        return;
    connection.buffer += connection.socket->readAll();
    while (!connection.busy) {
        auto request = takeRequest(connection.buffer);
        if (!request)
            return;
        received.append(*request);
        Response response;
        if (!queued.empty()) {
            response = std::move(queued.front());
            queued.pop_front();
        } else if (handler) {
            response = handler(*request);
        } else {
            response = Response::text("not found", 404);
        }
        answer(connection, response);
    }
}

void LoopbackHttpServer::answer(Connection& connection, const Response& response)
{
    if (response.silent) {
        connection.busy = true;
        return;
    }
    if (response.delayMs > 0) {
        connection.busy = true;
        Response now = response;
        now.delayMs = 0;
        QTimer::singleShot(response.delayMs, this, [this, &connection, now] {
            if (!connections.contains(&connection))
                return;
            connection.busy = false;
            answer(connection, now);
            readFrom(connection);
        });
        return;
    }
    QTcpSocket* socket = connection.socket;
    if (!socket)
        return;
    if (response.raw) {
        socket->write(*response.raw);
        socket->disconnectFromHost();
        connection.busy = true;
        return;
    }

    const bool chunked = response.keepStreaming || !response.chunks.isEmpty();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);
    if (!chunked) {
        socket->write(response.body);
        return;
    }
    connection.busy = true;
    if (response.keepStreaming)
        streaming = socket;
    writeChunks(socket, response.chunks, response.chunkDelayMs, response.keepStreaming);
}

void LoopbackHttpServer::writeChunks(QPointer<QTcpSocket> socket, QList<QByteArray> chunks, int delayMs, bool keepOpen)
{
    if (!socket)
        return;
    if (chunks.isEmpty()) {
        if (keepOpen)
            return;
        socket->write("0\r\n\r\n");
        for (Connection* connection : connections)
            if (connection->socket == socket) {
                connection->busy = false;
                readFrom(*connection);
            }
        return;
    }
    auto next = [this, socket, chunks, delayMs, keepOpen]() mutable {
        if (!socket)
            return;
        socket->write(chunk(chunks.takeFirst()));
        socket->flush();
        writeChunks(socket, chunks, delayMs, keepOpen);
    };
    if (delayMs > 0)
        QTimer::singleShot(delayMs, this, next);
    else
        next();
}

void LoopbackHttpServer::sendChunk(const QByteArray& bytes)
{
    if (streaming && !bytes.isEmpty()) {
        streaming->write(chunk(bytes));
        streaming->flush();
    }
}

void LoopbackHttpServer::endStream()
{
    if (!streaming)
        return;
    QPointer<QTcpSocket> socket = streaming;
    streaming = nullptr;
    writeChunks(socket, {}, 0, false);
}

void LoopbackHttpServer::closeConnections()
{
    for (Connection* connection : connections) {
        if (connection->socket) {
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
        delete connection;
    }
    connections.clear();
}
