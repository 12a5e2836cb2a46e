#include "Features/History/VoiceHistoryStore.h"

#include "Features/History/VoiceHistoryCoding.h"
#include "Features/History/VoiceHistoryFileReader.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

const QString logComponent = QStringLiteral("VoiceHistory");
const QString fileName = QStringLiteral("voice-history-v1.json");
// Far beyond any recording, and still a whole number of milliseconds in 64 bits.
constexpr double durationLimitMs = 1.0e15;
// Ten years: a longer wait from the service is taken as this.
constexpr double retryLimitSeconds = 10.0 * 365 * 24 * 3600;

QString timestampText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

qint64 durationMilliseconds(double seconds)
{
    const double ms = std::round(seconds * 1000.0);
    if (!(ms >= 1.0))
        return 0;
    return qint64(std::min(ms, durationLimitMs));
}

// What stays of a record the service has seen once it is deleted here: enough to tell the service.
VoiceHistoryRecord tombstoneOf(const VoiceHistoryRecord& record, const QString& now)
{
    VoiceHistoryRecord tombstone;
    tombstone.clientID = record.clientID;
    tombstone.sourceKind = record.sourceKind;
    tombstone.recordedAt = record.recordedAt;
    tombstone.cloudRevision = record.cloudRevision;
    tombstone.isDeleted = true;
    tombstone.deletedAt = now;
    tombstone.syncState = VoiceHistorySyncState::pending;
    tombstone.updatedAt = now;
    return tombstone;
}

VoiceHistoryOutbox deleteEntryFor(const VoiceHistoryRecord& tombstone, const QString& now)
{
    VoiceHistoryOutbox entry;
    entry.clientID = tombstone.clientID;
    entry.kind = VoiceHistoryOutboxKind::delete_;
    entry.baseRevision = tombstone.cloudRevision;
    entry.attemptCount = 0;
    entry.createdAt = Clock::now();
    entry.recordUpdatedAt = now;
    return entry;
}

VoiceHistoryRecord recordFromRemote(
    const VoiceHistoryRemoteRecord& item, std::optional<VoiceHistoryRecordKind> sourceKind)
{
    VoiceHistoryRecord record;
    record.clientID = item.clientID;
    record.text = item.text && !item.isDeleted ? *item.text : QString();
    record.language = item.language;
    record.durationMs = item.durationMs;
    record.sourceAppBundleID = item.sourceAppBundleID;
    record.sourceAppName = item.sourceAppName;
    record.sourceKind = sourceKind;
    record.recordedAt = item.recordedAt;
    record.cloudRevision = item.revision;
    record.isDeleted = item.isDeleted;
    record.deletedAt = item.deletedAt;
    record.syncState = VoiceHistorySyncState::synced;
    record.updatedAt = item.recordedAt;
    return record;
}

// The elements from index from on, each after a comma unless it is the array's first.
template <typename Item> void appendElements(QByteArray& out, const QList<Item>& items, qsizetype from = 0)
{
    for (qsizetype i = from; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        items[i].appendJson(out);
    }
}

// The document with an empty records array, and the place where the records' text goes.
struct Frame {
    QByteArray bytes;
    qsizetype recordsAt = 0;

    QByteArrayView beforeRecords() const { return QByteArrayView(bytes).first(recordsAt); }
    QByteArrayView afterRecords() const { return QByteArrayView(bytes).sliced(recordsAt); }
};

Frame frameOf(const VoiceHistoryStore::PersistedStore& store)
{
    Frame frame;
    frame.bytes.reserve(512 + store.outbox.size() * 768);
    VoiceHistoryCoding::ObjectWriter root(frame.bytes);
    root.key("records") += '[';
    frame.recordsAt = frame.bytes.size();
    frame.bytes += ']';
    QByteArray& outbox = root.key("outbox");
    outbox += '[';
    appendElements(outbox, store.outbox);
    outbox += ']';
    root.field("pullCursor", store.pullCursor);
    root.field("pullHighWatermark", store.pullHighWatermark);
    root.close();
    return frame;
}

} // namespace

