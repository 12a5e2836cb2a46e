#include "Features/History/VoiceHistoryStore.h"
#include "Platform/Log.h"
#include "Support/DesktopTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace
{

const QString fileName = "voice-history-v1.json";

class VoiceHistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.filePath("Tolvane");
        path = folder + "/" + fileName;
        Log::setSink([this](Log::Level, const QString& line) { logLines << line; });
    }
    void TearDown() override { Log::setSink(nullptr); }

    QByteArray rawFile() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject file() const { return QJsonDocument::fromJson(rawFile()).object(); }
    void writeFile(const QByteArray& bytes) const
    {
        QDir().mkpath(folder);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QStringList asideFiles() const { return QDir(folder).entryList({ fileName + ".unreadable-*" }, QDir::Files); }
    static QJsonObject entryFor(const QJsonObject& document, const QString& clientID)
    {
        for (const QJsonValue& entry : document["outbox"].toArray())
            if (entry["clientID"].toString() == clientID)
                return entry.toObject();
        return {};
    }
    // Acknowledges the pending change of one record as the sync service would.
    static void acknowledge(VoiceHistoryStore& store, const QString& clientID, qint64 revision)
    {
        QList<VoiceHistoryOutbox> sent;
        for (const auto& entry : store.snapshot().outbox)
            if (entry.clientID == clientID)
                sent << entry;
        store.applyPush({ { clientID, VoiceHistoryPushStatus::updated, revision, std::nullopt } }, sent);
    }

    QTemporaryDir dir;
    QString folder;
    QString path;
    QStringList logLines;
};

QSet<QString> keysOf(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

double referenceSecondsNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

const QRegularExpression timestampPattern(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");

} // namespace

TEST_F(VoiceHistoryStoreTest, RecordWritesTheRecordAndItsUpsertEntryWithExactFields)
{
    VoiceHistoryStore store(path);
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    store.record("  Ship it on Friday \n", "en-US", 0.25, "org.example.editor", "Editor");
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);

    store.flush();
    const QJsonObject document = file();
    EXPECT_EQ(keysOf(document), (QSet<QString> { "records", "outbox", "pullCursor" }));
    EXPECT_EQ(document["pullCursor"].toInteger(-1), 0);
    ASSERT_EQ(document["records"].toArray().size(), 1);
    const QJsonObject record = document["records"][0].toObject();
    EXPECT_EQ(keysOf(record),
        (QSet<QString> { "client_id", "text", "language", "duration_ms", "source_app_bundle_id", "source_app_name",
            "source_kind", "recorded_at", "cloud_revision", "is_deleted", "sync_state", "updated_at" }));
    const QString clientID = record["client_id"].toString();
    EXPECT_TRUE(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(clientID).hasMatch())
        << clientID.toStdString();
    EXPECT_EQ(record["text"], "Ship it on Friday");
    EXPECT_EQ(record["language"], "en-US");
    EXPECT_EQ(record["duration_ms"].toInteger(-1), 250);
    EXPECT_EQ(record["source_app_bundle_id"], "org.example.editor");
    EXPECT_EQ(record["source_app_name"], "Editor");
    EXPECT_EQ(record["source_kind"], "voiceInput");
    EXPECT_EQ(record["cloud_revision"].toInteger(-1), 0);
    EXPECT_EQ(record["is_deleted"], false);
    EXPECT_EQ(record["sync_state"], "pending");
    const QString recordedAt = record["recorded_at"].toString();
    EXPECT_TRUE(timestampPattern.match(recordedAt).hasMatch()) << recordedAt.toStdString();
    const QDateTime recordedDate = QDateTime::fromString(recordedAt, Qt::ISODateWithMs);
    EXPECT_TRUE(recordedDate >= before && recordedDate <= after) << recordedAt.toStdString();
    EXPECT_EQ(record["updated_at"], recordedAt);

    ASSERT_EQ(document["outbox"].toArray().size(), 1);
    const QJsonObject entry = document["outbox"][0].toObject();
    EXPECT_EQ(keysOf(entry),
        (QSet<QString> {
            "clientID", "kind", "baseRevision", "record", "attemptCount", "createdAt", "recordUpdatedAt" }));
    EXPECT_EQ(entry["clientID"], clientID);
    EXPECT_EQ(entry["kind"], "upsert");
    EXPECT_EQ(entry["baseRevision"].toInteger(-1), 0);
    EXPECT_EQ(entry["record"].toObject(), record);
    EXPECT_EQ(entry["attemptCount"].toInteger(-1), 0);
    EXPECT_EQ(entry["recordUpdatedAt"], recordedAt);
    ASSERT_TRUE(entry["createdAt"].isDouble());
    EXPECT_NEAR(entry["createdAt"].toDouble(), referenceSecondsNow(), 60.0);

    struct stat st {
    };
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // What was written is what a new store reads.
    const auto stored = store.snapshot();
    const VoiceHistoryStore reloaded(path);
    EXPECT_EQ(reloaded.snapshot().records, stored.records);
    EXPECT_EQ(reloaded.snapshot().outbox, stored.outbox);
}

TEST_F(VoiceHistoryStoreTest, RecordPersistentlyKeepsItsKindAndRefusesBlankText)
{
    VoiceHistoryStore store(path);
    EXPECT_FALSE(store.recordPersistently(
        " \n\t ", "en-US", 3, std::nullopt, std::nullopt, VoiceHistoryRecordKind::fileTranscription));
    EXPECT_FALSE(QFile::exists(path)) << "nothing is saved for blank text";

    const struct {
        double seconds;
        qint64 durationMs;
    } durations[] = { { 0.25, 250 }, { -1, 0 }, { 0.0004, 0 }, { 0.0005, 1 }, { 1.0015, 1002 }, { std::nan(""), 0 } };
    for (const auto& d : durations)
        ASSERT_TRUE(store.recordPersistently("meeting notes", std::nullopt, d.seconds, std::nullopt, std::nullopt,
            VoiceHistoryRecordKind::fileTranscription));
    const QJsonArray records = file()["records"].toArray();
    ASSERT_EQ(records.size(), std::size(durations));
    for (qsizetype i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["duration_ms"].toInteger(-1), durations[i].durationMs) << durations[i].seconds;
        EXPECT_EQ(records[i]["source_kind"], "fileTranscription");
        EXPECT_FALSE(records[i].toObject().contains("language"));
        EXPECT_FALSE(records[i].toObject().contains("source_app_name"));
    }
}

