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
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// The one owner of the voice history file: the records, the outbox of changes still to be pushed to
// the sync service and the pull position. The whole document lives in memory and every change is
// made on the store's queue. The file is read on that queue after construction, so the application
// can start (and take dictations) while a long history loads; calls that read the store wait for it.
//
// A dictation never waits on the disk: `record` puts the record in the store at once and the file is
// written afterwards by the store's saver thread, which gathers the changes of one second into one
// save. `recordPersistently` (a finished file transcription) writes before it returns. `flush`, the
// destructor and the application at quit and before sleep write whatever is still due. Observers
// are told on the main thread afterwards. No operation may be called from the store's own queue.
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

    // How long a change may wait for its save: changes that arrive within it share one write. A
    // crash loses at most the changes of this long before it, plus the save under way.
    static constexpr std::chrono::milliseconds saveDelay { 1000 };

    // No location means "voice-history-v1.json" in the application-support folder. The file is read
    // once, on the store's queue; a file that cannot be read is moved aside and the history starts empty.
    explicit VoiceHistoryStore(const std::optional<QString>& fileURL = std::nullopt);
    // Writes what is still due.
    ~VoiceHistoryStore() override;
    VoiceHistoryStore(const VoiceHistoryStore&) = delete;
    VoiceHistoryStore& operator=(const VoiceHistoryStore&) = delete;

    // The dictation session's entry: the record is in the store when this returns, without waiting
    // for the file to load or for the disk; it is written within saveDelay.
    void record(const QString& text, const std::optional<QString>& language, double duration,
        const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName) override;
    // Adds a record and its upsert entry and writes the file before returning. False when the text is
    // blank or the save failed; then the record is not kept and nobody is told.
    bool recordPersistently(const QString& text, const std::optional<QString>& language, double duration,
        const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName,
        VoiceHistoryRecordKind sourceKind);
    // Writes any change that is not yet on disk and returns once it is written (or failed).
    void flush();
    // Whether the file has been read; observers are told when it has.
    bool isLoaded() const { return loaded.load(); }

    // Newest first by recordedAt; records made at the same moment keep their stored order.
    QList<VoiceHistoryRecord> records(bool includeDeleted) const;
    // One page of the records that are not deleted and whose text holds query, ignoring case (an
    // empty query holds for all), in the order of records(false) or its reverse, and how many there
    // are in all. Only the page is copied, so a long history costs one pass and no more.
    struct RecordPage {
        QList<VoiceHistoryRecord> records;
        qsizetype total = 0;
        // Where the page starts among all the matches.
        qsizetype first = 0;
        // The store's changeCount when the page was found: it shows every change counted so far.
        quint64 changeCount = 0;
    };
    RecordPage recordPage(const QString& query, bool oldestFirst, qsizetype first, qsizetype count) const;
    // Stands for one page asked for with requestRecordPage. Cancelled, the search stops where it is
    // and its page is never delivered, even when it was already on its way.
    class PageRequest {
    public:
        void cancel() const;
        bool isCancelled() const;

    private:
        friend class VoiceHistoryStore;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    };
    // The same page, found on the store's queue in steps of a few milliseconds, so that neither the
    // caller nor the queue's other work waits for a search through a long history; onPage gets it on
    // the main thread. A page beyond the last match gives the last page instead. Changes made while
    // the search runs (a sync merging pages) are in the page without starting the search again.
    PageRequest requestRecordPage(const QString& query, bool oldestFirst, qsizetype first, qsizetype count,
        std::function<void(RecordPage)> onPage) const;
    // The record with that client id (the first, should there be more), found without a search.
    std::optional<VoiceHistoryRecord> findRecord(const QString& clientID) const;
    // One per record that is not deleted, in stored order.
    QList<VoiceHistoryUsageRecord> usageRecords() const;
    VoiceHistoryStoreSnapshot snapshot() const;
    // Removes a record the service never saw; leaves a tombstone with a delete entry for one it did.
    void deleteRecord(const QString& clientID);

    // The sync client's side: failed pushes, push answers, pulled pages and a rejected cursor.
    void markBatchAttempted(const QList<VoiceHistoryOutbox>& entries, const std::optional<QString>& error,
        std::optional<double> retryAfter);
    void applyPush(const QList<VoiceHistoryPushResult>& results, const QList<VoiceHistoryOutbox>& sentOperations);
    // The client ids of outbox entries whose record is in conflict with the service's copy.
    QSet<QString> conflictedChanges() const;
    // Merged in slices, each its own step on the queue, so readers are not held up by a long page;
    // the cursor moves with the last slice.
    void applyPullPage(
        const QList<VoiceHistoryRemoteRecord>& items, qint64 cursor, std::optional<qint64> highWatermark, bool hasMore);
    void resetPullCursor();

    // How many changes the observers have been told of (or are about to be); read without waiting.
    quint64 changeCount() const { return changeCounter.load(); }
    // Change observers hear of every change; local-change observers only of changes made on this
    // device (new records and deletions), so a sync run's own results never start another run.
    void addChangeObserver(std::function<void()> observer);
    void addLocalChangeObserver(std::function<void()> observer);
    std::function<void()> onChange;

    const QString& fileURL() const { return fileLocation; }

