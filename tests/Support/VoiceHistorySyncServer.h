#pragma once

#include "Support/LoopbackHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <map>
#include <optional>

// A history sync service on 127.0.0.1 for tests of the sync client: it checks the API key, keeps
// records under one revision counter, answers pushes with created, updated, unchanged, deleted or
// conflict (a stale base revision), and serves its changes as cursor pages with a high watermark.
// Switches make it misbehave: a forced status, a stalled answer, a body that is not JSON, pages
// that never end.
class VoiceHistorySyncServer {
public:
    enum class Route { push, pull };

    // What a request gets instead of a proper answer.
    struct Failure {
        int status = 500;
        QByteArray body;
        std::optional<QByteArray> retryAfter;
        // No answer at all.
        bool stall = false;
        // Status 200 with a body that is not JSON.
        bool notJSON = false;

        static Failure withStatus(int status, QByteArray body = {}, std::optional<QByteArray> retryAfter = {});
        static Failure stalled();
        static Failure garbage();
    };

    // A record as the service holds it.
    struct Record {
        QJsonObject fields;
        qint64 revision = 0;
        bool isDeleted = false;
    };

    enum class EndlessPages {
        off,
        // Every page says more follows and keeps the cursor where it was.
        stuck,
        // Every page says more follows and moves the cursor on by one.
        advancing,
        // As advancing, and every page brings a record never sent before.
        advancingWithRecords,
    };

    explicit VoiceHistorySyncServer(QString apiKey = QStringLiteral("sync-test-key"));

    // The base address to configure, with an optional path prefix.
    QUrl endpoint(const QString& prefix = QString()) const;

    // The next times requests of the route fail so; a negative count means every request.
    void fail(Route route, Failure failure, int times = 1);
    void clearFailures() { forced.clear(); }
    EndlessPages endlessPages = EndlessPages::off;
    // Pages hold this many items whatever the limit asked for (fewer at the end); none means the limit.
    std::optional<qint64> itemsPerPage;
    // A push with more operations, or a larger body, is answered 413; none means no limit.
    std::optional<qsizetype> maximumOperations;
    std::optional<qsizetype> maximumPushBytes;
    // Runs when a push arrives, before it is answered (the test changes the client's side then).
    std::function<void()> onPush;

    // A change made by another device: a new or changed record, or its deletion. Gives the revision.
    qint64 putRemote(const QString& clientID, const QString& text,
        const QString& recordedAt = QStringLiteral("2026-01-02T03:04:05.678Z"));
    qint64 deleteRemote(const QString& clientID);
    // A record whose fields are given as they are, also ones a client cannot read.
    qint64 putRemoteFields(const QString& clientID, const QJsonObject& fields);

    std::optional<Record> record(const QString& clientID) const;
    const QMap<QString, Record>& records() const { return stored; }
    qint64 revision() const { return counter; }

    QList<LoopbackHttpServer::Request> requests(Route route) const;
    int requestCount(Route route) const { return int(requests(route).size()); }
    // The operations of every push received, in order.
    QList<QJsonObject> pushedOperations() const { return operations; }

    LoopbackHttpServer http;

private:
    LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request& request);
    LoopbackHttpServer::Response answerPush(const LoopbackHttpServer::Request& request);
    LoopbackHttpServer::Response answerPull(const LoopbackHttpServer::Request& request);
    QJsonObject applyOperation(const QJsonObject& operation);
    QJsonObject item(const QString& clientID, const Record& record) const;

    // Gives the record the next revision and keeps the change log in step.
    qint64 advance(const QString& clientID, Record& record);

    QString apiKey;
    qint64 counter = 0;
    QMap<QString, Record> stored;
    // The change log: each record at its latest revision, so a page is found without a scan.
    std::map<qint64, QString> byRevision;
    QList<QJsonObject> operations;
    struct Forced {
        Route route;
        Failure failure;
        int remaining;
    };
    std::deque<Forced> forced;
};
