#include "Features/History/VoiceHistorySyncProtocol.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Protocol = VoiceHistorySyncProtocol;
using E = VoiceHistorySyncError;

VoiceHistoryRecord fullRecord()
{
    VoiceHistoryRecord record;
    record.clientID = "0f1e2d3c-4b5a-4968-8776-655443322110";
    record.text = "Ship the \"draft\" today";
    record.language = "en-US";
    record.durationMs = 2450;
    record.sourceAppBundleID = "org.kde.kate";
    record.sourceAppName = "Kate";
    record.sourceKind = VoiceHistoryRecordKind::voiceInput;
    record.recordedAt = "2026-03-04T05:06:07.089Z";
    record.cloudRevision = 4;
    record.syncState = VoiceHistorySyncState::pending;
    record.updatedAt = "2026-03-05T00:00:00.000Z";
    return record;
}

VoiceHistoryOutbox entry(const QString& clientID, VoiceHistoryOutboxKind kind, qint64 base,
    std::optional<VoiceHistoryRecord> record)
{
    VoiceHistoryOutbox entry;
    entry.clientID = clientID;
    entry.kind = kind;
    entry.baseRevision = base;
    entry.record = std::move(record);
    entry.attemptCount = 2;
    entry.lastError = "offline";
    entry.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    entry.recordUpdatedAt = "2026-03-05T00:00:00.000Z";
    return entry;
}

QJsonObject parsed(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.toStdString();
    return document.object();
}

// Only text and recording metadata travel; absent values are left out, and the local bookkeeping
// of records and outbox entries stays home.
TEST(VoiceHistorySyncProtocol, PushBodyFieldByField)
{
    VoiceHistoryRecord bare;
    bare.clientID = "bare";
    bare.text = "hi";
    bare.recordedAt = "2026-03-04T05:06:07.089Z";
    bare.updatedAt = bare.recordedAt;
    const QList<VoiceHistoryOutbox> batch {
        entry(fullRecord().clientID, VoiceHistoryOutboxKind::upsert, 4, fullRecord()),
        entry("bare", VoiceHistoryOutboxKind::upsert, 0, bare),
        entry("gone", VoiceHistoryOutboxKind::delete_, 7, std::nullopt),
    };
    const ServiceHTTP::Request request = Protocol::pushRequest(
        QUrl("https://sync.example.com/v1/voice-input-sync/push"), "sk-1", Protocol::PushRequest::from(batch));

    const QJsonObject expected = parsed(R"({"protocol_version": 1, "operations": [
        {"kind": "upsert", "client_id": "0f1e2d3c-4b5a-4968-8776-655443322110", "base_revision": 4,
         "record": {"text": "Ship the \"draft\" today", "language": "en-US", "duration_ms": 2450,
                    "source_app_bundle_id": "org.kde.kate", "source_app_name": "Kate",
                    "recorded_at": "2026-03-04T05:06:07.089Z"}},
        {"kind": "upsert", "client_id": "bare", "base_revision": 0,
         "record": {"text": "hi", "recorded_at": "2026-03-04T05:06:07.089Z"}},
        {"kind": "delete", "client_id": "gone", "base_revision": 7}]})");
    EXPECT_EQ(parsed(request.body), expected);
    EXPECT_FALSE(request.body.contains("null"));

    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeout, 20);
    const QList<ServiceHTTP::Header> headers {
        {"X-API-Key", "sk-1"}, {"Accept", "application/json"}, {"Content-Type", "application/json"}};
    EXPECT_EQ(request.headers, headers);
}

TEST(VoiceHistorySyncProtocol, PullAsksFromTheCursorAndNamesTheWatermarkOnlyWhenOneIsStored)
{
    const QUrl base("http://127.0.0.1:8090/sync/v1/voice-input-sync/pull");
    const ServiceHTTP::Request first = Protocol::pullRequest(base, "sk-1", 0, std::nullopt);
    EXPECT_EQ(first.url.toString(QUrl::FullyEncoded), "http://127.0.0.1:8090/sync/v1/voice-input-sync/pull?cursor=0&limit=100");
    const ServiceHTTP::Request later = Protocol::pullRequest(base, "sk-1", 9000000000, 9000000123);
    EXPECT_EQ(later.url.query(QUrl::FullyEncoded), "cursor=9000000000&limit=100&high_watermark=9000000123");
    EXPECT_EQ(later.method, "GET");
    EXPECT_TRUE(later.body.isNull());
    EXPECT_EQ(later.timeout, 20);
    const QList<ServiceHTTP::Header> headers {{"X-API-Key", "sk-1"}, {"Accept", "application/json"}};
    EXPECT_EQ(later.headers, headers);
}

