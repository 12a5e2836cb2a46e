#include "Support/VoiceHistorySyncServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QString pushPath = QStringLiteral("/v1/voice-input-sync/push");
const QString pullPath = QStringLiteral("/v1/voice-input-sync/pull");

LoopbackHttpServer::Response error(int status, const QByteArray& code)
{
    return LoopbackHttpServer::Response::json(QJsonObject{{"error", QString::fromUtf8(code)}}, status);
}

// The fields a pushed record may carry; anything else is not the service's business.
const QStringList recordKeys
    = {"text", "language", "duration_ms", "source_app_bundle_id", "source_app_name", "recorded_at"};

} // namespace

VoiceHistorySyncServer::Failure VoiceHistorySyncServer::Failure::withStatus(
    int status, QByteArray body, std::optional<QByteArray> retryAfter)
{
    Failure failure;
    failure.status = status;
    failure.body = std::move(body);
    failure.retryAfter = std::move(retryAfter);
    return failure;
}

VoiceHistorySyncServer::Failure VoiceHistorySyncServer::Failure::stalled()
{
    Failure failure;
    failure.stall = true;
    return failure;
}

VoiceHistorySyncServer::Failure VoiceHistorySyncServer::Failure::garbage()
{
    Failure failure;
    failure.notJSON = true;
    return failure;
}

VoiceHistorySyncServer::VoiceHistorySyncServer(QString apiKey) : apiKey(std::move(apiKey))
{
    http.handler = [this](const LoopbackHttpServer::Request& request) { return answer(request); };
}

QUrl VoiceHistorySyncServer::endpoint(const QString& prefix) const
{
    return http.url(prefix.isEmpty() ? QStringLiteral("/") : prefix);
}

void VoiceHistorySyncServer::fail(Route route, Failure failure, int times)
{
    forced.push_back({route, std::move(failure), times});
}

qint64 VoiceHistorySyncServer::advance(const QString& clientID, Record& record)
{
    byRevision.erase(record.revision);
    record.revision = ++counter;
    byRevision[counter] = clientID;
    return counter;
}

qint64 VoiceHistorySyncServer::putRemote(const QString& clientID, const QString& text, const QString& recordedAt)
{
    Record& record = stored[clientID];
    record.fields = QJsonObject{{"text", text}, {"recorded_at", recordedAt}};
    record.isDeleted = false;
    return advance(clientID, record);
}

qint64 VoiceHistorySyncServer::putRemoteFields(const QString& clientID, const QJsonObject& fields)
{
    Record& record = stored[clientID];
    record.fields = fields;
    record.isDeleted = false;
    return advance(clientID, record);
}

qint64 VoiceHistorySyncServer::deleteRemote(const QString& clientID)
{
    Record& record = stored[clientID];
    record.fields = QJsonObject{{"recorded_at", record.fields.value("recorded_at").toString()}};
    record.isDeleted = true;
    return advance(clientID, record);
}

std::optional<VoiceHistorySyncServer::Record> VoiceHistorySyncServer::record(const QString& clientID) const
{
    const auto found = stored.constFind(clientID);
    if (found == stored.cend())
        return std::nullopt;
    return *found;
}

QList<LoopbackHttpServer::Request> VoiceHistorySyncServer::requests(Route route) const
{
    QList<LoopbackHttpServer::Request> matching;
    for (const auto& request : http.requests())
        if (request.path().endsWith(route == Route::push ? pushPath : pullPath))
            matching.append(request);
    return matching;
}

LoopbackHttpServer::Response VoiceHistorySyncServer::answer(const LoopbackHttpServer::Request& request)
{
    const QString path = request.path();
    const bool isPush = path.endsWith(pushPath);
    if (!isPush && !path.endsWith(pullPath))
        return error(404, "not_found");
    const Route route = isPush ? Route::push : Route::pull;
    const auto forcedHere = std::find_if(forced.begin(), forced.end(), [route](const Forced& f) { return f.route == route; });
    if (forcedHere != forced.end()) {
        const Failure failure = forcedHere->failure;
        if (forcedHere->remaining > 0 && --forcedHere->remaining == 0)
            forced.erase(forcedHere);
        LoopbackHttpServer::Response response;
        if (failure.stall) {
            response.silent = true;
        } else if (failure.notJSON) {
            response = LoopbackHttpServer::Response::text("<html>upstream hiccup</html>", 200, "text/html");
        } else {
            response = LoopbackHttpServer::Response::text(failure.body, failure.status, "application/json");
            if (failure.retryAfter)
                response.headers.append({"Retry-After", *failure.retryAfter});
        }
        return response;
    }
    if (request.header("X-API-Key") != apiKey.toUtf8())
        return error(401, "unauthorized");
    return isPush ? answerPush(request) : answerPull(request);
}