TEST_F(VoiceHistoryStoreTest, DeleteRemovesUnsyncedRecordsAndLeavesTombstonesForSyncedOnes)
{
    VoiceHistoryStore store(path);
    store.record("never pushed", std::nullopt, 1, std::nullopt, std::nullopt);
    store.record("acknowledged", std::nullopt, 1, "org.example.editor", "Editor");
    store.record("still here", std::nullopt, 1, std::nullopt, std::nullopt);
    const auto created = store.snapshot().records;
    const QString unsynced = created[0].clientID, synced = created[1].clientID, kept = created[2].clientID;
    acknowledge(store, synced, 7);

    store.deleteRecord(unsynced);
    store.flush();
    QJsonObject document = file();
    ASSERT_EQ(document["records"].toArray().size(), 2);
    EXPECT_TRUE(entryFor(document, unsynced).isEmpty());

    store.deleteRecord(synced);
    store.flush();
    document = file();
    const QJsonObject tombstone = document["records"][0].toObject();
    EXPECT_EQ(keysOf(tombstone),
        (QSet<QString> { "client_id", "text", "source_kind", "recorded_at", "cloud_revision", "is_deleted",
            "deleted_at", "sync_state", "updated_at" }));
    EXPECT_EQ(tombstone["client_id"], synced);
    EXPECT_EQ(tombstone["text"], "");
    EXPECT_EQ(tombstone["is_deleted"], true);
    EXPECT_EQ(tombstone["cloud_revision"].toInteger(-1), 7);
    EXPECT_EQ(tombstone["sync_state"], "pending");
    EXPECT_EQ(tombstone["recorded_at"], created[1].recordedAt);
    EXPECT_TRUE(timestampPattern.match(tombstone["deleted_at"].toString()).hasMatch());
    EXPECT_EQ(tombstone["updated_at"], tombstone["deleted_at"]);

    const QJsonArray outbox = document["outbox"].toArray();
    ASSERT_EQ(outbox.size(), 2);
    EXPECT_EQ(outbox[0]["clientID"], kept);
    const QJsonObject deletion = outbox[1].toObject();
    EXPECT_EQ(keysOf(deletion),
        (QSet<QString> { "clientID", "kind", "baseRevision", "attemptCount", "createdAt", "recordUpdatedAt" }));
    EXPECT_EQ(deletion["clientID"], synced);
    EXPECT_EQ(deletion["kind"], "delete");
    EXPECT_EQ(deletion["baseRevision"].toInteger(-1), 7);
    EXPECT_EQ(deletion["recordUpdatedAt"], tombstone["updated_at"]);

    const auto listed = store.records(false);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].clientID, kept);
    EXPECT_EQ(store.records(true).size(), 2);
    const auto usage = store.usageRecords();
    ASSERT_EQ(usage.size(), 1);
    EXPECT_EQ(usage[0].wordCount, 2);

    // An id that matches nothing writes nothing.
    const QByteArray bytesBefore = rawFile();
    store.deleteRecord("no-such-id");
    store.flush();
    EXPECT_EQ(rawFile(), bytesBefore);
}

TEST_F(VoiceHistoryStoreTest, ListsNewestFirstAndKeepsStoredOrderForEqualTimes)
{
    const auto record = [](const char* id, const char* recordedAt, bool deleted = false) {
        return QJsonObject { { "client_id", id }, { "text", deleted ? "" : id }, { "recorded_at", recordedAt },
            { "cloud_revision", 3 }, { "is_deleted", deleted }, { "sync_state", "synced" },
            { "updated_at", recordedAt } };
    };
    writeFile(QJsonDocument(
        QJsonObject { { "records",
                          QJsonArray { record("a", "2024-03-01T08:00:00.000Z"), record("b", "2024-03-02T08:00:00.000Z"),
                              record("c", "2024-03-01T08:00:00.000Z"), record("gone", "2024-03-03T08:00:00.000Z", true),
                              record("d", "2024-03-01T08:00:00.000Z") } },
            { "outbox", QJsonArray {} }, { "pullCursor", 5 } })
                  .toJson());
    VoiceHistoryStore store(path);
    QStringList ids;
    for (const auto& r : store.records(false))
        ids << r.clientID;
    EXPECT_EQ(ids, QStringList({ "b", "a", "c", "d" }));
    ids.clear();
    for (const auto& r : store.records(true))
        ids << r.clientID;
    EXPECT_EQ(ids, QStringList({ "gone", "b", "a", "c", "d" }));
    ids.clear();
    for (const auto& u : store.usageRecords())
        ids << u.recordedAt;
    EXPECT_EQ(ids.size(), 4) << "tombstones have no usage";
    EXPECT_EQ(store.snapshot().pullCursor, 5);

    // Stored oldest first, as dictations are made, with a tombstone among them.
    writeFile(QJsonDocument(
        QJsonObject { { "records",
                          QJsonArray { record("a", "2024-03-01T08:00:00.000Z"), record("b", "2024-03-02T08:00:00.000Z"),
                              record("gone", "2024-03-03T08:00:00.000Z", true), record("c", "2024-03-04T08:00:00.000Z") } },
            { "outbox", QJsonArray {} }, { "pullCursor", 5 } })
                  .toJson());
    const auto listed = [](const VoiceHistoryStore& store, bool includeDeleted) {
        QStringList ids;
        for (const auto& r : store.records(includeDeleted))
            ids << r.clientID;
        return ids;
    };
    EXPECT_EQ(listed(VoiceHistoryStore(path), false), QStringList({ "c", "b", "a" }));
    EXPECT_EQ(listed(VoiceHistoryStore(path), true), QStringList({ "c", "gone", "b", "a" }));
}