TEST(VoiceHistorySyncProtocol, PushResponseIsReadWholeOrNotAtAll)
{
    const auto response = Protocol::PushResponse::fromJson(R"({"results": [
        {"client_id": "a", "status": "created", "revision": 12, "extra": true},
        {"client_id": "b", "status": "conflict", "code": "revision_conflict", "revision": null},
        {"client_id": "c", "status": "unchanged"}, {"client_id": "d", "status": "updated", "revision": 3},
        {"client_id": "e", "status": "deleted", "revision": 4}], "server": "x"})");
    ASSERT_TRUE(response);
    ASSERT_EQ(response->results.size(), 5);
    EXPECT_EQ(response->results[0].status, VoiceHistoryPushStatus::created);
    EXPECT_EQ(response->results[0].revision, 12);
    EXPECT_EQ(response->results[1].status, VoiceHistoryPushStatus::conflict);
    EXPECT_EQ(response->results[1].code, "revision_conflict");
    EXPECT_EQ(response->results[1].revision, std::nullopt);
    EXPECT_EQ(response->results[2].revision, std::nullopt);
    EXPECT_EQ(response->results[4].status, VoiceHistoryPushStatus::deleted);

    for (const char* body : {"", "[]", "{}", R"({"results": {}})", R"({"results": [{"status": "created"}]})",
             R"({"results": [{"client_id": "a", "status": "merged"}]})",
             R"({"results": [{"client_id": "a", "status": "Created"}]})",
             R"({"results": [{"client_id": "a", "status": "created", "revision": "12"}]})",
             R"({"results": [{"client_id": "a", "status": "created", "revision": 1.5}]})", "<html>"}) {
        EXPECT_FALSE(Protocol::PushResponse::fromJson(body)) << body;
    }
}

TEST(VoiceHistorySyncProtocol, PullResponseFrameIsReadWholeOrNotAtAll)
{
    const auto page = Protocol::PullResponse::fromJson(R"({"items": [
        {"client_id": "r1", "text": "remote", "recorded_at": "2026-01-01T00:00:00.000Z", "revision": 5, "is_deleted": false},
        {"client_id": "r2", "recorded_at": "2026-01-01T00:00:00.000Z", "revision": 6, "is_deleted": true,
         "deleted_at": "2026-01-02T00:00:00.000Z"}], "cursor": 6, "high_watermark": 40, "has_more": true})");
    ASSERT_TRUE(page);
    ASSERT_EQ(page.value().items.size(), 2);
    EXPECT_EQ(page.value().items[0].text, "remote");
    EXPECT_TRUE(page.value().items[1].isDeleted);
    EXPECT_EQ(page.value().cursor, 6);
    EXPECT_EQ(page.value().highWatermark, 40);
    EXPECT_TRUE(page.value().hasMore);
    EXPECT_TRUE(page.value().skippedItems.isEmpty());

    const auto last = Protocol::PullResponse::fromJson(R"({"items": [], "cursor": 6, "high_watermark": null, "has_more": false})");
    ASSERT_TRUE(last);
    EXPECT_EQ(last.value().highWatermark, std::nullopt);

    for (const char* body : {"", R"({"cursor": 6, "has_more": false})", R"({"items": [], "has_more": false})",
             R"({"items": [], "cursor": 6})", R"({"items": [], "cursor": "6", "has_more": false})",
             R"({"items": [], "cursor": 6, "has_more": "false"})", R"({"items": {}, "cursor": 6, "has_more": false})"}) {
        EXPECT_FALSE(Protocol::PullResponse::fromJson(body)) << body;
    }
}

// One item that does not decode is left out with its reason; the items around it and the page's
// cursor stay.
TEST(VoiceHistorySyncProtocol, AnUnreadableItemIsLeftOutAlone)
{
    const auto page = Protocol::PullResponse::fromJson(R"({"items": [
        {"client_id": "r1", "text": "one", "recorded_at": "2026-01-01T00:00:00.000Z", "revision": 5, "is_deleted": false},
        {"client_id": "r2", "text": "two", "recorded_at": "2026-01-01T00:00:00.000Z", "revision": 6, "is_deleted": false,
         "duration_ms": 1.5},
        {"client_id": "r3\nforged line %3", "recorded_at": "x", "revision": "7", "is_deleted": false},
        {"recorded_at": "x", "revision": 8, "is_deleted": false},
        42,
        {"client_id": "r9", "recorded_at": "2026-01-01T00:00:00.000Z", "revision": 9, "is_deleted": false}],
        "cursor": 9, "has_more": false})");
    ASSERT_TRUE(page);
    ASSERT_EQ(page.value().items.size(), 2);
    EXPECT_EQ(page.value().items[0].clientID, "r1");
    EXPECT_EQ(page.value().items[1].clientID, "r9");
    EXPECT_EQ(page.value().cursor, 9);
    EXPECT_EQ(page.value().skippedItems,
        QStringList({R"(item 1 (client_id "r2"): duration_ms is not readable)",
            R"(item 2 (client_id "r3?forged line %3"): revision is not readable)",
            "item 3: client_id is not readable", "item 4: not a JSON object"}));
}

