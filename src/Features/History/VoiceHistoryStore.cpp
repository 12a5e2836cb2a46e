#include "Features/History/VoiceHistoryStore.h"

#include "Features/History/VoiceHistoryCoding.h"
#include "Features/History/VoiceHistoryFileReader.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Clock.h"
#include "Platform/FileContents.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringMatcher>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

namespace
{

const QString logComponent = QStringLiteral("VoiceHistory");
const QString fileName = QStringLiteral("voice-history-v1.json");
// Far beyond any recording, and still a whole number of milliseconds in 64 bits.
constexpr double durationLimitMs = 1.0e15;
// Ten years: a longer wait from the service is taken as this.
constexpr double retryLimitSeconds = 10.0 * 365 * 24 * 3600;
// After a failed save the next try waits this long, so a lasting fault does not keep the disk busy.
constexpr std::chrono::seconds retryDelay { 5 };
// How long one step of a page search holds the store's queue before the work queued behind it runs.
constexpr std::chrono::milliseconds searchStep { 4 };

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
    queue.async([this] {
        load();
        loaded = true;
        // Whoever shows the history while it loads hears when there is one to show.
        if (!store.records.isEmpty() || !store.outbox.isEmpty())
            notifyChange(false);
    });
    // Made while nothing else waits for the queue, rather than in the middle of a first merge, a
    // deletion or the first look at the list. The room to grow spares the first records added (a
    // dictation, a pulled page) moving the whole list to a larger place while readers wait.
    queue.async([this] {
        indexOfRecord(QString());
        liveOrder();
        store.records.reserve(store.records.size() + std::max<qsizetype>(1024, store.records.size() / 4));
    });
    saver = std::thread([this] { runSaver(); });
}

VoiceHistoryStore::~VoiceHistoryStore()
{
    {
        const std::lock_guard lock(saverMutex);
        saverStopping = true;
    }
    saverWake.notify_all();
    saver.join();
    flush();
}

