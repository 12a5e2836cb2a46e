#include "Features/Chat/ChatHistory.h"

#include "Features/History/VoiceHistoryCoding.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/DocumentCoding.h"
#include "Platform/JsonFile.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace
{

const QString logComponent = QStringLiteral("ChatHistory");

bool isFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

template <typename Item> std::optional<QList<Item>> decodeList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QList<Item> items;
    items.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto item = Item::fromJson(element);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

std::optional<QList<ChatRecordSummary>> decodeIndex(const QJsonObject& object)
{
    qint64 version = 0;
    if (!VoiceHistoryCoding::readInteger(object, QLatin1String("version"), version))
        return std::nullopt;
    return decodeList<ChatRecordSummary>(object.value(QLatin1String("entries")));
}

std::optional<QList<ChatRecord>> decodeLegacy(const QJsonObject& object)
{
    return decodeList<ChatRecord>(object.value(QLatin1String("records")));
}

QString conversationURL(const QString& fileURL, const QUuid& id)
{
    return ChatHistory::itemsDirectoryURL(fileURL) + QLatin1Char('/') + DocumentCoding::uuidText(id)
        + QStringLiteral(".json");
}

// What saves of the index, its copies aside and the conversations left behind when their process died.
void removeLeftovers(const QString& fileURL)
{
    const QFileInfo index(fileURL);
    const QString extension = index.suffix().isEmpty() ? QString() : QLatin1Char('.') + index.suffix();
    AtomicFile::removeLeftovers(fileURL);
    AtomicFile::removeLeftovers(
        index.absolutePath(), { index.completeBaseName() + QStringLiteral("-v*-backup*") + extension });
    AtomicFile::removeLeftovers(ChatHistory::itemsDirectoryURL(fileURL), { QStringLiteral("*.json") });
}

// A folder the store makes is private; a folder someone chose for the index keeps its permissions.
bool prepareDirectory(const QString& path, bool enforcePrivate)
{
    if (enforcePrivate || !isFile(path))
        return AppPaths::makePrivateFolder(path);
    return QFileInfo(path).isDir();
}

} // namespace

ChatHistory::ChatHistory(QString fileURL, std::optional<QString> legacyFileURL)
    : fileURL(std::move(fileURL))
    , legacyFileURL(std::move(legacyFileURL))
    , life(std::make_shared<ChatHistory*>(this))
    , queue(QStringLiteral("Tolvane.chat-history"))
{
    if (!this->legacyFileURL && this->fileURL == defaultFileURL())
        this->legacyFileURL = defaultLegacyFileURL();
}

ChatHistory::~ChatHistory() = default;

QString ChatHistory::defaultFileURL()
{
    return AppPaths::applicationSupport() + QStringLiteral("/chat-history/index.json");
}

QString ChatHistory::defaultLegacyFileURL()
{
    return AppPaths::applicationSupport() + QStringLiteral("/chat-history-v1.json");
}

QString ChatHistory::itemsDirectoryURL(const QString& indexURL)
{
    const QFileInfo info(indexURL);
    if (info.fileName() == QLatin1String("index.json"))
        return info.path() + QStringLiteral("/conversations");
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? indexURL : indexURL.chopped(suffix.size() + 1);
    return base + QStringLiteral(".conversations");
}

QList<ChatRecordSummary> ChatHistory::summaries()
{
    loadIfNeeded();
    return entries;
}

void ChatHistory::save(const ChatRecord& record)
{
    loadIfNeeded();
    if (!keepIndexAside())
        return;
    entries.removeIf([&](const ChatRecordSummary& entry) { return entry.id == record.id; });
    entries.prepend(ChatRecordSummary::of(record));
    const qint64 saveSequence = ++sequence;
    pendingRecords.insert(record.id, { saveSequence, record });

    queue.async([location = fileURL, snapshot = entries, record, saveSequence,
                    weak = std::weak_ptr<ChatHistory*>(life)] {
        writeNow(location, snapshot, { record }, {});
        MainQueue::async([weak, id = record.id, saveSequence] {
            const auto alive = weak.lock();
            if (!alive)
                return;
            auto& pending = (*alive)->pendingRecords;
            const auto it = pending.constFind(id);
            if (it != pending.cend() && it->sequence == saveSequence)
                pending.erase(it);
        });
    });
}

