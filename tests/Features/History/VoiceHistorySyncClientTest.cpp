#include "Features/History/VoiceHistorySyncClient.h"

#include "Fakes/FakeKeychain.h"
#include "Fakes/ManualScheduler.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/VoiceHistorySyncServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

using Client = VoiceHistorySyncClient;
using State = VoiceHistorySyncClient::State;
using Server = VoiceHistorySyncServer;
using Route = VoiceHistorySyncServer::Route;
using Failure = VoiceHistorySyncServer::Failure;
using DesktopTools::waitUntil;

const QString apiKey = "sk-history-7f3a9c21";

QString retryText(int seconds)
{
    return QStringLiteral("Retrying history sync in %1s").arg(seconds);
}

class VoiceHistorySyncClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log::setSink([this](Log::Level, const QString& line) {
            std::lock_guard lock(logMutex);
            logLines.append(line);
        });
        makeClient();
    }
    void TearDown() override
    {
        client.reset();
        Log::setSink(nullptr);
    }

    void makeClient()
    {
        client = std::make_unique<Client>(*store, configurationStore, http.session(), scheduler);
        // The wall clock moves with the scheduler's time, plus the steps a test makes.
        client->now = [this, wallStart = Clock::now(), uptimeStart = scheduler.uptime()] {
            return wallStart.addMSecs(qint64((scheduler.uptime() - uptimeStart) * 1000) + wallStepMs.load());
        };
        client->addStateObserver([this](const State& state) { states.append(state); });
    }
    // Switches sync on against the test server, which starts the first run.
    void enable(const QString& key = apiKey)
    {
        ASSERT_EQ(client->save({true, server.endpoint().toString(), key}), std::nullopt);
    }
    // Waits until the client publishes the state (after the ones already seen).
    bool reaches(const State& state, int timeoutMs = 10000)
    {
        const qsizetype from = seen;
        const bool reached = waitUntil([&] { return states.indexOf(state, from) >= 0; }, timeoutMs);
        if (reached)
            seen = states.indexOf(state, from) + 1;
        return reached;
    }
    // Lets every posted piece of work finish.
    void settle()
    {
        QCoreApplication::processEvents();
        // Adding an observer waits for the client's queue.
        client->addStateObserver([](const State&) { });
        QCoreApplication::processEvents();
    }
    QString record(const QString& text)
    {
        EXPECT_TRUE(store->recordPersistently(text, "en-US", 1.5, "org.kde.kate", "Kate",
            VoiceHistoryRecordKind::voiceInput));
        return store->snapshot().records.last().clientID;
    }
    int requestCount() const { return server.http.requestCount(); }
    QStringList log() const
    {
        std::lock_guard lock(logMutex);
        return logLines;
    }

    QTemporaryDir dir;
    Server server {apiKey};
    ManualScheduler scheduler;
    ServiceHTTP http {scheduler};
    UserDefaults defaults {dir.filePath("settings.json")};
    FakeKeychain keychain;
    VoiceHistorySyncConfigurationStore configurationStore {defaults, "voiceHistorySync.enabled",
        "voiceHistorySync.endpoint", "voiceHistorySync.apiKey", keychain};
    std::unique_ptr<VoiceHistoryStore> store = std::make_unique<VoiceHistoryStore>(dir.filePath("history.json"));
    std::unique_ptr<Client> client;
    QList<State> states;
    qsizetype seen = 0;
    std::atomic<qint64> wallStepMs = 0;
    mutable std::mutex logMutex;
    QStringList logLines;
};

TEST_F(VoiceHistorySyncClientTest, PushesNewRecordsAndPullsRemoteOnesIntoTheFile)
{
    const QString first = record("first note");
    const QString second = record("second note");
    server.putRemote("remote-1", "from the laptop", "2026-01-02T03:04:05.678Z");

    enable();
    ASSERT_TRUE(reaches(State::idle()));
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));

    // The service has both local records, with their text and metadata.
    ASSERT_TRUE(server.record(first) && server.record(second));
    EXPECT_EQ(server.record(first)->fields.value("text"), "first note");
    EXPECT_EQ(server.record(first)->fields.value("duration_ms"), 1500);
    EXPECT_EQ(server.record(first)->fields.value("source_app_name"), "Kate");
    const auto push = server.requests(Route::push);
    ASSERT_EQ(push.size(), 1);
    EXPECT_EQ(push[0].header("X-API-Key"), apiKey.toUtf8());
    EXPECT_EQ(push[0].path(), "/v1/voice-input-sync/push");

    // The history file holds all three records, synced at the service's revisions, and the cursor.
    store->flush();
    VoiceHistoryStore reopened(store->fileURL());
    const VoiceHistoryStoreSnapshot snapshot = reopened.snapshot();
    ASSERT_EQ(snapshot.records.size(), 3);
    for (const VoiceHistoryRecord& r : snapshot.records) {
        SCOPED_TRACE(r.clientID.toStdString());
        EXPECT_EQ(r.syncState, VoiceHistorySyncState::synced);
        EXPECT_EQ(r.cloudRevision, server.record(r.clientID)->revision);
    }
    EXPECT_EQ(snapshot.records[2].clientID, "remote-1");
    EXPECT_EQ(snapshot.records[2].text, "from the laptop");
    EXPECT_TRUE(snapshot.outbox.isEmpty());
    EXPECT_EQ(snapshot.pullCursor, server.revision());
    EXPECT_EQ(snapshot.pullHighWatermark, std::nullopt);

    const QString results = QStringLiteral("%1:created:2,%2:created:3").arg(first, second);
    EXPECT_TRUE(log().contains("[VoiceHistorySync] push batch=2 results=" + results)) << log().join('\n').toStdString();
    EXPECT_TRUE(log().contains("[VoiceHistorySync] pull items=3 cursor=3 has_more=false"))
        << log().join('\n').toStdString();
}