void VoiceHistoryStore::load()
{
    AtomicFile::removeLeftovers(fileLocation);
    if (!QFileInfo::exists(fileLocation))
        return;
    std::optional<VoiceHistoryFileReader::Document> decoded;
    // The file's bytes are given back behind the reader as it goes: a long history then costs the
    // records made of it, not the whole file besides them. They are read, not mapped, so that no
    // other program shortening the file meanwhile can fault the reading.
    auto contents = FileContents::read(fileLocation);
    if (contents)
        decoded = VoiceHistoryFileReader::readDocument(
            contents->bytes(), [&](qsizetype offset) { contents->releaseBefore(offset); });
    if (decoded) {
        store = std::move(decoded->store);
        // The records' list is left as it grew: the room at its end was never touched and costs no
        // memory, while squeezing it would copy the whole list, for a moment twice over.
        // The records' text stays in the file, not in memory: the first save after a dictation copies
        // it from there and adds the new record, instead of encoding the whole history.
        if (decoded->recordsText) {
            const qsizetype begin = decoded->recordsText->data() - contents->bytes().data();
            loadedLayout = FileLayout { begin, begin + decoded->recordsText->size(), contents->bytes().size() };
            fileRecordCount = store.records.size();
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

void VoiceHistoryStore::changed(bool editedRecords)
{
    dirty = true;
    if (editedRecords)
        fileRecordCount = -1;
    {
        const std::lock_guard lock(saverMutex);
        if (!saveDue)
            saveDue = std::chrono::steady_clock::now() + saveDelay;
    }
    saverWake.notify_all();
}

void VoiceHistoryStore::runSaver()
{
    std::unique_lock lock(saverMutex);
    while (!saverStopping) {
        if (!saveDue) {
            saverWake.wait(lock);
            continue;
        }
        if (saverWake.wait_until(lock, *saveDue) != std::cv_status::timeout && saveDue
            && std::chrono::steady_clock::now() < *saveDue)
            continue;
        if (saverStopping || !saveDue)
            continue;
        saveDue.reset();
        lock.unlock();
        bool written = false;
        {
            const std::lock_guard write(writeMutex);
            written = saveLocked(false);
        }
        lock.lock();
        // A failed save is tried again later, so a passing fault (a full disk, a missing folder)
        // does not keep a dictation off the disk until the next one.
        if (!written && !saveDue)
            saveDue = std::chrono::steady_clock::now() + retryDelay;
    }
}

void VoiceHistoryStore::flush()
{
    const std::lock_guard write(writeMutex);
    saveLocked(false);
}

bool VoiceHistoryStore::saveLocked(bool force)
{
    SaveJob job;
    queue.sync([&] { job = makeJob(force); });
    if (!job.needed)
        return true;
    if (job.error.isEmpty())
        encodeAndLetGo(job);
    QString reason = job.error;
    WriteResult result = reason.isEmpty() ? writeJob(job, reason) : WriteResult::failed;
    if (result == WriteResult::needsWholeFile) {
        // The file is not as last written (changed or removed behind the store's back): write it whole.
        queue.sync([&] {
            fileRecordCount = -1;
            job = makeJob(true);
        });
        if (job.error.isEmpty())
            encodeAndLetGo(job);
        reason = job.error;
        result = reason.isEmpty() ? writeJob(job, reason) : WriteResult::failed;
    }
    if (result == WriteResult::written) {
        lastFailure.clear();
        return true;
    }
    queue.sync([&] {
        fileRecordCount = -1;
        dirty = true;
    });
    // The same fault on every retry is told once.
    if (reason != lastFailure)
        Log::error(logComponent, QStringLiteral("Unable to save local history: %1").arg(reason));
    lastFailure = reason;
    return false;
}

VoiceHistoryStore::SaveJob VoiceHistoryStore::makeJob(bool force)
{
    absorbIncoming();
    SaveJob job;
    if (!dirty && !force)
        return job;
    job.needed = true;
    job.loadedLayout = std::exchange(loadedLayout, std::nullopt);
    if (!AppPaths::makePrivateFolder(QFileInfo(fileLocation).absolutePath())) {
        job.error = QStringLiteral("The folder of the history file cannot be created.");
        return job;
    }
    if (unreadableFileInPlace && !moveUnreadableFileAside()) {
        job.error = QStringLiteral("An unreadable history file is in the way and cannot be moved aside.");
        return job;
    }
    // Each dictation adds a record at the end and changes no other, so the records before it are
    // copied from the file as it is and only the new ones are encoded.
    job.appendOnly = fileRecordCount >= 0 && fileRecordCount <= store.records.size();
    // Encoding is left to the thread that writes: the queue only takes the state to save, which for
    // the whole list is a shared copy, so a reader or a merge never waits for a long history's encoding.
    job.state.records = store.records.mid(job.appendOnly ? fileRecordCount : 0);
    job.state.outbox = store.outbox;
    job.state.pullCursor = store.pullCursor;
    job.state.pullHighWatermark = store.pullHighWatermark;
    // Taken back by saveLocked when the write fails.
    fileRecordCount = store.records.size();
    dirty = false;
    return job;
}

void VoiceHistoryStore::encodeJob(SaveJob& job)
{
    const QList<VoiceHistoryRecord>& records = job.state.records;
    job.records.reserve(records.size() * 384);
    appendElements(job.records, records);
    const Frame frame = frameOf(job.state);
    job.before = frame.beforeRecords().toByteArray();
    job.after = frame.afterRecords().toByteArray();
}

void VoiceHistoryStore::encodeAndLetGo(SaveJob& job)
{
    encodeJob(job);
    // Let go of the shared lists at once: while they are shared, the store's next change copies
    // them. They are let go on the queue: a list the queue finds no longer shared is changed in
    // place there, and the encoding's reads of it must be over by then, which Qt's count of a
    // list's owners, read without ordering, does not promise.
    queue.sync([&] { job.state = PersistedStore(); });
}

VoiceHistoryStore::WriteResult VoiceHistoryStore::writeJob(const SaveJob& job, QString& reason)
{
    if (job.loadedLayout)
        fileLayout = job.loadedLayout;
    QList<QByteArrayView> parts { job.before };
    QFile previous(fileLocation);
    qsizetype keptSize = 0;
    if (job.appendOnly) {
        if (!fileLayout || !previous.open(QIODevice::ReadOnly) || previous.size() != fileLayout->size)
            return WriteResult::needsWholeFile;
        keptSize = fileLayout->recordsEnd - fileLayout->recordsBegin;
        if (keptSize > 0) {
            // Mapped, the kept records cost the page cache, not the heap.
            const uchar* mapped = previous.map(fileLayout->recordsBegin, keptSize);
            if (!mapped)
                return WriteResult::needsWholeFile;
            parts << QByteArrayView(reinterpret_cast<const char*>(mapped), keptSize);
            if (!job.records.isEmpty()) {
                parts << QByteArrayView(",");
                ++keptSize;
            }
        }
    }
    parts << job.records << job.after;
    reason = AtomicFile::write(fileLocation, parts);
    if (!reason.isEmpty())
        return WriteResult::failed;
    const qsizetype recordsSize = keptSize + job.records.size();
    fileLayout = FileLayout { job.before.size(), job.before.size() + recordsSize,
        job.before.size() + recordsSize + job.after.size() };
    return WriteResult::written;
}

std::pair<VoiceHistoryRecord, VoiceHistoryOutbox> VoiceHistoryStore::newRecord(const QString& trimmed,
    const std::optional<QString>& language, double duration, const std::optional<QString>& sourceAppBundleID,
    const std::optional<QString>& sourceAppName, VoiceHistoryRecordKind sourceKind) const
{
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
    return { std::move(record), std::move(entry) };
}

void VoiceHistoryStore::appendRecord(VoiceHistoryRecord record, VoiceHistoryOutbox entry)
{
    if (recordIndex && !recordIndex->contains(record.clientID))
        recordIndex->insert(record.clientID, store.records.size());
    if (outboxIndex && !outboxIndex->contains(entry.clientID))
        outboxIndex->insert(entry.clientID, store.outbox.size());
    store.records.append(std::move(record));
    store.outbox.append(std::move(entry));
}

void VoiceHistoryStore::absorbIncoming() const
{
    auto* self = const_cast<VoiceHistoryStore*>(this);
    QList<std::pair<VoiceHistoryRecord, VoiceHistoryOutbox>> taken;
    {
        const std::lock_guard lock(self->incomingMutex);
        taken.swap(self->incoming);
    }
    if (taken.isEmpty())
        return;
    for (auto& [record, entry] : taken)
        self->appendRecord(std::move(record), std::move(entry));
    self->changed(false);
}

void VoiceHistoryStore::record(const QString& text, const std::optional<QString>& language, double duration,
    const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    auto made = newRecord(trimmed, language, duration, sourceAppBundleID, sourceAppName,
        VoiceHistoryRecordKind::voiceInput);
    {
        const std::lock_guard lock(incomingMutex);
        incoming.append(std::move(made));
    }
    // Taken in by the queue as soon as it is free (after the load, while the file is read); the
    // save is scheduled from there.
    queue.async([this] { absorbIncoming(); });
    notifyChange(true);
}

bool VoiceHistoryStore::recordPersistently(const QString& text, const std::optional<QString>& language, double duration,
    const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName,
    VoiceHistoryRecordKind sourceKind)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    auto made = newRecord(trimmed, language, duration, sourceAppBundleID, sourceAppName, sourceKind);
    const QString clientID = made.first.clientID;
    bool stored = false;
    {
        const std::lock_guard write(writeMutex);
        queue.sync([&] {
            absorbIncoming();
            appendRecord(std::move(made.first), std::move(made.second));
            changed(false);
        });
        stored = saveLocked(true);
        if (!stored) {
            // The record is taken back; whatever else changed stays and is written by the next save.
            queue.sync([&] {
                const qsizetype index = indexOfRecord(clientID);
                if (index >= 0) {
                    store.records.removeAt(index);
                    removeOutboxEntries(clientID);
                    forgetIndexes();
                }
            });
        }
    }
    if (stored)
        notifyChange(true);
    return stored;
}

const std::shared_ptr<const std::vector<qsizetype>>& VoiceHistoryStore::liveOrder() const
{
    const QList<VoiceHistoryRecord>& stored = store.records;
    if (listingOrder && listedRecords == stored.size())
        return listingOrder;
    // Newest first; of records made at the same moment, the one stored first.
    const auto before = [&](qsizetype a, qsizetype b) {
        if (stored[a].recordedAt != stored[b].recordedAt)
            return stored[a].recordedAt > stored[b].recordedAt;
        return a < b;
    };
    if (listingOrder && listedRecords < stored.size()) {
        // Only records were added since (dictations, pulled pages): each finds its place by a binary
        // search, and the list is copied once around them, instead of sorting the history again.
        std::vector<qsizetype> added;
        for (qsizetype i = listedRecords; i < stored.size(); ++i) {
            if (!stored[i].isDeleted)
                added.push_back(i);
        }
        std::sort(added.begin(), added.end(), before);
        const std::vector<qsizetype>& previous = *listingOrder;
        auto merged = std::make_shared<std::vector<qsizetype>>();
        merged->reserve(previous.size() + added.size());
        auto from = previous.cbegin();
        for (const qsizetype position : added) {
            const auto at = std::upper_bound(from, previous.cend(), position, before);
            merged->insert(merged->end(), from, at);
            merged->push_back(position);
            from = at;
        }
        merged->insert(merged->end(), from, previous.cend());
        listingOrder = std::move(merged);
        listedRecords = stored.size();
        return listingOrder;
    }
    auto order = std::make_shared<std::vector<qsizetype>>();
    order->reserve(size_t(stored.size()));
    for (qsizetype i = stored.size() - 1; i >= 0; --i) {
        if (!stored[i].isDeleted)
            order->push_back(i);
    }
    const auto newer = [&](qsizetype a, qsizetype b) { return stored[a].recordedAt > stored[b].recordedAt; };
    if (std::adjacent_find(order->cbegin(), order->cend(), [&](qsizetype a, qsizetype b) { return !newer(a, b); })
        != order->cend()) {
        std::reverse(order->begin(), order->end());
        std::stable_sort(order->begin(), order->end(), newer);
    }
    listingOrder = std::move(order);
    listedRecords = stored.size();
    return listingOrder;
}

namespace
{

// Whether a text holds the query, ignoring case as QStringMatcher does (one character folded at a
// time). Folding every character of a long history was most of a search's time: here only the
// places that start with a character whose folded form begins the query are compared whole.
class CaseInsensitiveMatcher
{
public:
    explicit CaseInsensitiveMatcher(const QString& query)
        : query(query)
        , fallback(query, Qt::CaseInsensitive)
    {
        if (query.isEmpty() || query.front().isSurrogate())
            return;
        const char16_t folded = query.front().toCaseFolded().unicode();
        qsizetype found = 0;
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (QChar::isSurrogate(c) || QChar::toCaseFolded(c) != folded)
                continue;
            if (found == qsizetype(starters.size()))
                return;
            starters[size_t(found++)] = char16_t(c);
        }
        if (found == 0)
            return;
        for (qsizetype i = found; i < qsizetype(starters.size()); ++i)
            starters[size_t(i)] = starters[0];
        fast = true;
    }

    bool matches(const QString& text) const
    {
        if (!fast)
            return fallback.indexIn(text) >= 0;
        const qsizetype length = query.size();
        const QChar* data = text.constData();
        const qsizetype last = text.size() - length;
        for (qsizetype i = 0; i <= last; ++i) {
            const char16_t c = data[i].unicode();
            if (c != starters[0] && c != starters[1] && c != starters[2] && c != starters[3])
                continue;
            if (QStringView(data + i, length).compare(query, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

private:
    QString query;
    QStringMatcher fallback;
    // The characters that fold to the query's first one folded; unused places repeat the first.
    std::array<char16_t, 4> starters {};
    bool fast = false;
};

} // namespace

// A search of the list for one page, in as many steps as it takes. The records merged while it runs
// do not start it again: records added are checked as they come, records whose text changed in
// place are checked again at the end, and only a change of the list's order starts it over.
struct VoiceHistoryStore::PageSearch {
    PageSearch(const QString& query, bool oldestFirst, qsizetype first, qsizetype count)
        : matcher(query)
        , matchAll(query.isEmpty())
        , oldestFirst(oldestFirst)
        , first(std::max<qsizetype>(first, 0))
        , count(std::max<qsizetype>(count, 0))
    {
    }

    // The order holds every record before recordCount that is not deleted.
    void restart(std::shared_ptr<const std::vector<qsizetype>> newOrder, quint64 newLayout, qsizetype recordCount)
    {
        order = std::move(newOrder);
        layout = newLayout;
        next = 0;
        checkedRecords = recordCount;
        matches.clear();
        added.clear();
        edited.clear();
    }

    bool holds(const VoiceHistoryRecord& record) const
    {
        return !record.isDeleted && (matchAll || matcher.matches(record.text));
    }

    // Checks the records added since the last step, then goes on through the order until its end
    // (true) or, checked every few hundred records, until the deadline or a cancellation (false).
    bool scan(const QList<VoiceHistoryRecord>& records, std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        for (; checkedRecords < records.size(); ++checkedRecords) {
            if (holds(records[checkedRecords]))
                added.push_back(checkedRecords);
        }
        // The order holds exactly the records that are not deleted: all of them match.
        if (matchAll)
            return true;
        const qsizetype size = qsizetype(order->size());
        while (next < size) {
            const qsizetype stop = std::min(size, next + 256);
            for (; next < stop; ++next) {
                const qsizetype position = (*order)[size_t(next)];
                if (holds(records[position]))
                    matches.push_back(position);
            }
            if (deadline && (std::chrono::steady_clock::now() >= *deadline || (cancelled && cancelled->load())))
                return next >= size;
        }
        return true;
    }

    // The page from the matches, newest first as the list is, with the records as they are now. A
    // page asked for beyond the last match becomes the last page when lastPageInstead.
    RecordPage finish(const QList<VoiceHistoryRecord>& records, bool lastPageInstead)
    {
        const auto before = [&](qsizetype a, qsizetype b) {
            if (records[a].recordedAt != records[b].recordedAt)
                return records[a].recordedAt > records[b].recordedAt;
            return a < b;
        };
        std::vector<qsizetype> late = std::move(added);
        // Every record of the order matches when all do: no edit changes that.
        if (!edited.empty() && !matchAll) {
            const QSet<qsizetype> changed(edited.cbegin(), edited.cend());
            const auto wasEdited = [&](qsizetype position) { return changed.contains(position); };
            std::erase_if(matches, wasEdited);
            std::erase_if(late, wasEdited);
            for (const qsizetype position : changed) {
                if (position < records.size() && holds(records[position]))
                    late.push_back(position);
            }
        }
        const std::vector<qsizetype>& scanned = matchAll ? *order : matches;
        std::vector<qsizetype> merged;
        if (!late.empty()) {
            std::sort(late.begin(), late.end(), before);
            merged.reserve(scanned.size() + late.size());
            std::merge(scanned.cbegin(), scanned.cend(), late.cbegin(), late.cend(), std::back_inserter(merged), before);
        }
        const std::vector<qsizetype>& all = late.empty() ? scanned : merged;

        RecordPage page;
        page.total = qsizetype(all.size());
        page.first = first;
        if (lastPageInstead && first >= page.total && count > 0)
            page.first = page.total == 0 ? 0 : (page.total - 1) / count * count;
        for (qsizetype n = page.first; n < std::min(page.total, page.first + count); ++n)
            page.records.append(records[all[size_t(oldestFirst ? page.total - 1 - n : n)]]);
        return page;
    }

    CaseInsensitiveMatcher matcher;
    bool matchAll = false;
    bool oldestFirst = false;
    qsizetype first = 0;
    qsizetype count = 0;
    std::shared_ptr<const std::vector<qsizetype>> order;
    quint64 layout = 0;
    // How far through the order the search has come, and how many records from the front of the
    // list it has seen (the order's and those added since).
    qsizetype next = 0;
    qsizetype checkedRecords = 0;
    // Positions of the matches: in the order, in its sequence, and among the records added.
    std::vector<qsizetype> matches;
    std::vector<qsizetype> added;
    // Positions whose text changed in place since the search started, filled in by the store.
    std::vector<qsizetype> edited;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::function<void(RecordPage)> onPage;
};

VoiceHistoryStore::RecordPage VoiceHistoryStore::recordPage(
    const QString& query, bool oldestFirst, qsizetype first, qsizetype count) const
{
    PageSearch search(query, oldestFirst, first, count);
    RecordPage page;
    queue.sync([&] {
        const quint64 seenChanges = changeCounter.load();
        absorbIncoming();
        search.restart(liveOrder(), recordLayout, store.records.size());
        search.scan(store.records, std::nullopt);
        page = search.finish(store.records, false);
        page.changeCount = seenChanges;
    });
    return page;
}

void VoiceHistoryStore::PageRequest::cancel() const
{
    cancelled->store(true);
}

bool VoiceHistoryStore::PageRequest::isCancelled() const
{
    return cancelled->load();
}

VoiceHistoryStore::PageRequest VoiceHistoryStore::requestRecordPage(const QString& query, bool oldestFirst,
    qsizetype first, qsizetype count, std::function<void(RecordPage)> onPage) const
{
    PageRequest request;
    auto search = std::make_shared<PageSearch>(query, oldestFirst, first, count);
    search->cancelled = request.cancelled;
    search->onPage = std::move(onPage);
    queue.async([this, search] { continueSearch(search); });
    return request;
}

void VoiceHistoryStore::continueSearch(const std::shared_ptr<PageSearch>& search) const
{
    // A search that a newer one replaced before its turn costs nothing.
    if (search->cancelled->load()) {
        forgetSearch(search);
        return;
    }
    // Read before the changes are taken in: every change counted here is in the page.
    const quint64 seenChanges = changeCounter.load();
    absorbIncoming();
    // Records taken out, or moved in the order, since the last step: the positions the search
    // holds no longer stand for the same records.
    if (!search->order || search->layout != recordLayout) {
        if (!search->order)
            searches.push_back(search);
        search->restart(liveOrder(), recordLayout, store.records.size());
    }
    if (!search->scan(store.records, std::chrono::steady_clock::now() + searchStep)) {
        // The rest waits behind what was queued meanwhile: a merge's next slice, a reader, a save.
        queue.async([this, search] { continueSearch(search); });
        return;
    }
    forgetSearch(search);
    auto page = std::make_shared<RecordPage>(search->finish(store.records, true));
    page->changeCount = seenChanges;
    MainQueue::async([search, page] {
        // Checked here too, on the thread that cancels: a page already on its way is still dropped.
        if (!search->cancelled->load() && search->onPage)
            search->onPage(std::move(*page));
    });
}

void VoiceHistoryStore::forgetSearch(const std::shared_ptr<PageSearch>& search) const
{
    std::erase_if(searches, [&](const std::weak_ptr<PageSearch>& held) {
        const auto running = held.lock();
        return !running || running == search;
    });
}

void VoiceHistoryStore::textEdited(qsizetype position)
{
    for (const std::weak_ptr<PageSearch>& held : searches) {
        if (const auto running = held.lock())
            running->edited.push_back(position);
    }
}

std::optional<VoiceHistoryRecord> VoiceHistoryStore::findRecord(const QString& clientID) const
{
    std::optional<VoiceHistoryRecord> found;
    queue.sync([&] {
        absorbIncoming();
        if (const qsizetype index = indexOfRecord(clientID); index >= 0)
            found = store.records[index];
    });
    return found;
}

QList<VoiceHistoryRecord> VoiceHistoryStore::records(bool includeDeleted) const
{
    QList<VoiceHistoryRecord> result;
    queue.sync([&] {
        absorbIncoming();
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
    // The records' own fields are copied on the queue; their texts are counted once per text and
    // the counts kept, so a change costs the records it touched, not the whole history again.
    QList<VoiceHistoryUsageRecord> result;
    std::vector<std::pair<qsizetype, qsizetype>> uncounted; // (record position, result position)
    QList<QString> uncountedTexts;
    queue.sync([&] {
        absorbIncoming();
        textCounts.resize(size_t(store.records.size()));
        result.reserve(store.records.size());
        for (qsizetype i = 0; i < store.records.size(); ++i) {
            const VoiceHistoryRecord& record = store.records[i];
            if (record.isDeleted) {
                textCounts[size_t(i)] = TextCounts();
                continue;
            }
            VoiceHistoryUsageRecord usage(record.recordedAt, record.durationMs, QString(), record.sourceKind,
                record.sourceAppBundleID, record.sourceAppName);
            const TextCounts& counts = textCounts[size_t(i)];
            if (counts.text.constData() == record.text.constData() && counts.text.size() == record.text.size()
                && !counts.text.isNull()) {
                usage.characterCount = counts.characterCount;
                usage.cjkCharacterCount = counts.cjkCharacterCount;
                usage.wordCount = counts.wordCount;
            } else {
                uncounted.emplace_back(i, result.size());
                uncountedTexts.append(record.text);
            }
            result.append(std::move(usage));
        }
    });
    if (uncounted.empty())
        return result;
    // Counting is the slow part: it runs on the caller's thread, off the store's queue.
    std::vector<TextCounts> counted;
    counted.reserve(uncounted.size());
    for (qsizetype n = 0; n < uncountedTexts.size(); ++n) {
        const VoiceHistoryUsageRecord usage(QString(), std::nullopt, uncountedTexts[n], std::nullopt, std::nullopt,
            std::nullopt);
        VoiceHistoryUsageRecord& target = result[uncounted[size_t(n)].second];
        target.characterCount = usage.characterCount;
        target.cjkCharacterCount = usage.cjkCharacterCount;
        target.wordCount = usage.wordCount;
        counted.push_back({ uncountedTexts[n], usage.characterCount, usage.cjkCharacterCount, usage.wordCount });
    }
    queue.sync([&] {
        for (size_t n = 0; n < counted.size(); ++n) {
            const qsizetype at = uncounted[n].first;
            // Kept only while the record there still holds the very text that was counted.
            if (at < store.records.size() && store.records[at].text.constData() == counted[n].text.constData()
                && size_t(at) < textCounts.size())
                textCounts[size_t(at)] = std::move(counted[n]);
        }
    });
    return result;
}

VoiceHistoryStoreSnapshot VoiceHistoryStore::snapshot() const
{
    VoiceHistoryStoreSnapshot result;
    queue.sync([&] {
        absorbIncoming();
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
        absorbIncoming();
        const qsizetype index = indexOfRecord(clientID);
        if (index < 0)
            return;
        VoiceHistoryRecord& record = store.records[index];
        if (record.cloudRevision == 0) {
            store.records.removeAt(index);
            removeOutboxEntries(clientID);
            forgetIndexes();
            changed(true);
            return;
        }
        const QString now = timestampText(Clock::now());
        record = tombstoneOf(record, now);
        removeOutboxEntries(clientID);
        forgetIndexes();
        store.outbox.append(deleteEntryFor(record, now));
        changed(true);
    });
    notifyChange(true);
}

void VoiceHistoryStore::markBatchAttempted(
    const QList<VoiceHistoryOutbox>& entries, const std::optional<QString>& error, std::optional<double> retryAfter)
{
    if (entries.isEmpty())
        return;
    queue.sync([&] {
        absorbIncoming();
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
        changed(false);
    });
    notifyChange(false);
}

void VoiceHistoryStore::applyPush(
    const QList<VoiceHistoryPushResult>& results, const QList<VoiceHistoryOutbox>& sentOperations)
{
    queue.sync([&] {
        absorbIncoming();
        QHash<QString, const VoiceHistoryOutbox*> sent;
        for (const auto& operation : sentOperations)
            if (!sent.contains(operation.clientID))
                sent.insert(operation.clientID, &operation);
        // Settled entries are removed together at the end: removing each at once would shift the
        // positions the index holds.
        QSet<QString> settled;
        const auto entryFor = [&](const QString& clientID) {
            return settled.contains(clientID) ? -1 : indexOfOutboxEntry(clientID);
        };
        bool edited = false;
        for (const auto& result : results) {
            const auto operation = sent.constFind(result.clientID);
            if (operation == sent.cend())
                continue;
            const qsizetype index = indexOfRecord(result.clientID);
            if (index < 0) {
                if (entryFor(result.clientID) < 0)
                    queueDeleteOfRemovedRecord(**operation, result);
                continue;
            }
            edited = true;
            VoiceHistoryRecord& record = store.records[index];
            const qsizetype entryIndex = entryFor(result.clientID);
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
                    settled.insert(result.clientID);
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
        if (!settled.isEmpty()) {
            store.outbox.removeIf([&](const VoiceHistoryOutbox& entry) { return settled.contains(entry.clientID); });
            outboxIndex.reset();
        }
        changed(edited);
    });
    notifyChange(false);
}

QSet<QString> VoiceHistoryStore::conflictedChanges() const
{
    QSet<QString> conflicted;
    queue.sync([&] {
        absorbIncoming();
        for (const VoiceHistoryOutbox& entry : store.outbox)
            if (const qsizetype index = indexOfRecord(entry.clientID);
                index >= 0 && store.records[index].syncState == VoiceHistorySyncState::conflict)
                conflicted.insert(entry.clientID);
    });
    return conflicted;
}

// A record deleted here while its first push was under way is gone from the store, but the push
// gave it to the service: without a deletion of its own the next pull would bring it back.
void VoiceHistoryStore::queueDeleteOfRemovedRecord(
    const VoiceHistoryOutbox& sent, const VoiceHistoryPushResult& result)
{
    const bool stored = result.status == VoiceHistoryPushStatus::created
        || result.status == VoiceHistoryPushStatus::updated || result.status == VoiceHistoryPushStatus::unchanged;
    if (sent.kind != VoiceHistoryOutboxKind::upsert || !sent.record || !stored || !result.revision
        || *result.revision <= 0)
        return;
    VoiceHistoryRecord acknowledged = *sent.record;
    acknowledged.cloudRevision = *result.revision;
    const QString now = timestampText(Clock::now());
    VoiceHistoryRecord tombstone = tombstoneOf(acknowledged, now);
    VoiceHistoryOutbox entry = deleteEntryFor(tombstone, now);
    appendRecord(std::move(tombstone), std::move(entry));
}

void VoiceHistoryStore::applyPullPage(
    const QList<VoiceHistoryRemoteRecord>& items, qint64 cursor, std::optional<qint64> highWatermark, bool hasMore)
{
    // A slice takes about a millisecond, so a reader (a pane, a file transcription) never waits
    // long behind a large page; a crash between slices leaves the cursor where it was and the next
    // pull brings the rest again, which merges to the same result.
    constexpr qsizetype sliceSize = 512;
    qsizetype from = 0;
    do {
        const qsizetype to = std::min(items.size(), from + sliceSize);
        queue.sync([&] {
            absorbIncoming();
            bool edited = false;
            for (qsizetype i = from; i < to; ++i) {
                const VoiceHistoryRemoteRecord& item = items[i];
                const qsizetype index = indexOfRecord(item.clientID);
                const qsizetype entryIndex = indexOfOutboxEntry(item.clientID);
                if (entryIndex >= 0) {
                    // A local change is waiting: keep it and the local content, and hold on to the
                    // service's version so the conflict can be resolved.
                    if (index >= 0) {
                        store.outbox[entryIndex].conflictSnapshot = item;
                        store.records[index].syncState = VoiceHistorySyncState::conflict;
                        edited = true;
                    }
                    continue;
                }
                if (index < 0) {
                    if (recordIndex)
                        recordIndex->insert(item.clientID, store.records.size());
                    store.records.append(recordFromRemote(item, std::nullopt));
                    continue;
                }
                VoiceHistoryRecord& record = store.records[index];
                if (record.cloudRevision >= item.revision)
                    continue;
                VoiceHistoryRecord replacement = recordFromRemote(item, record.sourceKind);
                // The list is in order of recordedAt, without tombstones.
                if (replacement.recordedAt != record.recordedAt || replacement.isDeleted != record.isDeleted)
                    forgetOrder();
                else if (replacement.text != record.text)
                    textEdited(index);
                record = std::move(replacement);
                edited = true;
            }
            if (to == items.size()) {
                store.pullCursor = cursor;
                store.pullHighWatermark = hasMore ? highWatermark : std::nullopt;
            }
            changed(edited);
        });
        from = to;
    } while (from < items.size());
    notifyChange(false);
}

void VoiceHistoryStore::resetPullCursor()
{
    queue.sync([&] {
        absorbIncoming();
        store.pullCursor = 0;
        store.pullHighWatermark.reset();
        changed(false);
    });
    notifyChange(false);
}

void VoiceHistoryStore::addChangeObserver(std::function<void()> observer)
{
    const std::lock_guard lock(observerMutex);
    observers.append(std::move(observer));
}

void VoiceHistoryStore::addLocalChangeObserver(std::function<void()> observer)
{
    const std::lock_guard lock(observerMutex);
    localChangeObservers.append(std::move(observer));
}

void VoiceHistoryStore::notifyChange(bool local)
{
    // Counted before the observers hear of it, so a page found from now on shows the change.
    ++changeCounter;
    QList<std::function<void()>> changed;
    QList<std::function<void()>> localChanged;
    {
        const std::lock_guard lock(observerMutex);
        changed = observers;
        if (local)
            localChanged = localChangeObservers;
    }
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
    if (!recordIndex) {
        recordIndex.emplace();
        // Room to grow: rehashing a long history's index would hold up the merge or dictation that
        // crossed the line.
        recordIndex->reserve(store.records.size() * 2);
        for (qsizetype i = 0; i < store.records.size(); ++i)
            if (!recordIndex->contains(store.records[i].clientID))
                recordIndex->insert(store.records[i].clientID, i);
    }
    return recordIndex->value(clientID, -1);
}

qsizetype VoiceHistoryStore::indexOfOutboxEntry(const QString& clientID)
{
    if (!outboxIndex) {
        outboxIndex.emplace();
        outboxIndex->reserve(store.outbox.size());
        for (qsizetype i = 0; i < store.outbox.size(); ++i)
            if (!outboxIndex->contains(store.outbox[i].clientID))
                outboxIndex->insert(store.outbox[i].clientID, i);
    }
    return outboxIndex->value(clientID, -1);
}

void VoiceHistoryStore::forgetOrder()
{
    listingOrder.reset();
    ++recordLayout;
}

void VoiceHistoryStore::forgetIndexes()
{
    forgetOrder();
    recordIndex.reset();
    outboxIndex.reset();
}

void VoiceHistoryStore::removeOutboxEntries(const QString& clientID)
{
    store.outbox.removeIf([&](const VoiceHistoryOutbox& entry) { return entry.clientID == clientID; });
}