TEST_F(VoiceHistoryStoreTest, ObserversHearChangesOnTheMainThreadInOrder)
{
    auto store = std::make_unique<VoiceHistoryStore>(path);
    QStringList heard;
    store->onChange = [&] { heard << "onChange"; };
    store->addChangeObserver([&] {
        heard << (QCoreApplication::instance()->thread() == QThread::currentThread() ? "change"
                                                                                     : "change off the main thread");
    });
    store->addChangeObserver([&] { heard << "change 2"; });
    store->addLocalChangeObserver([&] { heard << "local"; });

    store->record("hello", std::nullopt, 1, std::nullopt, std::nullopt);
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return heard.size() >= 4; }));
    EXPECT_EQ(heard, QStringList({ "onChange", "change", "change 2", "local" }));

    heard.clear();
    store->record("   ", std::nullopt, 1, std::nullopt, std::nullopt);
    store->resetPullCursor();
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return heard.size() >= 3; }));
    EXPECT_EQ(heard, QStringList({ "onChange", "change", "change 2" })) << "blank text tells nobody; sync is not local";

    heard.clear();
    store->deleteRecord("no-such-id");
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return heard.size() >= 4; }));
    EXPECT_EQ(heard.last(), "local");

    // A notification still on its way when the store goes skips onChange but reaches the observers.
    heard.clear();
    store->resetPullCursor();
    store.reset();
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return heard.size() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, QStringList({ "change", "change 2" }));
}

TEST_F(VoiceHistoryStoreTest, AFailedSaveLeavesTheStoreAsBeforeAndIsLogged)
{
    VoiceHistoryStore store(path);
    store.record("kept", std::nullopt, 1, std::nullopt, std::nullopt);
    const auto before = store.snapshot();
    int told = 0;
    store.addChangeObserver([&] { ++told; });

    // A plain file where the folder should be makes every save fail.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_FALSE(store.recordPersistently(
        "lost", std::nullopt, 1, std::nullopt, std::nullopt, VoiceHistoryRecordKind::voiceInput));
    EXPECT_EQ(store.snapshot().records, before.records);
    EXPECT_EQ(store.snapshot().outbox, before.outbox);
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].startsWith("[VoiceHistory] Unable to save local history: ")) << logLines[0].toStdString();
    EXPECT_FALSE(logLines[0].contains("lost")) << "dictated text never reaches the log";
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 0);

    // Other changes stay in memory and reach the file with the next save that works.
    store.deleteRecord(before.records[0].clientID);
    EXPECT_TRUE(store.records(true).isEmpty());
    ASSERT_TRUE(QFile::remove(folder));
    EXPECT_TRUE(store.recordPersistently(
        "back", std::nullopt, 1, std::nullopt, std::nullopt, VoiceHistoryRecordKind::voiceInput));
    const QJsonArray records = file()["records"].toArray();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0]["text"], "back");
}

TEST_F(VoiceHistoryStoreTest, UnreadableFilesAreKeptAsideAndTheHistoryStartsEmpty)
{
    QJsonObject newerVersion = QJsonObject {
        { "records",
            QJsonArray { QJsonObject { { "client_id", "x" }, { "text", "from a newer version" },
                { "recorded_at", "2030-01-01T00:00:00.000Z" }, { "cloud_revision", 1 }, { "is_deleted", false },
                { "sync_state", "archived" }, { "updated_at", "2030-01-01T00:00:00.000Z" }, { "speaker", "B" } } } },
        { "outbox", QJsonArray {} }, { "pullCursor", 0 }
    };
    // A number beyond a double read as 0 would load the history with a wrong value (a pull from the
    // start, a record of no length): such a file is damaged like any other.
    const QByteArray record = R"({"client_id":"r1","text":"kept","duration_ms":1500,"recorded_at":)"
                              R"("2024-03-01T08:15:30.250Z","cloud_revision":3,"is_deleted":false,)"
                              R"("sync_state":"synced","updated_at":"2024-03-01T08:15:30.250Z"})";
    const QByteArray entry = R"({"clientID":"r1","kind":"delete","baseRevision":3,"attemptCount":0,)"
                             R"("createdAt":730000000.5,"recordUpdatedAt":"2024-03-01T08:15:30.250Z"})";
    const QByteArray readable
        = R"({"records":[)" + record + R"(],"outbox":[)" + entry + R"(],"pullCursor":12,"pullHighWatermark":20})";
    const auto replaced = [&](const char* from, const QByteArray& to) {
        QByteArray content = readable;
        EXPECT_TRUE(content.contains(from)) << from;
        return content.replace(from, to);
    };
    const QByteArray zeros(500, '0');
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        { "corrupt", QByteArray("{\"records\":[{\"client_id\":\"a\",\"te") },
        { "newer version", QJsonDocument(newerVersion).toJson() },
        { "pull cursor beyond a double", replaced(R"("pullCursor":12)", R"("pullCursor":0.5e400)") },
        { "negative pull cursor beyond a double", replaced(R"("pullCursor":12)", R"("pullCursor":-0.1e999)") },
        { "high watermark beyond a double", replaced(R"("pullHighWatermark":20)", R"("pullHighWatermark":1e400)") },
        { "duration written with 500 zeros and a small exponent",
            replaced(R"("duration_ms":1500)", R"("duration_ms":1)" + zeros + "e-10") },
        { "revision beyond a double", replaced(R"("cloud_revision":3)", R"("cloud_revision":0.1e310)") },
        { "entry date beyond a double", replaced(R"("createdAt":730000000.5)", R"("createdAt":7.3e400)") },
        { "entry date too small to tell from zero", replaced(R"("createdAt":730000000.5)", R"("createdAt":7.3e-400)") },
    };
    // The same file with its numbers in range loads.
    writeFile(readable);
    ASSERT_EQ(VoiceHistoryStore(path).records(true).size(), 1);
    ASSERT_TRUE(asideFiles().isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        logLines.clear();
        writeFile(c.content);

        VoiceHistoryStore store(path);
        EXPECT_TRUE(store.records(true).isEmpty());
        EXPECT_TRUE(store.snapshot().outbox.isEmpty());
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        ASSERT_EQ(logLines.size(), 1);
        EXPECT_EQ(logLines[0],
            "[VoiceHistory] Unable to read local history; kept it as " + aside[0] + " and started an empty history");

        ASSERT_TRUE(store.recordPersistently(
            "fresh start", std::nullopt, 1, std::nullopt, std::nullopt, VoiceHistoryRecordKind::voiceInput));
        QFile kept(folder + "/" + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.content);
        EXPECT_EQ(VoiceHistoryStore(path).records(false).size(), 1);
        EXPECT_EQ(asideFiles().size(), 1);
    }
}