LoopbackHttpServer::Response VoiceHistorySyncServer::answerPush(const LoopbackHttpServer::Request& request)
{
    if (request.method != "POST" || !request.header("Content-Type").value_or("").startsWith("application/json"))
        return error(422, "invalid_request");
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject body = document.object();
    if (!document.isObject() || body.value("protocol_version") != 1 || !body.value("operations").isArray())
        return error(422, "invalid_request");
    if ((maximumOperations && body.value("operations").toArray().size() > *maximumOperations)
        || (maximumPushBytes && request.body.size() > *maximumPushBytes))
        return error(413, "payload_too_large");
    if (onPush)
        onPush();
    QJsonArray results;
    for (const QJsonValue& value : body.value("operations").toArray()) {
        const QJsonObject operation = value.toObject();
        const QString kind = operation.value("kind").toString();
        if (operation.value("client_id").toString().isEmpty() || !operation.value("base_revision").isDouble()
            || (kind != "upsert" && kind != "delete") || (kind == "upsert") != operation.value("record").isObject())
            return error(422, "invalid_request");
        operations.append(operation);
        results.append(applyOperation(operation));
    }
    return LoopbackHttpServer::Response::json(QJsonObject{{"results", results}});
}

QJsonObject VoiceHistorySyncServer::applyOperation(const QJsonObject& operation)
{
    const QString clientID = operation.value("client_id").toString();
    const qint64 base = operation.value("base_revision").toInteger();
    QJsonObject result{{"client_id", clientID}};
    const auto found = stored.find(clientID);
    if (found != stored.end() && found->revision != base) {
        result["status"] = "conflict";
        result["code"] = "revision_conflict";
        result["revision"] = found->revision;
        return result;
    }
    if (operation.value("kind") == "delete") {
        if (found == stored.end()) {
            result["status"] = "deleted";
            return result;
        }
        result["status"] = "deleted";
        result["revision"] = deleteRemote(clientID);
        return result;
    }
    QJsonObject fields;
    const QJsonObject pushed = operation.value("record").toObject();
    for (const QString& key : recordKeys)
        if (pushed.contains(key))
            fields[key] = pushed.value(key);
    if (found != stored.end() && !found->isDeleted && found->fields == fields) {
        result["status"] = "unchanged";
        result["revision"] = found->revision;
        return result;
    }
    result["status"] = found == stored.end() ? "created" : "updated";
    Record& record = stored[clientID];
    record.fields = fields;
    record.isDeleted = false;
    result["revision"] = advance(clientID, record);
    return result;
}

LoopbackHttpServer::Response VoiceHistorySyncServer::answerPull(const LoopbackHttpServer::Request& request)
{
    const QUrlQuery query(QUrl::fromEncoded("http://loopback" + request.target));
    bool cursorOK = false;
    bool limitOK = false;
    const qint64 cursor = query.queryItemValue("cursor").toLongLong(&cursorOK);
    const qint64 limit = query.queryItemValue("limit").toLongLong(&limitOK);
    if (!limitOK || limit <= 0)
        return error(422, "invalid_request");
    if (endlessPages != EndlessPages::off) {
        const qint64 next = endlessPages == EndlessPages::stuck ? cursor : cursor + 1;
        QJsonArray items;
        if (endlessPages == EndlessPages::advancingWithRecords)
            items.append(QJsonObject{{"client_id", QStringLiteral("endless-%1").arg(next)}, {"text", "one more"},
                {"recorded_at", "2026-01-02T03:04:05.678Z"}, {"revision", next}, {"is_deleted", false}});
        return LoopbackHttpServer::Response::json(QJsonObject{{"items", items}, {"cursor", next}, {"has_more", true}});
    }
    if (!cursorOK || cursor < 0 || cursor > counter)
        return error(422, "invalid_cursor");
    const qint64 highWatermark
        = query.hasQueryItem("high_watermark") ? query.queryItemValue("high_watermark").toLongLong() : counter;

    // Each record appears once, at its latest change.
    const qint64 served = itemsPerPage.value_or(limit);
    QJsonArray items;
    qint64 next = cursor;
    auto change = byRevision.upper_bound(cursor);
    for (; change != byRevision.end() && change->first <= highWatermark && items.size() < served; ++change) {
        items.append(item(change->second, stored.value(change->second)));
        next = change->first;
    }
    const bool hasMore = change != byRevision.end() && change->first <= highWatermark;
    if (!hasMore)
        next = std::max(next, highWatermark);
    return LoopbackHttpServer::Response::json(QJsonObject{
        {"items", items}, {"cursor", next}, {"high_watermark", highWatermark}, {"has_more", hasMore}});
}

QJsonObject VoiceHistorySyncServer::item(const QString& clientID, const Record& record) const
{
    QJsonObject item = record.fields;
    item["client_id"] = clientID;
    item["revision"] = record.revision;
    item["is_deleted"] = record.isDeleted;
    if (record.isDeleted)
        item["deleted_at"] = "2026-02-03T04:05:06.789Z";
    return item;
}