TEST_F(VoiceHistorySyncClientTest, AHundredOfTheOldestChangesGoOutPerRunAndTheRestInARunStraightAfter)
{
    QStringList ids;
    for (int i = 0; i < 150; ++i)
        ids.append(record(QStringLiteral("note %1").arg(i)));

    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    const auto pushes = server.requests(Route::push);
    ASSERT_EQ(pushes.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(pushes[0].body)["operations"].toArray().size(), 100);
    EXPECT_EQ(QJsonDocument::fromJson(pushes[1].body)["operations"].toArray().size(), 50);
    EXPECT_EQ(server.requestCount(Route::pull), 2) << "each run pulls after its push";
    QStringList pushed;
    for (const QJsonObject& operation : server.pushedOperations())
        pushed.append(operation.value("client_id").toString());
    EXPECT_EQ(pushed, ids);
    EXPECT_TRUE(store->snapshot().outbox.isEmpty());
    EXPECT_EQ(states.count(State::idle()), 2) << "no idle between the two runs";
}

struct ForcedCase {
    const char* name;
    Route route;
    Failure failure;
    State state;
    // The retry's delay; none when nothing is retried.
    std::optional<double> retry;
    // Failed pushes recorded on the outbox before the run.
    int earlierAttempts = 0;
};

TEST_F(VoiceHistorySyncClientTest, EachFailureGivesItsStateAndRetry)
{
    const auto waiting = [](VoiceHistorySyncError error) { return State::waiting(error.message()); };
    const QByteArray cursorBody = R"({"error":"invalid_cursor"})";
    const ForcedCase cases[] = {
        {"401", Route::push, Failure::withStatus(401), State::unauthorized(), std::nullopt},
        {"403", Route::push, Failure::withStatus(403), State::unauthorized(), std::nullopt},
        {"413 on pull", Route::pull, Failure::withStatus(413), waiting(VoiceHistorySyncError::payloadTooLarge()),
            std::nullopt},
        {"422", Route::push, Failure::withStatus(422, R"({"error":"bad"})"),
            waiting(VoiceHistorySyncError::invalidRequest()), std::nullopt},
        {"422 cursor on push", Route::push, Failure::withStatus(422, cursorBody), State::waiting(retryText(5)), 5},
        {"429 Retry-After 30", Route::push, Failure::withStatus(429, {}, "30"), State::waiting(retryText(30)), 30},
        {"429 Retry-After huge", Route::push, Failure::withStatus(429, {}, "999999999"),
            State::waiting(retryText(3600)), 3600},
        {"429 Retry-After negative", Route::push, Failure::withStatus(429, {}, "-5"), State::waiting(retryText(5)), 5},
        {"429 on pull", Route::pull, Failure::withStatus(429, {}, "7"), State::waiting(retryText(7)), 7},
        {"500", Route::push, Failure::withStatus(500), State::waiting(retryText(5)), 5},
        {"500 Retry-After 12", Route::push, Failure::withStatus(500, {}, "12"), State::waiting(retryText(12)), 12},
        {"502", Route::push, Failure::withStatus(502), State::waiting(retryText(5)), 5},
        {"502 after 2 attempts", Route::push, Failure::withStatus(502), State::waiting(retryText(8)), 8, 2},
        {"502 after 9 attempts", Route::push, Failure::withStatus(502), State::waiting(retryText(300)), 300, 9},
        {"502 on pull", Route::pull, Failure::withStatus(502), State::waiting(retryText(5)), 5, 3},
        {"stalled", Route::push, Failure::stalled(), State::waiting(retryText(5)), 5},
        {"not JSON", Route::push, Failure::garbage(), waiting(VoiceHistorySyncError::invalidResponse()), std::nullopt},
        {"not JSON on pull", Route::pull, Failure::garbage(), waiting(VoiceHistorySyncError::invalidResponse()),
            std::nullopt},
    };
    for (const ForcedCase& c : cases) {
        SCOPED_TRACE(c.name);
        client.reset();
        store = std::make_unique<VoiceHistoryStore>(dir.filePath(QStringLiteral("history-%1.json").arg(c.name)));
        states.clear();
        seen = 0;
        makeClient();
        record("note");
        for (int i = 0; i < c.earlierAttempts; ++i)
            store->markBatchAttempted(store->snapshot().outbox, "earlier", std::nullopt);
        server.fail(c.route, c.failure);
        const int before = requestCount();

        enable();
        ASSERT_TRUE(reaches(State::syncing()));
        if (c.failure.stall) {
            ASSERT_TRUE(waitUntil([&] { return requestCount() == before + 1; }));
            scheduler.advance(20);
        }
        ASSERT_TRUE(reaches(c.state)) << (states.isEmpty() ? "" : states.last().text.toStdString());
        settle();
        const int afterFailure = requestCount();
        if (!c.retry) {
            scheduler.advance(4000);
            settle();
            EXPECT_EQ(requestCount(), afterFailure) << "nothing is retried";
            continue;
        }
        scheduler.advance(*c.retry - 0.5);
        settle();
        EXPECT_EQ(requestCount(), afterFailure) << "not retried early";
        scheduler.advance(0.5);
        EXPECT_TRUE(reaches(State::syncing())) << "retried after exactly the delay";
        EXPECT_TRUE(reaches(State::idle()));
    }
}

