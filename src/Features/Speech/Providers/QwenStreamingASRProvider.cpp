#include "Features/Speech/Providers/QwenStreamingASRProvider.h"

#include "Features/Speech/Providers/URLSpeechWebSocket.h"
#include "Infrastructure/Networking/JSONReadError.h"
#include "Infrastructure/Networking/ServiceError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

namespace {

// The service's close code for a client that leaves: 1001, going away.
constexpr quint16 goingAway = 1001;

// Runs work on queue with the transport, unless the queue or the transport is gone by then.
void onQueue(const std::weak_ptr<QwenStreamingASRProvider>& weak, const std::weak_ptr<SerialQueue>& queue,
             std::function<void(QwenStreamingASRProvider&)> work)
{
    if (const auto target = queue.lock())
        target->async([weak, work = std::move(work)] {
            if (const auto transport = weak.lock())
                work(*transport);
        });
}

QJsonObject runTaskPayload(const SpeechConfiguration& configuration)
{
    QJsonObject parameters{{QStringLiteral("format"), QStringLiteral("pcm")}, {QStringLiteral("sample_rate"), 16000}};
    if (configuration.languageHints && !configuration.languageHints->isEmpty())
        parameters.insert(QStringLiteral("language_hints"), QJsonArray::fromStringList(*configuration.languageHints));
    return {
        {QStringLiteral("task_group"), QStringLiteral("audio")},
        {QStringLiteral("task"), QStringLiteral("asr")},
        {QStringLiteral("function"), QStringLiteral("recognition")},
        {QStringLiteral("model"), configuration.model},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("input"), QJsonObject()},
    };
}

} // namespace

std::shared_ptr<QwenStreamingASRProvider> QwenStreamingASRProvider::make(SpeechConfiguration configuration,
                                                                         std::shared_ptr<SerialQueue> queue,
                                                                         Connect connect, Scheduler& scheduler)
{
    return std::shared_ptr<QwenStreamingASRProvider>(
        new QwenStreamingASRProvider(std::move(configuration), std::move(queue), std::move(connect), scheduler));
}

QwenStreamingASRProvider::Connect QwenStreamingASRProvider::defaultConnect()
{
    return [](const QNetworkRequest& request) -> std::shared_ptr<SpeechWebSocket> {
        return URLSpeechWebSocket::open(request, maximumMessageBytes);
    };
}

QwenStreamingASRProvider::QwenStreamingASRProvider(SpeechConfiguration configuration,
                                                   std::shared_ptr<SerialQueue> queue, Connect connect,
                                                   Scheduler& scheduler)
    : configuration(std::move(configuration)), queue(std::move(queue)),
      taskID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()), connect(std::move(connect)),
      scheduler(scheduler)
{
}

std::optional<AnyError> QwenStreamingASRProvider::start()
{
    if (const auto invalid = configuration.validate())
        return AnyError(*invalid);

    // Validation accepts an endpoint with surrounding white space; the address is the trimmed one.
    // The start-up time-out also bounds the connection and its handshake.
    QNetworkRequest request(QUrl(configuration.endpoint.trimmed()));
    if (configuration.requiresAPIKey)
        request.setRawHeader("Authorization", configuration.authorization());
    socket = connect(request);
    active = true;
    sendControl(QStringLiteral("run-task"), runTaskPayload(configuration));
    if (socket)
        receive();
    startupTimeout = arm(Timeout::startup, startupTimeoutSeconds);
    return std::nullopt;
}

void QwenStreamingASRProvider::append(const QByteArray& pcm)
{
    if (!active || ending)
        return;
    if (buffered.size() + pcm.size() > maximumBufferedBytes) {
        fail(ServiceError::backlog());
        return;
    }
    buffered.append(pcm);
    drain();
}

void QwenStreamingASRProvider::finish()
{
    if (!active || ending)
        return;
    ending = true;
    finalTimeout = arm(Timeout::final, finalTimeoutSeconds);
    drain();
}

void QwenStreamingASRProvider::cancel()
{
    active = false;
    startupTimeout.cancel();
    startupTimeout = WorkItem();
    finalTimeout.cancel();
    finalTimeout = WorkItem();
    if (socket) {
        socket->cancel(goingAway);
        socket.reset();
    }
    buffered.clear();
}

void QwenStreamingASRProvider::sendControl(const QString& action, const QJsonObject& payload)
{
    if (!socket)
        return;
    const QJsonObject message{
        {QStringLiteral("header"),
         QJsonObject{
             {QStringLiteral("action"), action},
             {QStringLiteral("task_id"), taskID},
             {QStringLiteral("streaming"), QStringLiteral("duplex")},
         }},
        {QStringLiteral("payload"), payload},
    };
    socket->send(SpeechWebSocket::Message::text(QJsonDocument(message).toJson(QJsonDocument::Compact)),
                 [weak = weak_from_this(), queue = std::weak_ptr(queue)](std::optional<SpeechWebSocket::Failure> failure) {
                     if (failure)
                         onQueue(weak, queue, [](QwenStreamingASRProvider& self) { self.fail(ServiceError::transport()); });
                 });
}