TEST_F(VoiceHistoryStoreTest, AnUnreadableFileThatCannotBeMovedAsideIsNeverSavedOver)
{
    // The name leaves room for the temporary file's suffix but not for the aside name's, so only
    // moving it aside fails.
    path = folder + "/" + QString(226, 'h') + ".json";
    QDir().mkpath(folder);
    const QByteArray content("{\"records\":[{\"client_id\":\"a\",\"te");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    VoiceHistoryStore store(path);
    EXPECT_TRUE(store.records(true).isEmpty());
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].contains("could not be moved aside")) << logLines[0].toStdString();

    EXPECT_FALSE(store.recordPersistently(
        "would overwrite", std::nullopt, 1, std::nullopt, std::nullopt, VoiceHistoryRecordKind::voiceInput));
    EXPECT_TRUE(store.records(true).isEmpty());
    EXPECT_EQ(rawFile(), content);
    ASSERT_EQ(logLines.size(), 2);
    EXPECT_TRUE(logLines[1].startsWith("[VoiceHistory] Unable to save local history: "));
}

TEST_F(VoiceHistoryStoreTest, FailedPushesCountAttemptsAndKeepOrSetTheRetryTime)
{
    VoiceHistoryStore store(path);
    store.record("one", std::nullopt, 1, std::nullopt, std::nullopt);
    store.record("two", std::nullopt, 1, std::nullopt, std::nullopt);
    const auto outbox = store.snapshot().outbox;

    store.markBatchAttempted({}, "ignored", 30);
    EXPECT_EQ(store.snapshot().outbox, outbox);

    store.markBatchAttempted({ outbox[0] }, "HTTP 503", 30);
    auto after = store.snapshot().outbox;
    EXPECT_EQ(after[0].attemptCount, 1);
    EXPECT_EQ(after[0].lastError, "HTTP 503");
    ASSERT_TRUE(after[0].nextRetryAt);
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(*after[0].nextRetryAt)), 30.0, 10.0);
    EXPECT_EQ(after[1], outbox[1]);
    const QDateTime retryAt = *after[0].nextRetryAt;

    store.markBatchAttempted({ outbox[0] }, std::nullopt, std::nullopt);
    after = store.snapshot().outbox;
    EXPECT_EQ(after[0].attemptCount, 2);
    EXPECT_FALSE(after[0].lastError);
    EXPECT_EQ(after[0].nextRetryAt, retryAt);
    store.flush();
    EXPECT_EQ(VoiceHistoryStore(path).snapshot().outbox, after);
}

TEST_F(VoiceHistoryStoreTest, PushAnswersSettleConflictOrRebaseEntries)
{
    VoiceHistoryStore store(path);
    for (const char* text : { "conflict no code", "conflict with code", "replaced meanwhile", "created", "ignored" })
        store.record(text, std::nullopt, 1, std::nullopt, std::nullopt);
    const auto sent = store.snapshot().outbox;
    const auto id = [&](int i) { return sent[i].clientID; };
    acknowledge(store, id(3), 4);
    acknowledge(store, id(2), 9);
    // The deletion must carry a later update time than the record it replaces in the outbox.
    QThread::msleep(5);
    store.deleteRecord(id(2)); // replaces the upsert entry while the push below is under way

    using S = VoiceHistoryPushStatus;
    store.applyPush(
        { { id(0), S::conflict, std::nullopt, std::nullopt }, { id(1), S::conflict, 3, QString("revision_mismatch") },
            { id(2), S::updated, 12, std::nullopt }, { id(3), S::created, std::nullopt, std::nullopt },
            { id(4), S::created, 5, std::nullopt } },
        sent.mid(0, 4));

    const auto snapshot = store.snapshot();
    const auto recordOf = [&](int i) {
        for (const auto& r : snapshot.records)
            if (r.clientID == id(i))
                return r;
        return VoiceHistoryRecord {};
    };
    const auto entryOf = [&](int i) -> std::optional<VoiceHistoryOutbox> {
        for (const auto& e : snapshot.outbox)
            if (e.clientID == id(i))
                return e;
        return std::nullopt;
    };
    EXPECT_EQ(recordOf(0).syncState, VoiceHistorySyncState::conflict);
    ASSERT_TRUE(entryOf(0));
    EXPECT_EQ(entryOf(0)->lastError, "The record changed on another device.");
    EXPECT_EQ(entryOf(0)->kind, VoiceHistoryOutboxKind::upsert);
    EXPECT_EQ(entryOf(1)->lastError, "revision_mismatch");
    EXPECT_EQ(recordOf(1).cloudRevision, 0) << "a conflict changes nothing but the state";

    EXPECT_EQ(recordOf(2).syncState, VoiceHistorySyncState::pending);
    EXPECT_EQ(recordOf(2).cloudRevision, 12);
    EXPECT_TRUE(recordOf(2).isDeleted);
    ASSERT_TRUE(entryOf(2));
    EXPECT_EQ(entryOf(2)->kind, VoiceHistoryOutboxKind::delete_);
    EXPECT_EQ(entryOf(2)->baseRevision, 12);
    EXPECT_FALSE(entryOf(2)->lastError || entryOf(2)->nextRetryAt);

    EXPECT_EQ(recordOf(3).syncState, VoiceHistorySyncState::synced);
    EXPECT_EQ(recordOf(3).cloudRevision, 4);
    EXPECT_FALSE(entryOf(3));

    EXPECT_EQ(recordOf(4).syncState, VoiceHistorySyncState::pending) << "not among the sent operations";
    EXPECT_EQ(recordOf(4).cloudRevision, 0);
    EXPECT_TRUE(entryOf(4));
}