TEST_F(VoiceHistorySyncClientTest, RefusedKeyStopsSyncUntilTheUserAsks)
{
    record("note");
    server.fail(Route::push, Failure::withStatus(401));
    enable();
    ASSERT_TRUE(reaches(State::unauthorized()));
    settle();
    EXPECT_EQ(store->snapshot().outbox.size(), 1);
    EXPECT_EQ(store->snapshot().outbox[0].attemptCount, 1);

    record("another note");
    settle();
    scheduler.advance(600);
    settle();
    EXPECT_EQ(requestCount(), 1) << "neither a local change nor time starts a run";
    EXPECT_EQ(client->currentState(), State::unauthorized());

    client->syncNow();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    EXPECT_EQ(server.records().size(), 2);
}

TEST_F(VoiceHistorySyncClientTest, ALocalChangeStartsARunOnlyWhenIdle)
{
    enable();
    ASSERT_TRUE(reaches(State::idle()));
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    record("dictated later");
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    EXPECT_EQ(server.requestCount(Route::push), 1);
}

TEST_F(VoiceHistorySyncClientTest, OneRunAtATimeAndSavingSyncOffDropsTheRetry)
{
    record("note");
    server.fail(Route::push, Failure::stalled());
    enable();
    ASSERT_TRUE(waitUntil([&] { return requestCount() == 1; }));
    client->syncNow();
    client->refreshConfiguration();
    settle();
    EXPECT_EQ(requestCount(), 1);
    EXPECT_EQ(client->currentState(), State::syncing());

    scheduler.advance(20);
    ASSERT_TRUE(reaches(State::waiting(retryText(5))));
    ASSERT_EQ(client->save({false, server.endpoint().toString(), apiKey}), std::nullopt);
    ASSERT_TRUE(reaches(State::disabled()));
    scheduler.advance(60);
    settle();
    EXPECT_EQ(requestCount(), 1);
}

TEST_F(VoiceHistorySyncClientTest, StatesFollowTheStoredConfiguration)
{
    client->refreshConfiguration();
    ASSERT_TRUE(reaches(State::disabled()));
    ASSERT_EQ(client->save({true, server.endpoint().toString(), "  "}), Client::SaveError(VoiceHistorySyncError::missingAPIKey()));
    ASSERT_EQ(client->save({true, "ftp://x", apiKey}), Client::SaveError(VoiceHistorySyncError::invalidEndpoint()));
    EXPECT_FALSE(defaults.contains("voiceHistorySync.endpoint")) << "an invalid configuration stores nothing";

    keychain.failWrites = Keychain::Error::unavailable;
    EXPECT_EQ(client->save({true, server.endpoint().toString(), apiKey}), Client::SaveError(Keychain::Error::unavailable));
    EXPECT_FALSE(defaults.contains("voiceHistorySync.enabled"));
    keychain.failWrites.reset();

    // Sync on without a key: stored as given by another version, so the client can only ask for one.
    defaults.setBool("voiceHistorySync.enabled", true);
    client->refreshConfiguration();
    ASSERT_TRUE(reaches(State::needsConfiguration()));
    EXPECT_EQ(requestCount(), 0);

    ASSERT_EQ(client->save({true, " " + server.endpoint().toString() + "\n", " " + apiKey + " "}), std::nullopt);
    EXPECT_EQ(configurationStore.configuration(),
        VoiceHistorySyncConfiguration({true, server.endpoint().toString(), apiKey}));
    ASSERT_TRUE(reaches(State::idle()));
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
}