QByteArray VoiceHistoryStore::PersistedStore::toJson() const
{
    const Frame frame = frameOf(*this);
    QByteArray out;
    // Records take a few hundred bytes each; growing in one step saves copying a large history repeatedly.
    out.reserve(frame.bytes.size() + records.size() * 384);
    out += frame.beforeRecords();
    appendElements(out, records);
    out += frame.afterRecords();
    return out;
}

std::optional<VoiceHistoryStore::PersistedStore> VoiceHistoryStore::PersistedStore::fromJson(const QByteArray& bytes)
{
    return VoiceHistoryFileReader::read(bytes);
}

VoiceHistoryStore::VoiceHistoryStore(const std::optional<QString>& fileURL)
    : fileLocation(fileURL ? *fileURL : AppPaths::applicationSupport() + QLatin1Char('/') + fileName)
    , life(std::make_shared<VoiceHistoryStore*>(this))
    , queue(QStringLiteral("Tolvane.voice-history-store"))
{
    queue.sync([this] { load(); });
}

VoiceHistoryStore::~VoiceHistoryStore() = default;

void VoiceHistoryStore::load()
{
    AtomicFile::removeLeftovers(fileLocation);
    if (!QFileInfo::exists(fileLocation))
        return;
    QFile file(fileLocation);
    std::optional<VoiceHistoryFileReader::Document> decoded;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        // Read in one piece of the file's size: the records' text is kept, and reading to the end in
        // steps would leave it in a buffer up to twice as large.
        bytes = QByteArray(file.size(), Qt::Uninitialized);
        const qint64 read = file.read(bytes.data(), bytes.size());
        bytes.resize(std::max<qint64>(read, 0));
        if (read >= 0)
            bytes += file.readAll();
        if (read >= 0 && file.error() == QFileDevice::NoError)
            decoded = VoiceHistoryFileReader::readDocument(bytes);
    }
    if (decoded) {
        store = std::move(decoded->store);
        // The records' text in the file reads back as the records just read, so the first save
        // after a dictation adds to it like any later one instead of encoding the whole history.
        if (decoded->recordsText) {
            // Cut down to the records' text in place: dropping the front of an array moves its start.
            const qsizetype from = decoded->recordsText->data() - bytes.constData();
            bytes.truncate(from + decoded->recordsText->size());
            bytes.remove(0, from);
            encodedRecords = std::move(bytes);
            encodedRecordCount = store.records.size();
        }
        return;
    }
    // A damaged file, or one a newer version wrote, still holds the user's history: it must never be
    // overwritten by the first save of the empty history that replaces it.
    unreadableFileInPlace = true;
    if (!moveUnreadableFileAside())
        Log::error(logComponent,
            QStringLiteral("Unable to read local history, and it could not be moved aside; nothing will be "
                           "saved over it"));
}

bool VoiceHistoryStore::moveUnreadableFileAside()
{
    if (!QFileInfo::exists(fileLocation)) {
        unreadableFileInPlace = false;
        return true;
    }
    const QString aside = AtomicFile::moveAside(fileLocation);
    if (aside.isEmpty())
        return false;
    unreadableFileInPlace = false;
    Log::error(logComponent,
        QStringLiteral("Unable to read local history; kept it as %1 and started an empty history")
            .arg(QFileInfo(aside).fileName()));
    return true;
}

bool VoiceHistoryStore::save(RecordEdit edit)
{
    QString reason;
    if (!AppPaths::makePrivateFolder(QFileInfo(fileLocation).absolutePath()))
        reason = QStringLiteral("The folder of the history file cannot be created.");
    else if (unreadableFileInPlace && !moveUnreadableFileAside())
        reason = QStringLiteral("An unreadable history file is in the way and cannot be moved aside.");
    else
        reason = write(edit);
    if (reason.isEmpty())
        return true;
    // What was encoded may include a change that is now taken back.
    encodedRecords.clear();
    encodedRecordCount = 0;
    Log::error(logComponent, QStringLiteral("Unable to save local history: %1").arg(reason));
    return false;
}

