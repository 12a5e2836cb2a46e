#include "Features/History/VoiceHistorySyncProtocol.h"

#include "Features/History/VoiceHistoryCoding.h"
#include "Features/History/VoiceHistorySyncConfiguration.h"
#include "Infrastructure/Networking/ServiceURL.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

using C = VoiceHistoryCoding;

namespace {

// Results carry no text: a few hundred bytes per pushed change.
constexpr qint64 maximumPushAnswerBytes = 1LL * 1024 * 1024;

std::optional<QJsonObject> objectOf(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonArray> arrayOf(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

// The id of an item that did not decode, for the log: only printable characters, and not too long.
QString printableID(const QJsonValue& id)
{
    if (!id.isString())
        return QString();
    QString text = id.toString().left(64);
    for (QChar& c : text)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return QStringLiteral(" (client_id \"%1\")").arg(text);
}

ServiceHTTP::Request request(const QUrl& url, const QByteArray& method, const QString& apiKey)
{
    ServiceHTTP::Request request;
    request.url = url;
    request.method = method;
    request.headers = {{"Accept", "application/json"}};
    // A key with a line break would end its header and start others; the client refuses such keys
    // before a run, and here it is left out rather than sent (the service then answers 401).
    if (VoiceHistorySyncConfiguration::isHeaderSafe(apiKey))
        request.headers.prepend({"X-API-Key", apiKey.toUtf8()});
    request.timeout = VoiceHistorySyncProtocol::requestTimeout;
    return request;
}

} // namespace

VoiceHistorySyncProtocol::PushRecord VoiceHistorySyncProtocol::PushRecord::from(const VoiceHistoryRecord& record)
{
    return {record.text, record.language, record.durationMs, record.sourceAppBundleID, record.sourceAppName,
        record.recordedAt};
}

void VoiceHistorySyncProtocol::PushRecord::appendJson(QByteArray& out) const
{
    C::ObjectWriter object(out);
    object.field("text", text);
    object.field("language", language);
    object.field("duration_ms", durationMs);
    object.field("source_app_bundle_id", sourceAppBundleID);
    object.field("source_app_name", sourceAppName);
    object.field("recorded_at", recordedAt);
    object.close();
}

VoiceHistorySyncProtocol::PushOperation VoiceHistorySyncProtocol::PushOperation::from(const VoiceHistoryOutbox& entry)
{
    PushOperation operation;
    operation.kind = entry.kind;
    operation.clientID = entry.clientID;
    operation.baseRevision = entry.baseRevision;
    if (entry.record)
        operation.record = PushRecord::from(*entry.record);
    return operation;
}

void VoiceHistorySyncProtocol::PushOperation::appendJson(QByteArray& out) const
{
    C::ObjectWriter object(out);
    object.field("kind", jsonString(kind));
    object.field("client_id", clientID);
    object.field("base_revision", baseRevision);
    if (record)
        record->appendJson(object.key("record"));
    object.close();
}

VoiceHistorySyncProtocol::PushRequest VoiceHistorySyncProtocol::PushRequest::from(const QList<VoiceHistoryOutbox>& batch)
{
    PushRequest request;
    for (const VoiceHistoryOutbox& entry : batch)
        request.operations.append(PushOperation::from(entry));
    return request;
}

QByteArray VoiceHistorySyncProtocol::PushRequest::toJson() const
{
    QByteArray out;
    C::ObjectWriter object(out);
    object.field("protocol_version", qint64(protocolVersion));
    QByteArray& list = object.key("operations");
    list += '[';
    for (qsizetype i = 0; i < operations.size(); ++i) {
        if (i > 0)
            list += ',';
        operations[i].appendJson(list);
    }
    list += ']';
    object.close();
    return out;
}

std::optional<VoiceHistorySyncProtocol::PushResponse> VoiceHistorySyncProtocol::PushResponse::fromJson(
    const QByteArray& body)
{
    const auto object = objectOf(body);
    if (!object)
        return std::nullopt;
    const auto results = arrayOf(*object, QLatin1String("results"));
    if (!results)
        return std::nullopt;
    PushResponse response;
    for (const QJsonValue& value : *results) {
        auto result = VoiceHistoryPushResult::fromJson(value);
        if (!result)
            return std::nullopt;
        response.results.append(std::move(*result));
    }
    return response;
}

Result<VoiceHistorySyncProtocol::PullResponse, QString> VoiceHistorySyncProtocol::PullResponse::fromJson(
    const QByteArray& body, qsizetype itemLimit)
{
    const auto object = objectOf(body);
    if (!object)
        return QStringLiteral("the body is not a JSON object");
    const auto items = arrayOf(*object, QLatin1String("items"));
    PullResponse response;
    if (!items || !C::readInteger(*object, QLatin1String("cursor"), response.cursor)
        || !C::readInteger(*object, QLatin1String("high_watermark"), response.highWatermark)
        || !C::readBool(*object, QLatin1String("has_more"), response.hasMore))
        return QStringLiteral("items, cursor, high_watermark or has_more is missing or of the wrong type");
    // Checked before any item is read: merging a page far larger than asked for would hold the
    // history for as long as the service likes.
    if (items->size() > itemLimit)
        return QStringLiteral("the page holds %1 items, more than the %2 asked for").arg(items->size()).arg(itemLimit);
    response.items.reserve(items->size());
    for (qsizetype i = 0; i < items->size(); ++i) {
        const QJsonValue value = items->at(i);
        QString problem;
        if (auto item = VoiceHistoryRemoteRecord::fromJson(value, &problem)) {
            response.items.append(std::move(*item));
            continue;
        }
        // All at once: an id holding "%3" must stay as it is.
        response.skippedItems.append(QStringLiteral("item %1%2: %3")
                                         .arg(QString::number(i),
                                             printableID(value.toObject().value(QLatin1String("client_id"))), problem));
    }
    return response;
}

std::optional<QUrl> VoiceHistorySyncProtocol::requestURL(const QString& endpoint, const QString& path)
{
    std::optional<QUrl> url = ServiceURL::parse(endpoint.trimmed(), {QLatin1String("http"), QLatin1String("https")});
    if (!url)
        return std::nullopt;
    QString prefix = url->path(QUrl::FullyEncoded);
    const auto first = std::find_if(prefix.cbegin(), prefix.cend(), [](QChar c) { return c != QLatin1Char('/'); });
    prefix.remove(0, first - prefix.cbegin());
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url->setPath((prefix.isEmpty() ? QString() : QLatin1Char('/') + prefix) + path, QUrl::TolerantMode);
    return url;
}

ServiceHTTP::Request VoiceHistorySyncProtocol::pushRequest(
    const QUrl& url, const QString& apiKey, const PushRequest& body)
{
    ServiceHTTP::Request push = request(url, "POST", apiKey);
    push.headers.append(ServiceHTTP::Header("Content-Type", "application/json"));
    push.body = body.toJson();
    push.maximumResponseBytes = maximumPushAnswerBytes;
    return push;
}

ServiceHTTP::Request VoiceHistorySyncProtocol::pullRequest(
    const QUrl& url, const QString& apiKey, qint64 cursor, std::optional<qint64> highWatermark, int limit)
{
    QUrl address = url;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("cursor"), QString::number(cursor));
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    if (highWatermark)
        query.addQueryItem(QStringLiteral("high_watermark"), QString::number(*highWatermark));
    address.setQuery(query);
    ServiceHTTP::Request pull = request(address, "GET", apiKey);
    pull.maximumResponseBytes = maximumPageBytes;
    return pull;
}

Result<QByteArray, VoiceHistorySyncError> VoiceHistorySyncProtocol::classify(
    const Result<ServiceHTTP::Response, ServiceError>& outcome)
{
    using E = VoiceHistorySyncError;
    if (!outcome.ok()) {
        switch (outcome.error().kind) {
        case ServiceError::Kind::timeout:
            return E::temporaryServer();
        case ServiceError::Kind::invalidResponse:
            return E::invalidResponse();
        default:
            return E::transport();
        }
    }
    const ServiceHTTP::Response& response = outcome.value();
    if (response.isSuccess())
        return response.body.isNull() ? QByteArray("") : response.body;
    const std::optional<double> retryAfter = retryAfterSeconds(response.header("Retry-After"));
    switch (response.statusCode) {
    case 401:
        return E::unauthorized();
    case 403:
        return E::forbidden();
    case 413:
        return E::payloadTooLarge();
    case 422:
        return QString::fromUtf8(response.body).contains(QLatin1String("invalid_cursor")) ? E::invalidCursor()
                                                                                           : E::invalidRequest();
    case 429:
        return E::rateLimited(retryAfter);
    case 500:
    case 503:
        return E::temporaryServer(retryAfter);
    default:
        return E::http(response.statusCode);
    }
}

std::optional<double> VoiceHistorySyncProtocol::retryAfterSeconds(const std::optional<QByteArray>& header)
{
    if (!header)
        return std::nullopt;
    const QByteArray text = header->trimmed();
    // Only digits and one point: toDouble alone would also take exponents, "inf" and "nan".
    if (text.isEmpty() || text.count('.') > 1
        || std::any_of(text.cbegin(), text.cend(), [](char c) { return c != '.' && (c < '0' || c > '9'); }))
        return std::nullopt;
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return std::clamp(seconds, shortestRetryAfter, longestRetryAfter);
}
