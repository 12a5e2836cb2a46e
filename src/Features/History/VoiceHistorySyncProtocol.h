#pragma once

#include "Features/History/VoiceHistoryOutbox.h"
#include "Features/History/VoiceHistoryPushResult.h"
#include "Features/History/VoiceHistoryRecord.h"
#include "Features/History/VoiceHistoryRemoteRecord.h"
#include "Features/History/VoiceHistorySyncError.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The two exchanges with the history sync service: a push of local changes and pages of remote
// changes pulled back, their JSON bodies and how an answer turns into a body or an error.
class VoiceHistorySyncProtocol {
public:
    VoiceHistorySyncProtocol() = delete;

    // What travels of a record: its text and recording metadata, never its local bookkeeping.
    struct PushRecord {
        QString text;
        std::optional<QString> language;
        std::optional<qint64> durationMs;
        std::optional<QString> sourceAppBundleID;
        std::optional<QString> sourceAppName;
        QString recordedAt;

        static PushRecord from(const VoiceHistoryRecord& record);
        void appendJson(QByteArray& out) const;
    };

    struct PushOperation {
        VoiceHistoryOutboxKind kind = VoiceHistoryOutboxKind::upsert;
        QString clientID;
        qint64 baseRevision = 0;
        std::optional<PushRecord> record;

        static PushOperation from(const VoiceHistoryOutbox& entry);
        void appendJson(QByteArray& out) const;
    };

    struct PushRequest {
        int protocolVersion = 1;
        QList<PushOperation> operations;

        // One operation per entry, in the batch's order.
        static PushRequest from(const QList<VoiceHistoryOutbox>& batch);
        QByteArray toJson() const;
    };

    // A body is read whole or not at all: a missing required key, a wrong type or an unknown
    // status makes it unreadable. Keys not read here are ignored.
    struct PushResponse {
        QList<VoiceHistoryPushResult> results;

        static std::optional<PushResponse> fromJson(const QByteArray& body);
    };

    // A page is refused whole when its frame is unreadable or it holds more items than were asked
    // for; an item that does not decode is left out on its own, so one bad record cannot hold back
    // the records around it nor the cursor.
    struct PullResponse {
        QList<VoiceHistoryRemoteRecord> items;
        qint64 cursor = 0;
        std::optional<qint64> highWatermark;
        bool hasMore = false;
        // One line per item left out: its place in the page, its id when it has one, and why.
        QStringList skippedItems;

        // The page, or why it was refused.
        static Result<PullResponse, QString> fromJson(const QByteArray& body, qsizetype itemLimit = pageSize);
    };

    static inline const QString pushPath = QStringLiteral("/v1/voice-input-sync/push");
    static inline const QString pullPath = QStringLiteral("/v1/voice-input-sync/pull");
    static constexpr int pageSize = 100;
    // The largest page body read. A dictation (two minutes at most) takes a few kilobytes in a page,
    // so a page of a hundred of them stays far below; a single record up to it also fits, which
    // holds the longest file transcription (about 19 hours of speech, a few megabytes). A larger
    // page is refused before it is parsed, and is then asked for in fewer records.
    static constexpr qint64 maximumPageBytes = 8LL * 1024 * 1024;
    static constexpr double requestTimeout = 20;
    // Retry-After values are held within these bounds: a server must neither stop sync for days
    // nor make the client ask again at once, over and over.
    static constexpr double shortestRetryAfter = 1;
    static constexpr double longestRetryAfter = 3600;

    // The endpoint's path prefix, without its outer slashes, followed by path; none when the
    // endpoint is not an http or https address of the accepted form.
    static std::optional<QUrl> requestURL(const QString& endpoint, const QString& path);
    static ServiceHTTP::Request pushRequest(const QUrl& url, const QString& apiKey, const PushRequest& body);
    // The query gives the cursor, the page size and, only when one is stored, the high watermark.
    static ServiceHTTP::Request pullRequest(const QUrl& url, const QString& apiKey, qint64 cursor,
        std::optional<qint64> highWatermark, int limit = pageSize);

    // The body of a successful answer, or the error its outcome stands for.
    static Result<QByteArray, VoiceHistorySyncError> classify(const Result<ServiceHTTP::Response, ServiceError>& outcome);
    // A plain decimal number of seconds, held within the bounds above; none for a date, other
    // text, a negative or an infinite value.
    static std::optional<double> retryAfterSeconds(const std::optional<QByteArray>& header);
};