private:
    // Where the records' text sits in the file as last written or read.
    struct FileLayout {
        qsizetype recordsBegin = 0;
        qsizetype recordsEnd = 0;
        qsizetype size = 0;
    };
    // One save, taken on the queue, encoded and written off it.
    struct SaveJob {
        bool needed = false;
        QString error;
        // Only the records after those already in the file, which are kept from it.
        bool appendOnly = false;
        // What is to be written: the records to encode (after the kept ones), the rest of the document.
        PersistedStore state;
        QByteArray records;
        QByteArray before;
        QByteArray after;
        std::optional<FileLayout> loadedLayout;
    };
    enum class WriteResult { written, failed, needsWholeFile };

    void load();
    bool moveUnreadableFileAside();
    void notifyChange(bool local);
    // Takes in the dictations made since the queue last ran: as seen from outside the store already
    // holds them, so readers call it too.
    void absorbIncoming() const;
    void appendRecord(VoiceHistoryRecord record, VoiceHistoryOutbox entry);
    std::pair<VoiceHistoryRecord, VoiceHistoryOutbox> newRecord(const QString& trimmed,
        const std::optional<QString>& language, double duration, const std::optional<QString>& sourceAppBundleID,
        const std::optional<QString>& sourceAppName, VoiceHistoryRecordKind sourceKind) const;
    // Marks the document changed; editedRecords when a record before the end changed or went away.
    void changed(bool editedRecords);
    // Both with writeMutex held: take the state on the queue, encode and write on the calling thread.
    bool saveLocked(bool force);
    SaveJob makeJob(bool force);
    static void encodeJob(SaveJob& job);
    void encodeAndLetGo(SaveJob& job);
    WriteResult writeJob(const SaveJob& job, QString& reason);
    void runSaver();
    qsizetype indexOfRecord(const QString& clientID) const;
    // Positions of the records that are not deleted, newest first; records added are merged in, and it
    // is made again when one leaves or moves.
    const std::shared_ptr<const std::vector<qsizetype>>& liveOrder() const;
    struct PageSearch;
    void continueSearch(const std::shared_ptr<PageSearch>& search) const;
    void forgetSearch(const std::shared_ptr<PageSearch>& search) const;
    // A record's text changed where it stands: the searches under way check it again.
    void textEdited(qsizetype position);
    qsizetype indexOfOutboxEntry(const QString& clientID);
    // When records are taken out, or a record changes its place in the list or leaves it.
    void forgetOrder();
    void forgetIndexes();
    void removeOutboxEntries(const QString& clientID);
    void queueDeleteOfRemovedRecord(const VoiceHistoryOutbox& sent, const VoiceHistoryPushResult& result);

    QString fileLocation;
    // Everything below up to the writer's fields lives on the queue.
    PersistedStore store;
    // Positions by client id, the first of each, made when first needed and dropped when a removal
    // moves positions.
    mutable std::optional<QHash<QString, qsizetype>> recordIndex;
    // Shared with the searches under way, which hold on to the order they started with.
    mutable std::shared_ptr<const std::vector<qsizetype>> listingOrder;
    // How many of the records, from the front, listingOrder has taken in: records appended since are
    // merged into it when it is next needed rather than sorting the whole list again.
    mutable qsizetype listedRecords = 0;
    // Moves on whenever listingOrder no longer holds for the records, so a search that started before
    // starts again.
    mutable quint64 recordLayout = 0;
    // The page searches under way, told of records whose text changes in place.
    mutable std::vector<std::weak_ptr<PageSearch>> searches;
    // The counts of each record's text as last taken, with the text they were taken from: a record
    // whose text is still that same string (shared, not merely equal) is not counted again.
    struct TextCounts {
        QString text;
        qint64 characterCount = 0;
        qint64 cjkCharacterCount = 0;
        qint64 wordCount = 0;
    };
    mutable std::vector<TextCounts> textCounts;
    std::optional<QHash<QString, qsizetype>> outboxIndex;
    // Set while a file that could not be read still sits where the next save would write.
    bool unreadableFileInPlace = false;
    // Something changed since the last save was encoded.
    bool dirty = false;
    // How many records at the front of the list the file holds as they are now; -1 when unknown.
    qsizetype fileRecordCount = -1;
    // The layout found by the load, for the writer.
    std::optional<FileLayout> loadedLayout;

    // Dictations made since the queue last ran, taken in by the next step on the queue.
    std::mutex incomingMutex;
    QList<std::pair<VoiceHistoryRecord, VoiceHistoryOutbox>> incoming;

    // Held by whoever encodes and writes a save, so saves reach the file in the order encoded.
    std::mutex writeMutex;
    std::optional<FileLayout> fileLayout;
    QString lastFailure;

    // The saver thread's schedule.
    std::mutex saverMutex;
    std::condition_variable saverWake;
    std::optional<std::chrono::steady_clock::time_point> saveDue;
    bool saverStopping = false;

    mutable std::mutex observerMutex;
    QList<std::function<void()>> observers;
    QList<std::function<void()>> localChangeObservers;
    std::atomic<bool> loaded { false };
    std::atomic<quint64> changeCounter { 0 };
    // Notifications posted to the main thread check this before touching the store.
    std::shared_ptr<VoiceHistoryStore*> life;
    // Declared after the fields its work touches, so it is stopped before they are destroyed.
    mutable SerialQueue queue;
    std::thread saver;
};