TEST_F(VoiceHistorySyncClientTest, PullsEveryPageUpToTheWatermarkInOneRun)
{
    for (int i = 0; i < 350; ++i)
        server.putRemote(QStringLiteral("remote-%1").arg(i), QStringLiteral("remote %1").arg(i));
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));

    const auto pulls = server.requests(Route::pull);
    ASSERT_EQ(pulls.size(), 4);
    EXPECT_EQ(pulls[0].target, "/v1/voice-input-sync/pull?cursor=0&limit=100");
    EXPECT_EQ(pulls[1].target, "/v1/voice-input-sync/pull?cursor=100&limit=100&high_watermark=350");
    EXPECT_EQ(pulls[3].target, "/v1/voice-input-sync/pull?cursor=300&limit=100&high_watermark=350");
    EXPECT_EQ(store->snapshot().records.size(), 350);
    EXPECT_EQ(store->snapshot().pullCursor, 350);
    EXPECT_EQ(store->snapshot().pullHighWatermark, std::nullopt);
}

TEST_F(VoiceHistorySyncClientTest, AnExpiredCursorStartsThePullOverOnce)
{
    server.putRemote("remote-1", "one");
    store->applyPullPage({}, 1, std::nullopt, false);
    server.fail(Route::pull, Failure::withStatus(422, R"({"error":"invalid_cursor"})"));
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    const auto pulls = server.requests(Route::pull);
    ASSERT_EQ(pulls.size(), 2);
    EXPECT_EQ(QUrlQuery(QUrl::fromEncoded("http://x" + pulls[1].target)).queryItemValue("cursor"), "0");
    EXPECT_EQ(store->snapshot().records.size(), 1);
}

struct EndlessCase {
    const char* name;
    std::function<void(Server&)> misbehave;
    int pulls;
};

// A service that keeps offering more, or keeps refusing the cursor, ends the run with an error
// after a bounded number of requests, and nothing repeats it on its own.
TEST_F(VoiceHistorySyncClientTest, PullLoopsAreBounded)
{
    const EndlessCase cases[] = {
        {"has_more with a cursor that stays", [](Server& s) { s.endlessPages = Server::EndlessPages::stuck; }, 1},
        {"has_more with a cursor that creeps on",
            [](Server& s) { s.endlessPages = Server::EndlessPages::advancing; }, Client::maximumPullPages},
        {"invalid_cursor always",
            [](Server& s) { s.fail(Route::pull, Failure::withStatus(422, R"({"error":"invalid_cursor"})"), -1); }, 2},
    };
    for (const EndlessCase& c : cases) {
        SCOPED_TRACE(c.name);
        client.reset();
        states.clear();
        seen = 0;
        makeClient();
        c.misbehave(server);
        const int before = server.requestCount(Route::pull);

        enable();
        ASSERT_TRUE(reaches(State::waiting(VoiceHistorySyncError::invalidResponse().message()), 120000));
        EXPECT_EQ(server.requestCount(Route::pull) - before, c.pulls);
        scheduler.advance(4000);
        settle();
        EXPECT_EQ(server.requestCount(Route::pull) - before, c.pulls);
        server.endlessPages = Server::EndlessPages::off;
        server.clearFailures();
    }
}

TEST_F(VoiceHistorySyncClientTest, ARecordDeletedWhileItsFirstPushIsUnderWayIsGoneOnBothSides)
{
    const QString id = record("said by mistake");
    bool deleted = false;
    server.onPush = [&] {
        if (!std::exchange(deleted, true))
            store->deleteRecord(id);
    };
    // The service takes the record before it is deleted here; the deletion follows in the run
    // straight after, and no pull brings the record back in between.
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    ASSERT_TRUE(server.record(id));
    EXPECT_EQ(server.requestCount(Route::push), 2);
    EXPECT_TRUE(server.record(id)->isDeleted);
    EXPECT_TRUE(store->records(false).isEmpty());
    EXPECT_TRUE(store->snapshot().outbox.isEmpty());

    // A later pull from the beginning does not bring it back either.
    store->resetPullCursor();
    client->syncNow();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    EXPECT_TRUE(store->records(false).isEmpty());
}

