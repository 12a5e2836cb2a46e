#pragma once

#include "Features/History/VoiceHistoryOutbox.h"
#include "Features/History/VoiceHistoryPushResult.h"
#include "Features/History/VoiceHistoryRecord.h"
#include "Features/History/VoiceHistoryRecording.h"
#include "Features/History/VoiceHistoryRemoteRecord.h"
#include "Features/History/VoiceHistoryStoreSnapshot.h"
#include "Features/History/VoiceHistoryUsageRecord.h"
#include "Platform/SerialQueue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The one owner of the voice history file: the records, the outbox of changes still to be pushed to
// the sync service and the pull position. The whole document lives in memory; every change is made
// on the store's queue and the file is rewritten before the call returns. Observers are told on the
// main thread afterwards. No operation may be called from the store's own queue.
class VoiceHistoryStore final : public VoiceHistoryRecording {
public:
    // The root object of "voice-history-v1.json".
    struct PersistedStore {
        QList<VoiceHistoryRecord> records;
        QList<VoiceHistoryOutbox> outbox;
        qint64 pullCursor = 0;
        std::optional<qint64> pullHighWatermark;

        QByteArray toJson() const;
        static std::optional<PersistedStore> fromJson(const QByteArray& bytes);
    };

    // No location means "voice-history-v1.json" in the application-support folder. The file is read
    // here, once; a file that cannot be read is moved aside and the history starts empty.
    explicit VoiceHistoryStore(const std::optional<QString>& fileURL = std::nullopt);
    ~VoiceHistoryStore() override;
    VoiceHistoryStore(const VoiceHistoryStore&) = delete;
    VoiceHistoryStore& operator=(const VoiceHistoryStore&) = delete;

    // The dictation session's entry: recordPersistently as voice input, its result dropped.
    void record(const QString& text, const std::optional<QString>& language, double duration,
        const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName) override;
    // Adds a record and its upsert entry and saves. False when the text is blank or the save failed;
    // then nothing changed and nobody is told.
    bool recordPersistently(const QString& text, const std::optional<QString>& language, double duration,
        const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName,
        VoiceHistoryRecordKind sourceKind);

    // Newest first by recordedAt; records made at the same moment keep their stored order.
    QList<VoiceHistoryRecord> records(bool includeDeleted) const;
    // One per record that is not deleted, in stored order.
    QList<VoiceHistoryUsageRecord> usageRecords() const;
    VoiceHistoryStoreSnapshot snapshot() const;
    // Removes a record the service never saw; leaves a tombstone with a delete entry for one it did.
    void deleteRecord(const QString& clientID);

    // The sync client's side: failed pushes, push answers, pulled pages and a rejected cursor.
    void markBatchAttempted(const QList<VoiceHistoryOutbox>& entries, const std::optional<QString>& error,
        std::optional<double> retryAfter);
    void applyPush(const QList<VoiceHistoryPushResult>& results, const QList<VoiceHistoryOutbox>& sentOperations);
    void applyPullPage(
        const QList<VoiceHistoryRemoteRecord>& items, qint64 cursor, std::optional<qint64> highWatermark, bool hasMore);
    void resetPullCursor();

    // Change observers hear of every change; local-change observers only of changes made on this
    // device (new records and deletions), so a sync run's own results never start another run.
    void addChangeObserver(std::function<void()> observer);
    void addLocalChangeObserver(std::function<void()> observer);
    std::function<void()> onChange;

    const QString& fileURL() const { return fileLocation; }

private:
    // What a change did to the records: only added some at the end (or nothing), or anything else.
    enum class RecordEdit { appendedOnly, anyChange };

    void load();
    bool save(RecordEdit edit);
    QString write(RecordEdit edit);
    bool moveUnreadableFileAside();
    void notifyChange(bool local);
    qsizetype indexOfRecord(const QString& clientID) const;
    qsizetype indexOfOutboxEntry(const QString& clientID) const;
    void removeOutboxEntries(const QString& clientID);
    void queueDeleteOfRemovedRecord(const VoiceHistoryOutbox& sent, const VoiceHistoryPushResult& result);

    QString fileLocation;
    PersistedStore store;
    // The records' JSON text as last saved or as the file held it when read, comma-separated, and how
    // many records it holds.
    QByteArray encodedRecords;
    qsizetype encodedRecordCount = 0;
    // Set while a file that could not be read still sits where the next save would write.
    bool unreadableFileInPlace = false;
    QList<std::function<void()>> observers;
    QList<std::function<void()>> localChangeObservers;
    // Notifications posted to the main thread check this before touching the store.
    std::shared_ptr<VoiceHistoryStore*> life;
    // Declared last so it is stopped before the fields its work touches are destroyed.
    mutable SerialQueue queue;
};
