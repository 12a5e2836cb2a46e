#include "Features/Speech/Providers/FileASRProvider.h"

#include "Features/Speech/AudioPCMEncoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace {

void appendField(QByteArray& body, const QByteArray& boundary, const QByteArray& name, const QByteArray& value)
{
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n";
    body += "\r\n";
    body += value + "\r\n";
}

// The elements of a "segments" value that is an array of objects, or nothing for any other value.
std::optional<QList<QJsonObject>> segmentObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

} // namespace

std::shared_ptr<FileASRProvider> FileASRProvider::make(SpeechConfiguration configuration,
                                                       std::shared_ptr<SerialQueue> queue,
                                                       ServiceHTTP::Session session, qsizetype maximumPCMBytes,
                                                       double requestTimeout, std::optional<QString> language,
                                                       bool detailed)
{
    return std::shared_ptr<FileASRProvider>(new FileASRProvider(std::move(configuration), std::move(queue),
                                                                std::move(session), maximumPCMBytes, requestTimeout,
                                                                std::move(language), detailed));
}

FileASRProvider::FileASRProvider(SpeechConfiguration configuration, std::shared_ptr<SerialQueue> queue,
                                 ServiceHTTP::Session session, qsizetype maximumPCMBytes, double requestTimeout,
                                 std::optional<QString> language, bool detailed)
    : configuration(std::move(configuration)), queue(std::move(queue)), session(std::move(session)),
      maximumPCMBytes(maximumPCMBytes), requestTimeout(requestTimeout), language(std::move(language)),
      detailed(detailed)
{
}

QByteArray FileASRProvider::multipart(const QByteArray& pcm, const std::optional<QString>& model,
                                      const QString& boundary, const std::optional<QString>& language, bool detailed)
{
    const QByteArray delimiter = boundary.toUtf8();
    QByteArray body;
    if (model) {
        appendField(body, delimiter, "model", model->toUtf8());
        appendField(body, delimiter, "response_format", detailed ? "verbose_json" : "json");
        if (language)
            appendField(body, delimiter, "language", language->toUtf8());
        if (detailed)
            appendField(body, delimiter, "temperature", "0");
    }
    body += "--" + delimiter + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n";
    body += "\r\n";
    body += AudioPCMEncoder::wav(pcm);
    body += "\r\n--" + delimiter + "--\r\n";
    return body;
}

std::optional<AnyError> FileASRProvider::start()
{
    if (const auto invalid = configuration.validate())
        return AnyError(*invalid);
    active = true;
    return std::nullopt;
}

void FileASRProvider::append(const QByteArray& bytes)
{
    if (!active)
        return;
    if (pcm.size() + bytes.size() > maximumPCMBytes) {
        cancel();
        if (onError)
            onError(ServiceError::http(413));
        return;
    }
    pcm.append(bytes);
}

void FileASRProvider::finish()
{
    if (!active || task)
        return;
    if (pcm.isEmpty()) {
        active = false;
        if (onResult)
            onResult(QString(), true);
        return;
    }

    using Provider = SpeechConfiguration::Provider;
    const QString boundary = QStringLiteral("Tolvane-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ServiceHTTP::Request request;
    request.method = "POST";
    // Validation accepts an endpoint with surrounding white space; the address is the trimmed one.
    request.url = QUrl(configuration.endpoint.trimmed());
    request.timeout = requestTimeout;
    request.headers.append({"Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8()});
    if (configuration.requiresAPIKey)
        request.headers.append({"Authorization", configuration.authorization()});
    const bool sendsModel = configuration.provider == Provider::openAI || configuration.provider == Provider::groq;
    const bool sendsLanguage = configuration.provider == Provider::groq;
    request.body = multipart(pcm, sendsModel ? std::optional(configuration.model) : std::nullopt, boundary,
                             sendsLanguage ? language : std::nullopt, detailed);
    pcm = QByteArray();

    ServiceHTTP::Handlers handlers;
    handlers.onComplete = [weak = weak_from_this(), queue = std::weak_ptr(queue)](
                              const Result<ServiceHTTP::Response, ServiceError>& result) {
        if (const auto target = queue.lock())
            target->async([weak, result] {
                if (const auto transport = weak.lock())
                    transport->handle(result);
            });
    };
    task = session.send(std::move(request), std::move(handlers));
}

void FileASRProvider::cancel()
{
    active = false;
    if (task) {
        task->cancel();
        task.reset();
    }
    pcm = QByteArray();
}

void FileASRProvider::handle(const Result<ServiceHTTP::Response, ServiceError>& result)
{
    if (!active)
        return;
    active = false;
    task.reset();

    if (!result.ok()) {
        fail(result.error());
        return;
    }
    const ServiceHTTP::Response& response = result.value();
    if (!response.isSuccess()) {
        fail(ServiceError::http(response.statusCode));
        return;
    }
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    const QJsonValue text = answer.value(QLatin1String("text"));
    if (!text.isString()) {
        fail(ServiceError::invalidResponse());
        return;
    }

    if (const auto objects = detailed ? segmentObjects(answer.value(QLatin1String("segments"))) : std::nullopt) {
        QList<ASRTranscriptSegment> segments;
        for (const QJsonObject& object : *objects) {
            const QJsonValue segmentText = object.value(QLatin1String("text"));
            if (segmentText.isString() && segmentText.toString().trimmed().isEmpty())
                continue;
            const auto segment = ASRTranscriptSegment::parse(object);
            if (!segment) {
                fail(ServiceError::invalidResponse());
                return;
            }
            segments.append(*segment);
        }
        if (onSegments)
            onSegments(segments);
    }
    if (onResult)
        onResult(text.toString(), true);
}

void FileASRProvider::fail(const ServiceError& error)
{
    if (onError)
        onError(error);
}