QString VoiceHistoryStore::write(RecordEdit edit)
{
    // Each dictation adds a record at the end and changes no other, so the text of the ones before
    // is kept from the last save and only the new one is encoded.
    if (edit == RecordEdit::anyChange || encodedRecordCount > store.records.size()) {
        encodedRecords.clear();
        encodedRecordCount = 0;
    }
    if (encodedRecords.isEmpty())
        encodedRecords.reserve(store.records.size() * 384);
    appendElements(encodedRecords, store.records, encodedRecordCount);
    encodedRecordCount = store.records.size();
    const Frame frame = frameOf(store);
    return AtomicFile::write(fileLocation, { frame.beforeRecords(), encodedRecords, frame.afterRecords() });
}

void VoiceHistoryStore::record(const QString& text, const std::optional<QString>& language, double duration,
    const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName)
{
    recordPersistently(text, language, duration, sourceAppBundleID, sourceAppName, VoiceHistoryRecordKind::voiceInput);
}

bool VoiceHistoryStore::recordPersistently(const QString& text, const std::optional<QString>& language, double duration,
    const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName,
    VoiceHistoryRecordKind sourceKind)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    bool stored = false;
    queue.sync([&] {
        const QString now = timestampText(Clock::now());
        VoiceHistoryRecord record;
        record.clientID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        record.text = trimmed;
        record.language = language;
        record.durationMs = durationMilliseconds(duration);
        record.sourceAppBundleID = sourceAppBundleID;
        record.sourceAppName = sourceAppName;
        record.sourceKind = sourceKind;
        record.recordedAt = now;
        record.cloudRevision = 0;
        record.isDeleted = false;
        record.syncState = VoiceHistorySyncState::pending;
        record.updatedAt = now;

        VoiceHistoryOutbox entry;
        entry.clientID = record.clientID;
        entry.kind = VoiceHistoryOutboxKind::upsert;
        entry.baseRevision = 0;
        entry.record = record;
        entry.attemptCount = 0;
        entry.createdAt = Clock::now();
        entry.recordUpdatedAt = now;

        store.records.append(std::move(record));
        store.outbox.append(std::move(entry));
        stored = save(RecordEdit::appendedOnly);
        if (!stored) {
            // Taking back the two appends leaves the store exactly as it was, without copying it.
            store.records.removeLast();
            store.outbox.removeLast();
        }
    });
    if (stored)
        notifyChange(true);
    return stored;
}

QList<VoiceHistoryRecord> VoiceHistoryStore::records(bool includeDeleted) const
{
    QList<VoiceHistoryRecord> result;
    queue.sync([&] {
        // The positions are put in order and each record is copied once, straight into its place.
        const QList<VoiceHistoryRecord>& stored = store.records;
        std::vector<qsizetype> order;
        order.reserve(size_t(stored.size()));
        for (qsizetype i = stored.size() - 1; i >= 0; --i) {
            if (includeDeleted || !stored[i].isDeleted)
                order.push_back(i);
        }
        // Dictations are stored as they are made, oldest first: taken backwards, each one strictly
        // newer than the next is already in order, and no sort is needed.
        const auto newer = [&](qsizetype a, qsizetype b) { return stored[a].recordedAt > stored[b].recordedAt; };
        if (std::adjacent_find(order.cbegin(), order.cend(), [&](qsizetype a, qsizetype b) { return !newer(a, b); })
            != order.cend()) {
            std::reverse(order.begin(), order.end());
            std::stable_sort(order.begin(), order.end(), newer);
        }
        result.reserve(qsizetype(order.size()));
        for (const qsizetype i : order)
            result.append(stored[i]);
    });
    return result;
}

QList<VoiceHistoryUsageRecord> VoiceHistoryStore::usageRecords() const
{
    QList<VoiceHistoryRecord> live;
    queue.sync([&] {
        live.reserve(store.records.size());
        std::copy_if(store.records.cbegin(), store.records.cend(), std::back_inserter(live),
            [](const VoiceHistoryRecord& record) { return !record.isDeleted; });
    });
    // Counting the text is the slow part, so it runs on the caller's thread, off the store's queue.
    QList<VoiceHistoryUsageRecord> result;
    result.reserve(live.size());
    for (const auto& record : live)
        result.append(VoiceHistoryUsageRecord(record.recordedAt, record.durationMs, record.text, record.sourceKind,
            record.sourceAppBundleID, record.sourceAppName));
    return result;
}