TEST_F(VoiceHistorySyncClientTest, TheKeyAppearsInNoLogLineAndNotInTheSettingsFile)
{
    defaults.setString("voiceHistorySync.apiKey", apiKey);
    defaults.setBool("voiceHistorySync.enabled", true);
    defaults.setString("voiceHistorySync.endpoint", server.endpoint().toString());
    record("note");
    server.fail(Route::pull, Failure::withStatus(500));
    client->refreshConfiguration();
    ASSERT_TRUE(reaches(State::waiting(retryText(5))));
    scheduler.advance(5);
    ASSERT_TRUE(reaches(State::idle()));
    keychain.failWrites = Keychain::Error::denied;
    EXPECT_TRUE(client->save({true, server.endpoint().toString(), "sk-other-key-81b2"}));
    server.fail(Route::push, Failure::withStatus(401));
    record("another");
    ASSERT_TRUE(reaches(State::unauthorized()));

    EXPECT_GE(server.requestCount(Route::push), 2);
    EXPECT_FALSE(log().isEmpty());
    for (const QString& line : log()) {
        EXPECT_FALSE(line.contains(apiKey)) << line.toStdString();
        EXPECT_FALSE(line.contains("sk-other-key-81b2")) << line.toStdString();
    }
    QFile settings(defaults.path());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray bytes = settings.readAll();
    EXPECT_TRUE(bytes.contains("voiceHistorySync.endpoint"));
    EXPECT_FALSE(bytes.contains(apiKey.toUtf8()));
    EXPECT_FALSE(bytes.contains("sk-other-key-81b2"));
}

// A page far larger than asked for is refused before any of it is merged: merging it would hold
// the history, and every dictation waiting to be recorded, for as long as the service likes.
TEST_F(VoiceHistorySyncClientTest, APageWithMoreItemsThanAskedForIsRefusedAndNothingMerged)
{
    for (int i = 0; i < 10000; ++i)
        server.putRemote(QStringLiteral("remote-%1").arg(i), QStringLiteral("remote %1").arg(i));
    server.itemsPerPage = 10000;
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::waiting(VoiceHistorySyncError::invalidResponse().message())));
    EXPECT_TRUE(store->snapshot().records.isEmpty());
    EXPECT_EQ(store->snapshot().pullCursor, 0);
    EXPECT_TRUE(log().contains("[VoiceHistorySync] pull page refused: the page holds 10000 items, more than the 100 "
                               "asked for"))
        << log().join('\n').toStdString();
    EXPECT_EQ(server.requestCount(Route::pull), 1);
}

// A large account's first sync needs more pages than one run pulls: the next run goes on from the
// saved cursor shortly after, and the user sees one sync, not an error.
TEST_F(VoiceHistorySyncClientTest, APullLongerThanOneRunGoesOnInTheNextRun)
{
    const int pages = Client::maximumPullPages + 1;
    for (int i = 0; i < pages; ++i)
        server.putRemote(QStringLiteral("remote-%1").arg(i), QStringLiteral("remote %1").arg(i));
    server.itemsPerPage = 1;
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(waitUntil([&] { return log().contains("[VoiceHistorySync] pull goes on in a new run after 500 pages "
                                                      "at cursor 500"); }, 120000));
    settle();
    EXPECT_EQ(server.requestCount(Route::pull), Client::maximumPullPages);
    EXPECT_EQ(store->snapshot().records.size(), Client::maximumPullPages);
    EXPECT_EQ(store->snapshot().pullCursor, Client::maximumPullPages) << "the cursor is kept between the runs";
    EXPECT_EQ(client->currentState(), State::syncing());

    // A dictation made in the pause goes out with the next run.
    const QString local = record("said between the runs");
    settle();
    EXPECT_EQ(server.requestCount(Route::push), 0);
    scheduler.advance(Client::continuationDelay);
    ASSERT_TRUE(reaches(State::idle()));
    EXPECT_EQ(server.requestCount(Route::pull), pages);
    EXPECT_EQ(store->snapshot().records.size(), pages + 1);
    EXPECT_TRUE(server.record(local));
    EXPECT_EQ(store->snapshot().pullCursor, pages) << "up to the watermark the first run was given";
    for (const State& state : states)
        EXPECT_NE(state.kind, State::Kind::waiting) << state.text.toStdString();
}