TEST(VoiceHistorySyncProtocol, APageWithMoreItemsThanAskedForIsRefused)
{
    const auto pageOf = [](int count) {
        QJsonArray items;
        for (int i = 0; i < count; ++i)
            items.append(QJsonObject {{"client_id", QString::number(i)}, {"recorded_at", "2026-01-01T00:00:00.000Z"},
                {"revision", i + 1}, {"is_deleted", false}});
        return QJsonDocument(QJsonObject {{"items", items}, {"cursor", count}, {"has_more", false}}).toJson();
    };
    EXPECT_TRUE(Protocol::PullResponse::fromJson(pageOf(100)));
    const auto refused = Protocol::PullResponse::fromJson(pageOf(101));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the page holds 101 items, more than the 100 asked for");
    EXPECT_FALSE(Protocol::PullResponse::fromJson(pageOf(3), 2));
}

struct Outcome {
    const char* name;
    Result<ServiceHTTP::Response, ServiceError> outcome;
    std::optional<E> error;
};

ServiceHTTP::Response answer(int status, QByteArray body = {}, std::optional<QByteArray> retryAfter = {})
{
    ServiceHTTP::Response response;
    response.statusCode = status;
    response.body = std::move(body);
    if (retryAfter)
        response.headers.append({"retry-after", *retryAfter});
    return response;
}

TEST(VoiceHistorySyncProtocol, OutcomesBecomeBodiesOrErrors)
{
    const Outcome outcomes[] = {
        {"200", answer(200, "{}"), std::nullopt},
        {"204 without body", answer(204), std::nullopt},
        {"401", answer(401), E::unauthorized()},
        {"403", answer(403), E::forbidden()},
        {"413", answer(413), E::payloadTooLarge()},
        {"422 cursor", answer(422, R"({"error":"invalid_cursor"})"), E::invalidCursor()},
        {"422 other", answer(422, R"({"error":"invalid_request"})"), E::invalidRequest()},
        {"422 empty", answer(422), E::invalidRequest()},
        {"429 seconds", answer(429, {}, "30"), E::rateLimited(30)},
        {"429 fraction", answer(429, {}, " 2.5 "), E::rateLimited(2.5)},
        {"429 date", answer(429, {}, "Wed, 21 Oct 2026 07:28:00 GMT"), E::rateLimited()},
        {"429 negative", answer(429, {}, "-5"), E::rateLimited()},
        {"429 huge", answer(429, {}, "1000000000"), E::rateLimited(3600)},
        {"429 zero", answer(429, {}, "0"), E::rateLimited(1)},
        {"429 nan", answer(429, {}, "nan"), E::rateLimited()},
        {"429 exponent", answer(429, {}, "1e3"), E::rateLimited()},
        {"429 none", answer(429), E::rateLimited()},
        {"500", answer(500, {}, "12"), E::temporaryServer(12)},
        {"503", answer(503), E::temporaryServer()},
        {"502", answer(502, {}, "12"), E::http(502)},
        {"504", answer(504), E::http(504)},
        {"301", answer(301), E::http(301)},
        {"404", answer(404), E::http(404)},
        {"time-out", ServiceError::timeout(), E::temporaryServer()},
        {"transport", ServiceError::transport(), E::transport()},
        {"over the size cap", ServiceError::invalidResponse(), E::invalidResponse()},
    };
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        const auto classified = Protocol::classify(o.outcome);
        if (o.error) {
            ASSERT_FALSE(classified.ok());
            EXPECT_EQ(classified.error(), *o.error);
        } else {
            ASSERT_TRUE(classified.ok());
            EXPECT_EQ(classified.value(), o.outcome.value().body.isNull() ? QByteArray("") : o.outcome.value().body);
        }
    }
}

TEST(VoiceHistorySyncProtocol, EveryErrorHasItsText)
{
    const std::pair<E, const char*> texts[] = {
        {E::rateLimited(3), "History sync is rate limited. It will retry later."},
        {E::temporaryServer(), "The history service is temporarily unavailable. It will retry later."},
        {E::http(502), "History sync failed (HTTP 502). It will retry later."},
        {E::invalidEndpoint(), "Enter an HTTP or HTTPS sync endpoint without credentials or query parameters."},
        {E::missingAPIKey(), "Enter an API key before enabling history sync."},
        {E::unauthorized(), "History sync access was denied. Check the API key."},
        {E::forbidden(), "History sync is unavailable because the account is disabled."},
        {E::invalidRequest(), "The sync service rejected the local history format."},
        {E::payloadTooLarge(), "The sync batch is too large. Reduce the history text size or try again."},
        {E::invalidResponse(), "The history service returned an invalid response."},
        {E::invalidCursor(), "The history sync cursor expired. Sync will start again from the beginning."},
        {E::transport(), "History sync is offline. It will retry when the connection is available."},
    };
    for (const auto& [error, text] : texts)
        EXPECT_EQ(error.message(), text);
}

} // namespace