VoiceHistoryStoreSnapshot VoiceHistoryStore::snapshot() const
{
    VoiceHistoryStoreSnapshot result;
    queue.sync([&] {
        result.records = store.records;
        result.outbox = store.outbox;
        result.pullCursor = store.pullCursor;
        result.pullHighWatermark = store.pullHighWatermark;
    });
    return result;
}

void VoiceHistoryStore::deleteRecord(const QString& clientID)
{
    queue.sync([&] {
        const qsizetype index = indexOfRecord(clientID);
        if (index < 0)
            return;
        VoiceHistoryRecord& record = store.records[index];
        if (record.cloudRevision == 0) {
            store.records.removeAt(index);
            removeOutboxEntries(clientID);
            save(RecordEdit::anyChange);
            return;
        }
        const QString now = timestampText(Clock::now());
        record = tombstoneOf(record, now);
        removeOutboxEntries(clientID);
        store.outbox.append(deleteEntryFor(record, now));
        // A failed save keeps the deletion in memory; the next successful save writes it.
        save(RecordEdit::anyChange);
    });
    notifyChange(true);
}

void VoiceHistoryStore::markBatchAttempted(
    const QList<VoiceHistoryOutbox>& entries, const std::optional<QString>& error, std::optional<double> retryAfter)
{
    if (entries.isEmpty())
        return;
    queue.sync([&] {
        QSet<QString> ids;
        for (const auto& entry : entries)
            ids.insert(entry.clientID);
        std::optional<QDateTime> retryAt;
        if (retryAfter) {
            const double seconds = std::isfinite(*retryAfter) ? std::clamp(*retryAfter, 0.0, retryLimitSeconds) : 0.0;
            retryAt = Clock::now().addMSecs(std::llround(seconds * 1000.0));
        }
        for (auto& entry : store.outbox) {
            if (!ids.contains(entry.clientID))
                continue;
            ++entry.attemptCount;
            entry.lastError = error;
            if (retryAt)
                entry.nextRetryAt = retryAt;
        }
        save(RecordEdit::appendedOnly);
    });
    notifyChange(false);
}

void VoiceHistoryStore::applyPush(
    const QList<VoiceHistoryPushResult>& results, const QList<VoiceHistoryOutbox>& sentOperations)
{
    queue.sync([&] {
        QHash<QString, const VoiceHistoryOutbox*> sent;
        for (const auto& operation : sentOperations)
            if (!sent.contains(operation.clientID))
                sent.insert(operation.clientID, &operation);
        for (const auto& result : results) {
            const auto operation = sent.constFind(result.clientID);
            const qsizetype index = indexOfRecord(result.clientID);
            if (operation == sent.cend())
                continue;
            if (index < 0) {
                queueDeleteOfRemovedRecord(**operation, result);
                continue;
            }
            VoiceHistoryRecord& record = store.records[index];
            const qsizetype entryIndex = indexOfOutboxEntry(result.clientID);
            if (result.status == VoiceHistoryPushStatus::conflict) {
                record.syncState = VoiceHistorySyncState::conflict;
                if (entryIndex >= 0)
                    store.outbox[entryIndex].lastError
                        = result.code.value_or(QStringLiteral("The record changed on another device."));
                continue;
            }
            const qint64 revision = result.revision.value_or(record.cloudRevision);
            VoiceHistorySyncState state = VoiceHistorySyncState::synced;
            if (entryIndex >= 0) {
                VoiceHistoryOutbox& entry = store.outbox[entryIndex];
                if (entry.recordUpdatedAt == (*operation)->recordUpdatedAt) {
                    store.outbox.removeAt(entryIndex);
                } else {
                    // A newer local change replaced the entry while this push was under way: it now
                    // builds on the revision the service just gave.
                    entry.baseRevision = revision;
                    entry.lastError.reset();
                    entry.nextRetryAt.reset();
                    state = VoiceHistorySyncState::pending;
                }
            }
            record.cloudRevision = revision;
            record.syncState = state;
        }
        save(RecordEdit::anyChange);
    });
    notifyChange(false);
}