// A service that takes fewer operations per push than a batch holds gets the batch in halves; a
// change too large even alone waits with its error while the others go on.
TEST_F(VoiceHistorySyncClientTest, PushesShrinkUntilTheServiceTakesThem)
{
    QStringList ids;
    for (int i = 0; i < 150; ++i)
        ids.append(record(QStringLiteral("note %1").arg(i)));
    server.maximumOperations = 50;
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    EXPECT_EQ(server.records().size(), 150);
    EXPECT_TRUE(store->snapshot().outbox.isEmpty());
    QList<qsizetype> sizes;
    for (const auto& push : server.requests(Route::push))
        sizes.append(QJsonDocument::fromJson(push.body)["operations"].toArray().size());
    EXPECT_EQ(sizes, QList<qsizetype>({100, 50, 50, 50})) << "the smaller size is kept for later runs";

    // One long transcription among short notes: every other note arrives, the long one waits.
    server.maximumOperations.reset();
    server.maximumPushBytes = 4000;
    QStringList more;
    more.append(record("short one"));
    const QString large = record(QString(5000, QLatin1Char('x')));
    more.append(record("short two"));
    more.append(record("short three"));
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::changesWaiting("1 change waiting: the service refused it as too large.")));
    for (const QString& id : more)
        EXPECT_TRUE(server.record(id)) << id.toStdString();
    EXPECT_FALSE(server.record(large));
    const auto outbox = store->snapshot().outbox;
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].clientID, large);
    EXPECT_EQ(outbox[0].lastError, VoiceHistorySyncError::payloadTooLarge().message());
    EXPECT_EQ(outbox[0].attemptCount, 1);
    EXPECT_TRUE(outbox[0].nextRetryAt);
    EXPECT_TRUE(log().contains("[VoiceHistorySync] push skipped " + large + ": too large for the service"));

    // It is offered again after its wait, not before, and nothing goes round in the meantime.
    const int before = requestCount();
    scheduler.advance(Client::tooLargeRetryDelay - 1);
    settle();
    EXPECT_EQ(requestCount(), before);
    server.maximumPushBytes.reset();
    scheduler.advance(1);
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    EXPECT_TRUE(server.record(large));
    EXPECT_TRUE(store->snapshot().outbox.isEmpty());
}

// A service that refuses every push as too large, even of one change: each change is found too
// large once, with no halving after the first, and the run ends saying so rather than "Up to date".
TEST_F(VoiceHistorySyncClientTest, ChangesRefusedEvenAloneAreCountedAndNotSplitAgain)
{
    for (int i = 0; i < 100; ++i)
        record(QStringLiteral("note %1").arg(i));
    server.maximumPushBytes = 10;
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    const qsizetype runStart = seen;
    const State tooLarge = State::changesWaiting("100 changes waiting: the service refused them as too large.");
    ASSERT_TRUE(reaches(tooLarge, 60000));
    // 100, 50, 25, 12, 6, 3 and 1 for the first change, then one push for each of the other 99.
    EXPECT_EQ(server.requestCount(Route::push), 7 + 99);
    EXPECT_EQ(states.indexOf(State::idle(), runStart), -1) << "never up to date while changes wait";
    EXPECT_EQ(store->snapshot().outbox.size(), 100);

    // Nothing goes round while they wait; a new change still goes out at once, and is counted.
    scheduler.advance(Client::tooLargeRetryDelay - 1);
    settle();
    EXPECT_EQ(server.requestCount(Route::push), 106);
    const QString fresh = record("one more");
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::changesWaiting("101 changes waiting: the service refused them as too large.")));
    const auto pushes = server.requests(Route::push);
    ASSERT_EQ(pushes.size(), 107);
    EXPECT_EQ(QJsonDocument::fromJson(pushes.last().body)["operations"][0]["client_id"], fresh);
}

// Changes the service answers with a conflict stay in the outbox, the oldest of all: they go after
// newer changes, and fill a batch only where there is room.
TEST_F(VoiceHistorySyncClientTest, ChangesInConflictNeverHoldBackNewerOnes)
{
    QStringList conflicted;
    for (int i = 0; i < 100; ++i) {
        conflicted.append(record(QStringLiteral("note %1").arg(i)));
        server.putRemote(conflicted.last(), QStringLiteral("changed on the laptop %1").arg(i));
    }
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    const State inConflict = State::changesWaiting("100 changes waiting: their records changed on another device.");
    ASSERT_TRUE(reaches(inConflict));
    EXPECT_EQ(server.requestCount(Route::push), 1);

    const QString fresh = record("said after the conflicts");
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(inConflict));
    ASSERT_TRUE(server.record(fresh));
    EXPECT_EQ(server.record(fresh)->fields.value("text"), "said after the conflicts");
    const auto pushes = server.requests(Route::push);
    ASSERT_EQ(pushes.size(), 2) << "changes in conflict alone start no further run";
    const QJsonArray operations = QJsonDocument::fromJson(pushes[1].body)["operations"].toArray();
    ASSERT_EQ(operations.size(), 100);
    EXPECT_EQ(operations[0]["client_id"], fresh);
    EXPECT_EQ(operations[1]["client_id"], conflicted[0]) << "the oldest conflicts are offered again";
    EXPECT_EQ(store->snapshot().outbox.size(), 100);
    EXPECT_EQ(store->conflictedChanges().size(), 100);
}

