#include "Features/Speech/Providers/URLSpeechWebSocket.h"

#include "Platform/MainQueue.h"

#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <deque>

namespace
{

using Message = SpeechWebSocket::Message;
using Failure = SpeechWebSocket::Failure;
using SendCompletion = std::function<void(std::optional<Failure>)>;
using ReceiveCompletion = std::function<void(const Result<Message, Failure>&)>;

// A peer that floods faster than its messages are taken ends the connection instead of filling
// memory.
constexpr size_t maximumUnreadMessages = 256;
// How long a closing handshake may take before the connection is dropped.
constexpr int closingGraceMs = 5000;

} // namespace

// Touched only on the main thread.
struct URLSpeechWebSocket::Task {
    QPointer<QWebSocket> socket;
    bool connected = false;
    bool cancelled = false;
    std::optional<Failure> failure;
    // Sends made before the handshake completed.
    std::deque<std::pair<Message, SendCompletion>> waiting;
    // Sends handed to the socket whose bytes have not all left yet.
    std::deque<SendCompletion> writing;
    std::deque<Message> inbox;
    ReceiveCompletion receiver;

    void start(const std::shared_ptr<Task>& self, const QNetworkRequest& request, qint64 maximumMessageBytes);
    void write(const Message& message, SendCompletion completion);
    void deliver();
    void fail(const Failure& reason);
    void close(quint16 closeCode, const QString& reason);
};

void URLSpeechWebSocket::Task::start(
    const std::shared_ptr<Task>& self, const QNetworkRequest& request, qint64 maximumMessageBytes)
{
    auto* webSocket = new QWebSocket;
    socket = webSocket;
    // A frame is read whole before its message is measured: bounded alone, one frame announcing
    // gigabytes would be buffered before the message limit could refuse it.
    webSocket->setMaxAllowedIncomingFrameSize(quint64(maximumMessageBytes));
    webSocket->setMaxAllowedIncomingMessageSize(quint64(maximumMessageBytes));
    const std::weak_ptr<Task> weak = self;
    QObject::connect(webSocket, &QWebSocket::connected, webSocket, [weak] {
        const auto task = weak.lock();
        if (!task || task->failure)
            return;
        task->connected = true;
        auto waiting = std::move(task->waiting);
        for (auto& [message, completion] : waiting)
            task->write(message, std::move(completion));
    });
    const auto received = [weak](Message message) {
        const auto task = weak.lock();
        if (!task || task->failure)
            return;
        if (task->inbox.size() >= maximumUnreadMessages) {
            task->fail(QStringLiteral("Too many unread messages"));
            task->socket->abort();
            return;
        }
        task->inbox.push_back(std::move(message));
        task->deliver();
    };
    QObject::connect(webSocket, &QWebSocket::textMessageReceived, webSocket,
        [received](const QString& text) { received(Message::text(text.toUtf8())); });
    QObject::connect(webSocket, &QWebSocket::binaryMessageReceived, webSocket,
        [received](const QByteArray& bytes) { received(Message::binary(bytes)); });
    QObject::connect(webSocket, &QWebSocket::bytesWritten, webSocket, [weak] {
        const auto task = weak.lock();
        if (!task || !task->socket || task->socket->bytesToWrite() > 0)
            return;
        auto written = std::move(task->writing);
        for (auto& completion : written)
            completion(std::nullopt);
    });
    QObject::connect(webSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), webSocket, [weak] {
        if (const auto task = weak.lock(); task && task->socket)
            task->fail(task->socket->errorString());
    });
    QObject::connect(webSocket, &QWebSocket::disconnected, webSocket, [weak] {
        if (const auto task = weak.lock(); task && task->socket)
            task->fail(QStringLiteral("Connection closed (%1)").arg(int(task->socket->closeCode())));
    });
    webSocket->open(request);
}

void URLSpeechWebSocket::Task::write(const Message& message, SendCompletion completion)
{
    const qint64 sent = message.kind == Message::Kind::text ? socket->sendTextMessage(QString::fromUtf8(message.bytes))
                                                            : socket->sendBinaryMessage(message.bytes);
    if (sent != message.bytes.size()) {
        completion(QStringLiteral("The message could not be written"));
        return;
    }
    if (socket->bytesToWrite() == 0)
        completion(std::nullopt);
    else
        writing.push_back(std::move(completion));
}

void URLSpeechWebSocket::Task::deliver()
{
    if (!receiver || (inbox.empty() && !failure))
        return;
    ReceiveCompletion completion = std::move(receiver);
    receiver = nullptr;
    if (inbox.empty()) {
        completion(*failure);
        return;
    }
    const Message message = std::move(inbox.front());
    inbox.pop_front();
    completion(message);
}

void URLSpeechWebSocket::Task::fail(const Failure& reason)
{
    if (failure)
        return;
    failure = reason;
    auto waitingSends = std::move(waiting);
    auto writingSends = std::move(writing);
    for (auto& [message, completion] : waitingSends)
        completion(reason);
    for (auto& completion : writingSends)
        completion(reason);
    deliver();
}

void URLSpeechWebSocket::Task::close(quint16 closeCode, const QString& reason)
{
    cancelled = true;
    waiting.clear();
    writing.clear();
    inbox.clear();
    receiver = nullptr;
    failure = failure.value_or(QStringLiteral("Cancelled"));
    QWebSocket* webSocket = socket;
    if (!webSocket)
        return;
    socket = nullptr;
    // Only this socket's handlers above; Qt's own connections stay.
    QObject::disconnect(webSocket, nullptr, webSocket, nullptr);
    if (webSocket->state() != QAbstractSocket::ConnectedState) {
        webSocket->abort();
        webSocket->deleteLater();
        return;
    }
    QObject::connect(webSocket, &QWebSocket::disconnected, webSocket, &QObject::deleteLater);
    QTimer::singleShot(closingGraceMs, webSocket, [webSocket] {
        webSocket->abort();
        webSocket->deleteLater();
    });
    webSocket->close(QWebSocketProtocol::CloseCode(closeCode), reason);
}

std::shared_ptr<URLSpeechWebSocket> URLSpeechWebSocket::open(const QNetworkRequest& request, qint64 maximumMessageBytes)
{
    auto task = std::make_shared<Task>();
    MainQueue::async([task, request, maximumMessageBytes] { task->start(task, request, maximumMessageBytes); });
    return std::shared_ptr<URLSpeechWebSocket>(new URLSpeechWebSocket(task));
}

URLSpeechWebSocket::~URLSpeechWebSocket()
{
    MainQueue::async([task = task] {
        if (!task->cancelled)
            task->close(QWebSocketProtocol::CloseCodeGoingAway, {});
    });
}

void URLSpeechWebSocket::send(const Message& message, std::function<void(std::optional<Failure>)> completion)
{
    MainQueue::async([task = task, message, completion = std::move(completion)]() mutable {
        if (task->cancelled)
            return;
        if (task->failure)
            completion(*task->failure);
        else if (task->connected)
            task->write(message, std::move(completion));
        else
            task->waiting.emplace_back(message, std::move(completion));
    });
}

void URLSpeechWebSocket::receive(std::function<void(const Result<Message, Failure>&)> completion)
{
    MainQueue::async([task = task, completion = std::move(completion)]() mutable {
        if (task->cancelled)
            return;
        task->receiver = std::move(completion);
        task->deliver();
    });
}

void URLSpeechWebSocket::cancel(quint16 closeCode, const QString& reason)
{
    MainQueue::async([task = task, closeCode, reason] {
        if (!task->cancelled)
            task->close(closeCode, reason);
    });
}