// A record deleted here while its first push was under way is gone from the store, but the push
// gave it to the service: without a deletion of its own the next pull would bring it back.
void VoiceHistoryStore::queueDeleteOfRemovedRecord(
    const VoiceHistoryOutbox& sent, const VoiceHistoryPushResult& result)
{
    const bool stored = result.status == VoiceHistoryPushStatus::created
        || result.status == VoiceHistoryPushStatus::updated || result.status == VoiceHistoryPushStatus::unchanged;
    if (sent.kind != VoiceHistoryOutboxKind::upsert || !sent.record || !stored || !result.revision
        || *result.revision <= 0 || indexOfOutboxEntry(sent.clientID) >= 0)
        return;
    VoiceHistoryRecord acknowledged = *sent.record;
    acknowledged.cloudRevision = *result.revision;
    const QString now = timestampText(Clock::now());
    store.records.append(tombstoneOf(acknowledged, now));
    store.outbox.append(deleteEntryFor(store.records.last(), now));
}

void VoiceHistoryStore::applyPullPage(
    const QList<VoiceHistoryRemoteRecord>& items, qint64 cursor, std::optional<qint64> highWatermark, bool hasMore)
{
    queue.sync([&] {
        for (const auto& item : items) {
            const qsizetype index = indexOfRecord(item.clientID);
            const qsizetype entryIndex = indexOfOutboxEntry(item.clientID);
            if (entryIndex >= 0) {
                // A local change is waiting: keep it and the local content, and hold on to the
                // service's version so the conflict can be resolved.
                if (index >= 0) {
                    store.outbox[entryIndex].conflictSnapshot = item;
                    store.records[index].syncState = VoiceHistorySyncState::conflict;
                }
                continue;
            }
            if (index < 0) {
                store.records.append(recordFromRemote(item, std::nullopt));
                continue;
            }
            VoiceHistoryRecord& record = store.records[index];
            if (record.cloudRevision >= item.revision)
                continue;
            record = recordFromRemote(item, record.sourceKind);
        }
        store.pullCursor = cursor;
        store.pullHighWatermark = hasMore ? highWatermark : std::nullopt;
        save(RecordEdit::anyChange);
    });
    notifyChange(false);
}

void VoiceHistoryStore::resetPullCursor()
{
    queue.sync([&] {
        store.pullCursor = 0;
        store.pullHighWatermark.reset();
        save(RecordEdit::appendedOnly);
    });
    notifyChange(false);
}

void VoiceHistoryStore::addChangeObserver(std::function<void()> observer)
{
    queue.sync([&] { observers.append(std::move(observer)); });
}

void VoiceHistoryStore::addLocalChangeObserver(std::function<void()> observer)
{
    queue.sync([&] { localChangeObservers.append(std::move(observer)); });
}

void VoiceHistoryStore::notifyChange(bool local)
{
    QList<std::function<void()>> changed;
    QList<std::function<void()>> localChanged;
    queue.sync([&] {
        changed = observers;
        if (local)
            localChanged = localChangeObservers;
    });
    MainQueue::async([weakLife = std::weak_ptr(life), changed, localChanged] {
        if (const auto alive = weakLife.lock(); alive && (*alive)->onChange)
            (*alive)->onChange();
        for (const auto& observer : changed)
            observer();
        for (const auto& observer : localChanged)
            observer();
    });
}

qsizetype VoiceHistoryStore::indexOfRecord(const QString& clientID) const
{
    for (qsizetype i = 0; i < store.records.size(); ++i)
        if (store.records[i].clientID == clientID)
            return i;
    return -1;
}

qsizetype VoiceHistoryStore::indexOfOutboxEntry(const QString& clientID) const
{
    for (qsizetype i = 0; i < store.outbox.size(); ++i)
        if (store.outbox[i].clientID == clientID)
            return i;
    return -1;
}

void VoiceHistoryStore::removeOutboxEntries(const QString& clientID)
{
    store.outbox.removeIf([&](const VoiceHistoryOutbox& entry) { return entry.clientID == clientID; });
}