TEST_F(VoiceHistoryStoreTest, PulledPagesMergeByRevisionAndMarkPendingRecordsAsConflicts)
{
    VoiceHistoryStore store(path);
    store.recordPersistently(
        "local file", "en", 2, std::nullopt, std::nullopt, VoiceHistoryRecordKind::fileTranscription);
    store.record("pending here", std::nullopt, 1, std::nullopt, std::nullopt);
    const auto made = store.snapshot().records;
    const QString synced = made[0].clientID, pending = made[1].clientID;
    acknowledge(store, synced, 5);

    const auto remote = [](const QString& id, qint64 revision, std::optional<QString> text, bool deleted = false) {
        VoiceHistoryRemoteRecord item;
        item.clientID = id;
        item.text = std::move(text);
        item.language = "zh-Hans";
        item.durationMs = 800;
        item.recordedAt = "2024-05-01T10:00:00.000Z";
        item.revision = revision;
        item.isDeleted = deleted;
        if (deleted)
            item.deletedAt = "2024-05-02T10:00:00.000Z";
        return item;
    };

    const VoiceHistoryRecord beforeEcho = store.snapshot().records[0];
    store.applyPullPage({ remote(synced, 5, "echo") }, 10, 40, true);
    auto snapshot = store.snapshot();
    EXPECT_EQ(snapshot.records[0], beforeEcho);
    EXPECT_EQ(snapshot.records[0].text, "local file") << "an equal revision changes nothing";
    EXPECT_EQ(snapshot.pullCursor, 10);
    EXPECT_EQ(snapshot.pullHighWatermark, 40);

    store.applyPullPage({ remote(synced, 6, "edited elsewhere"), remote(pending, 1, "older remote"),
                            remote("remote-new", 3, "from the phone"), remote("remote-gone", 4, "secret", true) },
        20, 50, false);
    snapshot = store.snapshot();
    ASSERT_EQ(snapshot.records.size(), 4);
    const VoiceHistoryRecord& replaced = snapshot.records[0];
    EXPECT_EQ(replaced.text, "edited elsewhere");
    EXPECT_EQ(replaced.cloudRevision, 6);
    EXPECT_EQ(replaced.sourceKind, VoiceHistoryRecordKind::fileTranscription);
    EXPECT_EQ(replaced.syncState, VoiceHistorySyncState::synced);
    EXPECT_EQ(replaced.updatedAt, "2024-05-01T10:00:00.000Z");

    EXPECT_EQ(snapshot.records[1].text, "pending here");
    EXPECT_EQ(snapshot.records[1].syncState, VoiceHistorySyncState::conflict);
    ASSERT_EQ(snapshot.outbox.size(), 1);
    EXPECT_EQ(snapshot.outbox[0].conflictSnapshot, remote(pending, 1, "older remote"));

    EXPECT_EQ(snapshot.records[2].clientID, "remote-new");
    EXPECT_FALSE(snapshot.records[2].sourceKind);
    EXPECT_EQ(snapshot.records[2].durationMs, 800);
    EXPECT_EQ(snapshot.records[3].text, "") << "a deleted item arrives as a tombstone";
    EXPECT_TRUE(snapshot.records[3].isDeleted);
    EXPECT_EQ(snapshot.records[3].deletedAt, "2024-05-02T10:00:00.000Z");
    EXPECT_EQ(snapshot.pullCursor, 20);
    EXPECT_FALSE(snapshot.pullHighWatermark) << "cleared when there are no more pages";

    store.applyPullPage({}, 21, std::nullopt, true);
    EXPECT_EQ(store.snapshot().pullCursor, 21);
    store.resetPullCursor();
    store.flush();
    EXPECT_EQ(VoiceHistoryStore(path).snapshot().pullCursor, 0);
    EXPECT_EQ(file()["records"].toArray().size(), 4);
}

// Saves after a new record reuse the text of the records written before; every other change must
// rewrite them, or the file would keep a record as it was.
TEST_F(VoiceHistoryStoreTest, TheFileAlwaysHoldsTheStoreAsItIsNowAfterEveryKindOfChange)
{
    VoiceHistoryStore store(path);
    const auto encodedNow = [&] {
        const auto snapshot = store.snapshot();
        VoiceHistoryStore::PersistedStore document;
        document.records = snapshot.records;
        document.outbox = snapshot.outbox;
        document.pullCursor = snapshot.pullCursor;
        document.pullHighWatermark = snapshot.pullHighWatermark;
        return document.toJson();
    };
    const auto id = [&](int i) { return store.snapshot().records[i].clientID; };
    const auto recordText = [&](const char* text) { store.record(text, "en", 1, std::nullopt, std::nullopt); };
    VoiceHistoryRemoteRecord remote;
    remote.clientID = "from-the-phone";
    remote.text = "pulled";
    remote.recordedAt = "2024-05-01T10:00:00.000Z";
    remote.revision = 3;

    const struct {
        const char* step;
        std::function<void()> change;
    } steps[] = {
        { "first record", [&] { recordText("one"); } },
        { "second record", [&] { recordText("two"); } },
        { "push answer", [&] { acknowledge(store, id(0), 4); } },
        { "record after a push", [&] { recordText("three"); } },
        { "tombstone in place", [&] { store.deleteRecord(id(0)); } },
        { "record after a deletion", [&] { recordText("four"); } },
        { "removal", [&] { store.deleteRecord(id(1)); } },
        { "pulled page", [&] { store.applyPullPage({ remote }, 8, std::nullopt, false); } },
        { "failed push", [&] { store.markBatchAttempted(store.snapshot().outbox, QString("HTTP 503"), 30); } },
        { "record after a failed push", [&] { recordText("five"); } },
        { "pulled replacement", [&] {
             remote.text = "edited on the phone";
             remote.revision = 4;
             store.applyPullPage({ remote }, 9, std::nullopt, false);
         } },
        { "cursor reset", [&] { store.resetPullCursor(); } },
        { "record after everything", [&] { recordText("six"); } },
    };
    for (const auto& s : steps) {
        s.change();
        store.flush();
        EXPECT_EQ(rawFile(), encodedNow()) << s.step;
    }

    // A dictation whose save failed stays in the store and is written whole by the next save that works.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    recordText("kept through a failed save");
    store.flush();
    ASSERT_TRUE(QFile::remove(folder));
    recordText("after the failure");
    store.flush();
    EXPECT_EQ(rawFile(), encodedNow());
    EXPECT_TRUE(rawFile().contains("kept through a failed save"));
}