std::optional<ChatRecord> ChatHistory::record(const QUuid& id)
{
    loadIfNeeded();
    if (std::none_of(entries.cbegin(), entries.cend(), [&](const auto& entry) { return entry.id == id; }))
        return std::nullopt;
    if (const auto pending = pendingRecords.constFind(id); pending != pendingRecords.cend())
        return pending->record;
    std::optional<ChatRecord> result;
    queue.sync([&] { result = readRecord(fileURL, id); });
    return result;
}

void ChatHistory::remove(const QUuid& requested)
{
    loadIfNeeded();
    const QUuid id = requested;
    if (std::none_of(entries.cbegin(), entries.cend(), [&](const auto& entry) { return entry.id == id; }))
        return;
    if (onWillRemove)
        onWillRemove(id);
    entries.removeIf([&](const ChatRecordSummary& entry) { return entry.id == id; });
    pendingRecords.remove(id);
    queue.async([location = fileURL, snapshot = entries, id] { writeNow(location, snapshot, {}, { id }); });
}

void ChatHistory::clear()
{
    loadIfNeeded();
    if (entries.isEmpty())
        return;
    if (onWillRemove)
        onWillRemove(std::nullopt);
    // Only the files of conversations this index listed go: an archived index of a newer version
    // names files in the same folder, and they must survive.
    QSet<QUuid> removed;
    for (const ChatRecordSummary& entry : std::as_const(entries))
        removed.insert(entry.id);
    for (auto it = pendingRecords.cbegin(); it != pendingRecords.cend(); ++it)
        removed.insert(it.key());
    entries.clear();
    pendingRecords.clear();
    queue.async([location = fileURL, removed] { writeNow(location, {}, {}, removed); });
}

void ChatHistory::flush()
{
    if (!isLoaded)
        return;
    queue.drain();
    pendingRecords.clear();
}

void ChatHistory::loadIfNeeded()
{
    if (isLoaded)
        return;
    isLoaded = true;
    queue.async([fileURL = fileURL] { removeLeftovers(fileURL); });
    const JsonFile::Read index = JsonFile::read(fileURL);
    if (index.outcome == JsonFile::Outcome::parsed) {
        loadIndex(index.document);
        return;
    }
    if (index.outcome == JsonFile::Outcome::unreadable) {
        unreadableIndex = true;
        return;
    }
    if (!legacyFileURL)
        return;
    // A legacy file that cannot be used is left as it is; the next run tries again.
    const JsonFile::Read legacy = JsonFile::read(*legacyFileURL);
    if (legacy.outcome != JsonFile::Outcome::parsed)
        return;
    if (const auto found = version(legacy.document); found && *found >= 2)
        return;
    if (const auto records = decodeLegacy(legacy.document.object()))
        migrate(*records);
}

void ChatHistory::loadIndex(const QJsonDocument& document)
{
    const QJsonObject object = document.object();
    if (const auto found = version(document); found && *found >= 2) {
        newerFile = true;
        newerFileVersion = found;
        return;
    }
    if (document.isObject() && object.contains(QLatin1String("entries"))) {
        if (auto decoded = decodeIndex(object)) {
            entries = std::move(*decoded);
            return;
        }
    } else if (document.isObject() && object.contains(QLatin1String("records"))) {
        if (const auto records = decodeLegacy(object)) {
            migrate(*records);
            return;
        }
    }
    unreadableIndex = true;
}

void ChatHistory::migrate(const QList<ChatRecord>& records)
{
    entries.clear();
    entries.reserve(records.size());
    for (const ChatRecord& record : records)
        entries.append(ChatRecordSummary::of(record));
    queue.sync([&] { writeNow(fileURL, entries, records, {}); });
}