// A page is read only up to a size that a hundred dictations never need. A larger one is refused
// before it is parsed and asked for again in fewer records; a single record beyond the bound stops
// the pull with an error, with nothing merged.
TEST_F(VoiceHistorySyncClientTest, PagesBeyondTheBoundAreRefusedBeforeTheyAreParsed)
{
    const auto limits = [&] {
        QStringList seenLimits;
        for (const auto& pull : server.requests(Route::pull))
            seenLimits.append(QUrlQuery(QUrl::fromEncoded("http://x" + pull.target)).queryItemValue("limit"));
        return seenLimits;
    };
    // A hundred of these take 10 MB, ten of them 1 MB.
    const QString longText(100 * 1024, QLatin1Char('w'));
    for (int i = 0; i < 100; ++i)
        server.putRemote(QStringLiteral("long-%1").arg(i), longText);
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle(), 60000));
    EXPECT_EQ(store->snapshot().records.size(), 100);
    EXPECT_EQ(store->snapshot().pullCursor, server.revision());
    EXPECT_EQ(limits().mid(0, 3), QStringList({ "100", "10", "100" })) << "back to a hundred after a page that fits";
    EXPECT_FALSE(limits().contains("1"));
    EXPECT_TRUE(log().contains("[VoiceHistorySync] pull page larger than 8388608 bytes; asking for 10 records"))
        << log().join('\n').toStdString();

    server.putRemote("huge", QString(9 * 1024 * 1024, QLatin1Char('h')));
    const int before = server.requestCount(Route::pull);
    client->syncNow();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::waiting(VoiceHistorySyncError::invalidResponse().message()), 60000));
    EXPECT_EQ(limits().mid(before), QStringList({ "100", "10", "1" }));
    EXPECT_FALSE(store->findRecord("huge"));
    EXPECT_EQ(store->snapshot().pullCursor, server.revision() - 1);
    EXPECT_TRUE(log().contains("[VoiceHistorySync] pull page refused: one record takes more than 8388608 bytes"));
}

// A service whose pages never end, each bringing a record: every run stops at its page bound and
// the next one waits twice as long as the one before, up to a minute; a pull that reaches its
// end starts the pauses afresh.
TEST_F(VoiceHistorySyncClientTest, RunsThatGoOnWithAnEndlessPullBackOff)
{
    client->pagesPerRun = 5;
    server.endlessPages = Server::EndlessPages::advancingWithRecords;
    const auto runEnded = [&](int runs) {
        // The run's last answer is in, and its continuation is the only thing scheduled.
        return waitUntil([&] { return server.requestCount(Route::pull) == 5 * runs && scheduler.pendingCount() == 1; });
    };
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(runEnded(1));
    int runs = 1;
    for (const double pause : { 1, 2, 4, 8, 16, 32, 60, 60, 60, 60, 60 }) {
        SCOPED_TRACE(pause);
        scheduler.advance(pause - 0.01);
        EXPECT_FALSE(waitUntil([&] { return server.requestCount(Route::pull) > 5 * runs; }, 200))
            << "no run before its pause is over";
        scheduler.advance(0.01);
        ASSERT_TRUE(runEnded(++runs));
    }
    // Six runs in the first minute, twelve in about six minutes, then one a minute.
    EXPECT_EQ(server.requestCount(Route::pull), 60);
    EXPECT_EQ(client->currentState(), State::syncing());

    // The pages end: the next pull that finds the end starts the pauses afresh.
    server.endlessPages = Server::EndlessPages::off;
    scheduler.advance(60);
    ASSERT_TRUE(reaches(State::idle()));
    server.endlessPages = Server::EndlessPages::advancingWithRecords;
    const int before = server.requestCount(Route::pull);
    client->syncNow();
    ASSERT_TRUE(
        waitUntil([&] { return server.requestCount(Route::pull) == before + 5 && scheduler.pendingCount() == 1; }));
    scheduler.advance(1);
    EXPECT_TRUE(waitUntil([&] { return server.requestCount(Route::pull) == before + 10; }));
}

TEST_F(VoiceHistorySyncClientTest, AnUnreadableRemoteRecordDoesNotHoldBackTheOthers)
{
    server.putRemote("remote-1", "one");
    server.putRemoteFields("remote-bad", QJsonObject {{"text", "half a millisecond"}, {"duration_ms", 1.5},
        {"recorded_at", "2026-01-02T03:04:05.678Z"}});
    server.putRemote("remote-3", "three");
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    QStringList arrived;
    for (const VoiceHistoryRecord& r : store->snapshot().records)
        arrived.append(r.clientID);
    EXPECT_EQ(arrived, QStringList({"remote-1", "remote-3"}));
    EXPECT_EQ(store->snapshot().pullCursor, server.revision());
    EXPECT_TRUE(log().contains(
        R"([VoiceHistorySync] pull skipped item 1 (client_id "remote-bad"): duration_ms is not readable)"))
        << log().join('\n').toStdString();
}