// The records read from the file are written back as the file held them, so the first dictation
// after a start costs no more than any other; what is written must still read as the store is.
TEST_F(VoiceHistoryStoreTest, ARecordAfterLoadingKeepsTheFilesRecordsAndReadsBackAsTheStore)
{
    VoiceHistoryStore::PersistedStore saved;
    for (const char* text : { "first", "second" }) {
        VoiceHistoryRecord record;
        record.clientID = QString("id-") + text;
        record.text = text;
        record.recordedAt = record.updatedAt = "2024-05-01T10:00:00.000Z";
        record.syncState = VoiceHistorySyncState::synced;
        saved.records << record;
    }
    const QByteArray compact = saved.toJson();
    const QByteArray indented = QJsonDocument::fromJson(compact).toJson(QJsonDocument::Indented);
    const QByteArray firstRecord = compact.mid(compact.indexOf('[') + 1, compact.indexOf("},{") + 1 - compact.indexOf('[') - 1);
    // A key given twice counts with its last value, and so does its text.
    QByteArray twice = compact;
    twice.replace("{\"records\":[", "{\"records\":[" + firstRecord + "],\"records\":[");
    QByteArray emptySpaced = R"({ "records" : [ ] , "outbox" : [ ], "pullCursor" : 0 })";

    const struct {
        const char* name;
        QByteArray file;
        qsizetype records;
        bool sameAsEncoding;
    } cases[] = {
        { "as this store writes it", compact, 2, true },
        { "indented", indented, 2, false },
        { "records given twice", twice, 2, true },
        { "no records, spaced", emptySpaced, 0, false },
        // As some editors save it; the store writes it back without the mark.
        { "after a byte-order mark", "\xEF\xBB\xBF" + compact, 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file);
        VoiceHistoryStore store(path);
        ASSERT_EQ(store.snapshot().records.size(), c.records);
        store.record("after the start", "en", 1, std::nullopt, std::nullopt);
        store.flush();
        const auto snapshot = store.snapshot();
        VoiceHistoryStore::PersistedStore now;
        now.records = snapshot.records;
        now.outbox = snapshot.outbox;
        now.pullCursor = snapshot.pullCursor;
        now.pullHighWatermark = snapshot.pullHighWatermark;

        const auto reread = VoiceHistoryStore::PersistedStore::fromJson(rawFile());
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->records, now.records);
        EXPECT_EQ(reread->outbox, now.outbox);
        if (c.sameAsEncoding) {
            EXPECT_EQ(rawFile(), now.toJson());
        }
        // Any change to a record before the new one writes the whole history afresh.
        if (c.records > 0) {
            store.deleteRecord(snapshot.records[0].clientID);
            store.flush();
            now.records = store.snapshot().records;
            now.outbox = store.snapshot().outbox;
            EXPECT_EQ(rawFile(), now.toJson());
        }
    }
}

namespace
{

VoiceHistoryStore::PersistedStore historyOf(int size)
{
    VoiceHistoryStore::PersistedStore document;
    for (int i = 0; i < size; ++i) {
        VoiceHistoryRecord record;
        record.clientID = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        record.text = QStringLiteral("Let's move the design review to Thursday afternoon at three");
        record.language = "en-US";
        record.durationMs = 2000;
        record.sourceKind = VoiceHistoryRecordKind::voiceInput;
        record.recordedAt = record.updatedAt = "2021-01-01T08:00:00.000Z";
        record.cloudRevision = i + 1;
        record.syncState = VoiceHistorySyncState::synced;
        document.records << record;
    }
    return document;
}

} // namespace

// The application takes dictations while a long history is still being read: the record must not
// wait for the load, nor be lost when the file's records arrive.
TEST_F(VoiceHistoryStoreTest, ADictationMadeWhileTheHistoryLoadsIsKeptAfterTheLoadedRecords)
{
    constexpr int size = 20000;
    writeFile(historyOf(size).toJson());
    VoiceHistoryStore store(path);
    store.record("made while loading", "en", 1, std::nullopt, std::nullopt);
    EXPECT_FALSE(store.isLoaded()) << "the file is large enough to be still loading";

    const auto snapshot = store.snapshot();
    EXPECT_TRUE(store.isLoaded());
    ASSERT_EQ(snapshot.records.size(), size + 1);
    EXPECT_EQ(snapshot.records.first().clientID, historyOf(1).records[0].clientID);
    EXPECT_EQ(snapshot.records.last().text, "made while loading");
    ASSERT_EQ(snapshot.outbox.size(), 1);
    EXPECT_EQ(snapshot.outbox[0].clientID, snapshot.records.last().clientID);
    EXPECT_EQ(store.records(false).first().text, "made while loading");

    store.flush();
    const auto reread = VoiceHistoryStore::PersistedStore::fromJson(rawFile());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->records, snapshot.records);
}

// A dictation returns before its save; the save follows on its own, and a quit right after the
// dictation still writes it.
TEST_F(VoiceHistoryStoreTest, ADictationIsWrittenSoonAfterwardsAndAQuitRightAfterItHasItOnDisk)
{
    auto store = std::make_unique<VoiceHistoryStore>(path);
    store->record("saved in the background", "en", 1, std::nullopt, std::nullopt);
    EXPECT_EQ(store->records(false).size(), 1) << "in the store at once";
    EXPECT_FALSE(rawFile().contains("saved in the background")) << "the save waits to gather changes";
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return rawFile().contains("saved in the background"); }, 5000));

    store->record("just before quitting", "en", 1, std::nullopt, std::nullopt);
    store.reset();
    const auto reread = VoiceHistoryStore::PersistedStore::fromJson(rawFile());
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->records.size(), 2);
    EXPECT_EQ(reread->records[1].text, "just before quitting");
    EXPECT_EQ(reread->outbox.size(), 2);
}