bool ChatHistory::keepIndexAside()
{
    if (newerFile) {
        bool archived = false;
        queue.sync([&] { archived = archiveNewerFile(fileURL, newerFileVersion.value_or(2)); });
        if (!archived)
            return false;
        newerFile = false;
        newerFileVersion.reset();
    }
    if (unreadableIndex) {
        bool movedAside = false;
        queue.sync([&] {
            if (!isFile(fileURL)) {
                movedAside = true;
                return;
            }
            const QString aside = AtomicFile::moveAside(fileURL);
            movedAside = !aside.isEmpty();
            if (movedAside)
                Log::error(logComponent,
                    QStringLiteral("Unable to read conversations; kept the index as %1")
                        .arg(QFileInfo(aside).fileName()));
            else
                Log::error(logComponent,
                    QStringLiteral("Unable to read conversations, and the index could not be moved aside; "
                                   "nothing is saved over it"));
        });
        if (!movedAside)
            return false;
        unreadableIndex = false;
    }
    return true;
}

bool ChatHistory::archiveNewerFile(const QString& fileURL, qint64 version)
{
    if (!isFile(fileURL))
        return true;
    const auto bytes = JsonFile::readBytes(fileURL);
    const QString reason = bytes ? AtomicFile::write(uniqueBackupURL(fileURL, version), *bytes)
                                 : QStringLiteral("The index cannot be read.");
    if (reason.isEmpty())
        return true;
    Log::error(logComponent, QStringLiteral("Unable to archive newer conversations: %1").arg(reason));
    return false;
}

void ChatHistory::writeNow(const QString& fileURL, const QList<ChatRecordSummary>& entries,
    const QList<ChatRecord>& records, const QSet<QUuid>& removed)
{
    const auto fail = [](const QString& reason) {
        Log::error(logComponent, QStringLiteral("Unable to save conversations: %1").arg(reason));
    };
    const QString folder = QFileInfo(fileURL).absolutePath();
    const QString items = itemsDirectoryURL(fileURL);
    if (!prepareDirectory(folder, QFileInfo(folder).fileName() == QLatin1String("chat-history"))
        || !prepareDirectory(items, true))
        return fail(QStringLiteral("The history folder cannot be created."));

    // A conversation's file is written before the index that lists it.
    for (const ChatRecord& record : records) {
        QByteArray bytes;
        record.appendJson(bytes);
        if (const QString reason = AtomicFile::write(conversationURL(fileURL, record.id), bytes); !reason.isEmpty())
            return fail(reason);
    }

    QByteArray index;
    // Summaries are small; one step of growth saves copying a long index repeatedly.
    index.reserve(32 + entries.size() * 128);
    index += "{\"version\":1,\"entries\":[";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            index += ',';
        entries[i].appendJson(index);
    }
    index += "]}";
    if (const QString reason = AtomicFile::write(fileURL, index); !reason.isEmpty())
        return fail(reason);

    // ...and a removed conversation's file goes only after the index stopped listing it.
    for (const QUuid& id : removed) {
        QFile file(conversationURL(fileURL, id));
        if (isFile(file.fileName()) && !file.remove())
            return fail(file.errorString());
    }
}

std::optional<ChatRecord> ChatHistory::readRecord(const QString& fileURL, const QUuid& id)
{
    const JsonFile::Read read = JsonFile::read(conversationURL(fileURL, id));
    if (read.outcome != JsonFile::Outcome::parsed || !read.document.isObject())
        return std::nullopt;
    auto record = ChatRecord::fromJson(read.document.object());
    // A file copied or renamed into place may hold another conversation: it is never adopted.
    if (!record || record->id != id)
        return std::nullopt;
    return record;
}

QString ChatHistory::uniqueBackupURL(const QString& fileURL, qint64 version)
{
    const QFileInfo info(fileURL);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size() + 1);
    for (qint64 k = 1;; ++k) {
        QString name = stem + QStringLiteral("-v") + QString::number(version) + QStringLiteral("-backup");
        if (k > 1)
            name += QLatin1Char('-') + QString::number(k);
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
        const QString candidate = info.path() + QLatin1Char('/') + name;
        if (!isFile(candidate))
            return candidate;
    }
}

std::optional<qint64> ChatHistory::version(const QJsonDocument& document)
{
    qint64 found = 0;
    if (!document.isObject() || !VoiceHistoryCoding::readInteger(document.object(), QLatin1String("version"), found))
        return std::nullopt;
    return found;
}