// A key with a line break would end the key's header and add others; it is refused when saved,
// and one stored by an older version is never sent.
TEST_F(VoiceHistorySyncClientTest, AKeyWithALineBreakIsRefusedAndNeverSent)
{
    const QString injected = "abc\r\nX-Injected: yes";
    record("note");
    EXPECT_EQ(client->save({true, server.endpoint().toString(), injected}),
        Client::SaveError(VoiceHistorySyncError::invalidAPIKey()));
    EXPECT_FALSE(defaults.contains("voiceHistorySync.enabled")) << "nothing is stored";
    EXPECT_EQ(configurationStore.configuration().apiKey, "");

    configurationStore.setConfiguration({true, server.endpoint().toString(), injected});
    client->refreshConfiguration();
    ASSERT_TRUE(reaches(State::waiting(VoiceHistorySyncError::invalidAPIKey().message())));
    client->syncNow();
    record("another note");
    settle();
    scheduler.advance(600);
    settle();
    EXPECT_EQ(requestCount(), 0);
    EXPECT_EQ(client->currentState(), State::waiting(VoiceHistorySyncError::invalidAPIKey().message()));
}

TEST_F(VoiceHistorySyncClientTest, ARecordMadeDuringARunIsPushedRightAfter)
{
    record("before the run");
    QString during;
    server.onPush = [&] {
        if (during.isEmpty())
            during = record("during the run");
    };
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    ASSERT_FALSE(during.isEmpty());
    EXPECT_TRUE(server.record(during));
    EXPECT_EQ(server.requestCount(Route::push), 2);
    EXPECT_TRUE(store->snapshot().outbox.isEmpty());
}

// A change the service asked to wait goes out when the wait is over: within this run of the
// application by the monotonic clock, whatever the wall clock does; from an earlier run by its
// retry time, unless that lies further ahead than any wait the client sets.
TEST_F(VoiceHistorySyncClientTest, RetryTimesHoldAcrossWallClockSteps)
{
    struct StepCase {
        const char* name;
        double step;
    };
    for (const StepCase& c : {StepCase {"back an hour", -3600}, StepCase {"ahead an hour", 3600}}) {
        SCOPED_TRACE(c.name);
        client.reset();
        store = std::make_unique<VoiceHistoryStore>(dir.filePath(QStringLiteral("history-%1.json").arg(c.name)));
        states.clear();
        seen = 0;
        wallStepMs = 0;
        makeClient();
        const QString id = record("note");
        server.fail(Route::push, Failure::withStatus(429, {}, "30"));
        enable();
        ASSERT_TRUE(reaches(State::waiting(retryText(30))));
        wallStepMs = qint64(c.step * 1000);
        settle();
        const int afterFailure = requestCount();
        scheduler.advance(29.5);
        settle();
        EXPECT_EQ(requestCount(), afterFailure);
        scheduler.advance(0.5);
        ASSERT_TRUE(reaches(State::syncing()));
        ASSERT_TRUE(reaches(State::idle()));
        EXPECT_TRUE(server.record(id));
        EXPECT_TRUE(store->snapshot().outbox.isEmpty());
    }

    // Retry times written before this client existed: one in 20 seconds, one a day ahead (the
    // clock was set back since).
    client.reset();
    wallStepMs = 0;
    store = std::make_unique<VoiceHistoryStore>(dir.filePath("history-restart.json"));
    const QString soon = record("soon");
    store->markBatchAttempted(store->snapshot().outbox, "rate limited", 20);
    const QString stepped = record("stepped");
    store->markBatchAttempted({store->snapshot().outbox.last()}, "rate limited", 24 * 3600);
    states.clear();
    seen = 0;
    makeClient();
    enable();
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::changesWaiting("1 change waiting: the service has not taken it yet.")));
    EXPECT_TRUE(server.record(stepped));
    EXPECT_FALSE(server.record(soon)) << "held back until its retry time";
    settle();
    scheduler.advance(18);
    settle();
    EXPECT_FALSE(server.record(soon));
    scheduler.advance(2);
    ASSERT_TRUE(reaches(State::syncing()));
    ASSERT_TRUE(reaches(State::idle()));
    EXPECT_TRUE(server.record(soon));
    EXPECT_TRUE(store->snapshot().outbox.isEmpty());
}

} // namespace