// A page larger than one merge slice: items in every slice are merged by id, and the cursor moves
// only with the last.
TEST_F(VoiceHistoryStoreTest, APageMergesAcrossSlicesByIdAndMovesTheCursorOnce)
{
    writeFile(historyOf(3).toJson());
    VoiceHistoryStore store(path);
    const auto known = historyOf(3).records;
    QList<VoiceHistoryRemoteRecord> page;
    for (int i = 0; i < 1500; ++i) {
        VoiceHistoryRemoteRecord item;
        item.clientID = QStringLiteral("remote-%1").arg(i);
        item.text = QStringLiteral("pulled %1").arg(i);
        item.recordedAt = "2024-05-01T10:00:00.000Z";
        item.revision = 100 + i;
        page << item;
    }
    // Known records late in the page, one newer and one older than held, and an id given twice.
    page[700].clientID = known[1].clientID;
    page[1400].clientID = known[2].clientID;
    page[1400].revision = 1;
    page[1450].clientID = page[10].clientID;
    page[1450].text = "pulled again";
    store.applyPullPage(page, 42, 99, true);

    const auto snapshot = store.snapshot();
    ASSERT_EQ(snapshot.records.size(), 3 + 1500 - 3);
    EXPECT_EQ(snapshot.records[1].text, "pulled 700");
    EXPECT_EQ(snapshot.records[2].text, known[2].text) << "an older revision is skipped";
    const auto remote10 = std::find_if(snapshot.records.cbegin(), snapshot.records.cend(),
        [&](const VoiceHistoryRecord& r) { return r.clientID == page[10].clientID; });
    ASSERT_NE(remote10, snapshot.records.cend());
    EXPECT_EQ(remote10->text, "pulled again");
    EXPECT_EQ(snapshot.pullCursor, 42);
    EXPECT_EQ(snapshot.pullHighWatermark, 99);
}

QStringList idsOf(const QList<VoiceHistoryRecord>& records)
{
    QStringList ids;
    for (const auto& record : records)
        ids << record.clientID;
    return ids;
}

VoiceHistoryRemoteRecord remote(const QString& id, const QString& text, const QString& recordedAt, qint64 revision,
    bool deleted = false)
{
    VoiceHistoryRemoteRecord item;
    item.clientID = id;
    item.text = text;
    item.recordedAt = recordedAt;
    item.revision = revision;
    item.isDeleted = deleted;
    return item;
}

// Asks for a page and waits until it is delivered on this thread.
VoiceHistoryStore::RecordPage askedPage(
    const VoiceHistoryStore& store, const QString& query, bool oldestFirst, qsizetype first, qsizetype count)
{
    std::optional<VoiceHistoryStore::RecordPage> delivered;
    store.requestRecordPage(query, oldestFirst, first, count, [&](VoiceHistoryStore::RecordPage page) {
        EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
        delivered = std::move(page);
    });
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return delivered.has_value(); }, 10000, 1));
    return delivered.value_or(VoiceHistoryStore::RecordPage());
}

// The list order is kept up to date as records arrive rather than sorted again: after each kind of
// change it must be what sorting the whole history gives, in both directions and for both ways of
// asking.
TEST_F(VoiceHistoryStoreTest, PagesFollowTheListOrderAsRecordsArriveChangeAndGo)
{
    VoiceHistoryStore store(path);
    const auto at = [](int day) { return QString("2024-03-%1T08:00:00.000Z").arg(day, 2, 10, QLatin1Char('0')); };
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const QStringList listed = idsOf(store.records(false));
        QStringList reversed = listed;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(idsOf(store.recordPage("", false, 0, 100).records), listed);
        EXPECT_EQ(idsOf(store.recordPage("", true, 0, 100).records), reversed);
        EXPECT_EQ(idsOf(askedPage(store, "", false, 0, 100).records), listed);
        EXPECT_EQ(idsOf(askedPage(store, "", true, 0, 100).records), reversed);
        EXPECT_EQ(store.recordPage("", false, 0, 1).total, listed.size());
    };
    store.applyPullPage({ remote("e", "e", at(5), 1), remote("a", "a", at(1), 2), remote("c", "c", at(3), 3) }, 3,
        std::nullopt, false);
    check("first page");
    // Older, newer, between and equal to records already listed, and one that arrives deleted.
    store.applyPullPage({ remote("d", "d", at(4), 4), remote("c2", "c2", at(3), 5), remote("z", "z", at(9), 6),
                            remote("o", "o", at(0), 7), remote("gone", "", at(6), 8, true) },
        8, std::nullopt, false);
    check("second page");
    store.record("dictated now", std::nullopt, 1, std::nullopt, std::nullopt);
    check("a dictation");
    // A newer revision moves a record to another day, or deletes it.
    store.applyPullPage({ remote("a", "a", at(7), 9), remote("e", "", at(5), 10, true) }, 10, std::nullopt, false);
    check("records moved and deleted by a pull");
    store.deleteRecord(idsOf(store.records(false)).first());
    store.deleteRecord("d");
    check("deletions");
}