void QwenStreamingASRProvider::drain()
{
    if (!active || !started || sending)
        return;
    if (buffered.isEmpty()) {
        if (!ending) {
            if (onDrained)
                onDrained();
        } else if (!finishSent) {
            finishSent = true;
            sendControl(QStringLiteral("finish-task"), QJsonObject{{QStringLiteral("input"), QJsonObject()}});
        }
        return;
    }
    const QByteArray frame = buffered.left(frameBytes);
    buffered.remove(0, frame.size());
    sending = true;
    socket->send(SpeechWebSocket::Message::binary(frame),
                 [weak = weak_from_this(), queue = std::weak_ptr(queue)](std::optional<SpeechWebSocket::Failure> failure) {
                     onQueue(weak, queue, [failed = failure.has_value()](QwenStreamingASRProvider& self) {
                         if (!self.active)
                             return;
                         self.sending = false;
                         if (failed)
                             self.fail(ServiceError::transport());
                         else
                             self.drain();
                     });
                 });
}

void QwenStreamingASRProvider::receive()
{
    socket->receive([weak = weak_from_this(), queue = std::weak_ptr(queue)](
                        const Result<SpeechWebSocket::Message, SpeechWebSocket::Failure>& result) {
        std::optional<QByteArray> bytes;
        if (result.ok())
            bytes = result.value().bytes;
        onQueue(weak, queue, [bytes](QwenStreamingASRProvider& self) {
            if (!self.active)
                return;
            if (!bytes) {
                self.fail(ServiceError::transport());
                return;
            }
            if (const auto error = self.handle(*bytes)) {
                self.fail(*error);
                return;
            }
            if (self.active && self.socket)
                self.receive();
        });
    });
}

std::optional<AnyError> QwenStreamingASRProvider::handle(const QByteArray& bytes)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return AnyError(JSONReadError(parseError.error, parseError.offset));

    const QJsonObject message = document.object();
    const QJsonValue header = message.value(QLatin1String("header"));
    const QJsonValue taskValue = header.toObject().value(QLatin1String("task_id"));
    const QJsonValue eventValue = header.toObject().value(QLatin1String("event"));
    if (message.isEmpty() || !header.isObject() || !taskValue.isString() || taskValue.toString() != taskID
        || !eventValue.isString())
        return AnyError(ServiceError::invalidResponse());
    const QString event = eventValue.toString();

    if (event == QLatin1String("task-started")) {
        if (started)
            return std::nullopt;
        started = true;
        startupTimeout.cancel();
        startupTimeout = WorkItem();
        if (onReady)
            onReady();
        else
            drain();
        return std::nullopt;
    }
    if (event == QLatin1String("result-generated")) {
        const QJsonValue output = message.value(QLatin1String("payload")).toObject().value(QLatin1String("output"));
        const QJsonValue sentence = output.toObject().value(QLatin1String("sentence"));
        if (!sentence.isObject())
            return AnyError(ServiceError::invalidResponse());
        if (const auto refused = accumulator.update(sentence.toObject()))
            return AnyError(*refused);
        if (onResult)
            onResult(accumulator.text(), false);
        return std::nullopt;
    }
    if (event == QLatin1String("task-finished")) {
        if (!finishSent || !accumulator.allFinal())
            return AnyError(ServiceError::invalidResponse());
        const QString text = accumulator.text();
        cancel();
        if (onResult)
            onResult(text, true);
        return std::nullopt;
    }
    if (event == QLatin1String("task-failed"))
        return AnyError(ServiceError::protocolFailure());
    return AnyError(ServiceError::invalidResponse());
}

void QwenStreamingASRProvider::fail(const AnyError& error)
{
    if (!active)
        return;
    cancel();
    if (onError)
        onError(error);
}

WorkItem QwenStreamingASRProvider::arm(Timeout timeout, double seconds)
{
    return scheduler.after(seconds, [weak = weak_from_this(), queue = std::weak_ptr(queue), timeout] {
        onQueue(weak, queue, [timeout](QwenStreamingASRProvider& self) { self.expire(timeout); });
    });
}

void QwenStreamingASRProvider::expire(Timeout timeout)
{
    // A time-out that fired just as it was cancelled may already be on its way here.
    const WorkItem& item = timeout == Timeout::startup ? startupTimeout : finalTimeout;
    if (item.isValid() && !item.isCancelled())
        fail(ServiceError::timeout());
}