TEST_F(VoiceHistoryStoreTest, SearchesIgnoreCaseAsCharactersFoldAndPagesPastTheEndGiveTheLast)
{
    VoiceHistoryStore store(path);
    const QStringList texts { "Hello WORLD", "ΣΊΣΥΦΟΣ rolled it", "Kelvin \u212A scale", "季度报告已发送",
        "emoji \U0001F600 here", "Straße", "hello again" };
    QList<VoiceHistoryRemoteRecord> items;
    for (int i = 0; i < texts.size(); ++i)
        items << remote(QString("r%1").arg(i), texts[i], QString("2024-03-01T08:00:%1.000Z").arg(i, 2, 10, QLatin1Char('0')), i + 1);
    store.applyPullPage(items, 1, std::nullopt, false);
    struct Case {
        QString query;
        QStringList ids; // newest first
    };
    const QList<Case> cases {
        { "hello", { "r6", "r0" } },
        { "O W", { "r0" } },
        { "σίσυφος", { "r1" } },
        { "k", { "r2" } }, // the Kelvin sign folds to k
        { "KELVIN K", { "r2" } },
        { "季度", { "r3" } },
        { "\U0001F600", { "r4" } },
        { "STRASSE", {} }, // one character at a time: ß does not become ss
        { "straße", { "r5" } },
        { "absent", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(idsOf(store.recordPage(c.query, false, 0, 20).records), c.ids);
        const auto page = askedPage(store, c.query, false, 0, 20);
        EXPECT_EQ(idsOf(page.records), c.ids);
        EXPECT_EQ(page.total, c.ids.size());
    }

    // Seven records, three to a page: the third page holds the last one, and a page past the end
    // comes back as that page.
    for (const qsizetype first : { 6, 9, 60 }) {
        const auto page = askedPage(store, "", false, first, 3);
        EXPECT_EQ(page.first, 6) << first;
        EXPECT_EQ(idsOf(page.records), QStringList { "r0" }) << first;
        EXPECT_EQ(page.total, 7);
    }
    const auto nothing = askedPage(store, "absent", false, 40, 20);
    EXPECT_EQ(nothing.first, 0);
    EXPECT_TRUE(nothing.records.isEmpty());
}

TEST_F(VoiceHistoryStoreTest, ACancelledPageIsNeverDeliveredEvenWhenItWasOnItsWay)
{
    VoiceHistoryStore store(path);
    store.record("one", std::nullopt, 1, std::nullopt, std::nullopt);
    int delivered = 0;
    const auto onPage = [&](VoiceHistoryStore::RecordPage) { ++delivered; };

    // Cancelled before the queue took it up.
    store.requestRecordPage("", false, 0, 20, onPage).cancel();
    // Cancelled after the queue posted it, before this thread ran it.
    const auto posted = store.requestRecordPage("", false, 0, 20, onPage);
    store.snapshot();
    posted.cancel();
    // Not cancelled: delivered, and after it nothing else comes.
    const auto kept = store.requestRecordPage("", false, 0, 20, onPage);
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return delivered > 0; }, 10000, 1));
    store.snapshot();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 1);
    EXPECT_FALSE(kept.isCancelled());
}

// A sync merges page after page while a search of a long history runs. The search is not started
// again for each page (it would never end while pages keep coming): the records each page adds are
// checked as they come, a record whose text a page changes is checked again, and the page found
// holds every change counted before it, in the places the list gives them.
TEST_F(VoiceHistoryStoreTest, ASearchKeepsItsProgressWhilePagesMergeAndHoldsWhatTheyBrought)
{
    // Long texts, so that the search takes many of its steps.
    VoiceHistoryStore::PersistedStore persisted;
    const QString filler = QString("the design review moved to Thursday ").repeated(150);
    const auto local = [&](const QString& id, const QString& text, int minute) {
        VoiceHistoryRecord record;
        record.clientID = id;
        record.text = text;
        record.recordedAt = QString("2024-01-01T08:%1:00.000Z").arg(minute, 2, 10, QLatin1Char('0'));
        record.updatedAt = record.recordedAt;
        record.cloudRevision = 1;
        record.syncState = VoiceHistorySyncState::synced;
        persisted.records << record;
    };
    for (int i = 0; i < 4000; ++i)
        local(QString("local-%1").arg(i), filler + QString::number(i), i % 50);
    local("matched-until-pulled", "the quarterly figures", 58);
    local("matched-once-pulled", "the monthly figures", 57);
    writeFile(persisted.toJson());
    VoiceHistoryStore store(path);
    store.snapshot();
    QCoreApplication::processEvents();
    const quint64 before = store.changeCount();

    std::optional<VoiceHistoryStore::RecordPage> found;
    store.requestRecordPage("QUARTERLY", false, 0, 20, [&](VoiceHistoryStore::RecordPage page) { found = page; });
    std::atomic<bool> searching = true;
    std::thread sync([&] {
        // The first page changes both texts in place; every page brings one newer record that matches.
        store.applyPullPage({ remote("matched-until-pulled", "the figures", "2024-01-01T08:58:00.000Z", 2),
                                remote("matched-once-pulled", "the quarterly figures", "2024-01-01T08:57:00.000Z", 2),
                                remote("remote-0", "quarterly note 0", "2025-01-01T00:00:00.000Z", 3) },
            1, 1000, true);
        for (int i = 1; searching && i < 100000; ++i)
            store.applyPullPage({ remote(QString("remote-%1").arg(i), QString("quarterly note %1").arg(i),
                                    QDateTime::fromString("2025-01-01T00:00:00.000Z", Qt::ISODateWithMs)
                                        .addSecs(i)
                                        .toString("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"),
                                    3) },
                i + 1, 1000, true);
    });
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return found.has_value(); }, 60000, 1));
    searching = false;
    sync.join();
    ASSERT_TRUE(found);

    // Pages were merged while the search ran, and each counted one is in the page.
    const qsizetype pulled = found->total - 1;
    ASSERT_GT(found->changeCount, before + 1) << "the search ended before the pages it should hold came";
    EXPECT_GE(pulled, qsizetype(found->changeCount - before));
    QStringList expected;
    for (qsizetype i = pulled - 1; i >= 0 && expected.size() < 20; --i)
        expected << QString("remote-%1").arg(i);
    if (expected.size() < 20)
        expected << "matched-once-pulled";
    EXPECT_EQ(idsOf(found->records), expected);
}

// A save encodes a shared copy of the outbox off the queue while sync answers change the outbox's
// entries in place on it: the queue must never write into the copy being read (a race that
// ThreadSanitizer reports and the file would show as a torn entry).
TEST_F(VoiceHistoryStoreTest, SavesWhileSyncAnswersChangeTheOutboxReadConsistentEntries)
{
    VoiceHistoryStore store(path);
    for (int i = 0; i < 50; ++i)
        store.record(QString("note %1").arg(i), QString("en-US"), 1.0, std::nullopt, std::nullopt);
    const QList<VoiceHistoryOutbox> entries = store.snapshot().outbox;
    ASSERT_EQ(entries.size(), 50);
    std::atomic<bool> saving { true };
    std::thread saver([&] {
        while (saving)
            store.flush();
    });
    for (int attempt = 1; attempt <= 300; ++attempt)
        store.markBatchAttempted(entries, QString("attempt %1").arg(attempt), std::nullopt);
    saving = false;
    saver.join();
    store.flush();
    const QJsonArray outbox = file()["outbox"].toArray();
    ASSERT_EQ(outbox.size(), 50);
    for (const QJsonValue& entry : outbox) {
        EXPECT_EQ(entry["attemptCount"].toInt(), 300);
        EXPECT_EQ(entry["lastError"].toString(), "attempt 300");
    }
}
