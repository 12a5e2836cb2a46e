#include "Features/Agents/AgentTaskStore.h"

#include "Features/Agents/AgentCoding.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace
{

const QString component = QStringLiteral("AgentTasks");
constexpr qint64 newerVersion = 3;

// A whole-number "version" member; none otherwise.
std::optional<qint64> versionOf(const QJsonObject& object)
{
    const QJsonValue value = object.value(QLatin1String("version"));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

std::optional<QJsonObject> readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// The whole list under key of a document with a whole-number "version"; none when any element
// does not decode.
template <typename Item> std::optional<QList<Item>> documentList(const QJsonObject& document, QLatin1String key)
{
    if (!versionOf(document) || !document.value(key).isArray())
        return std::nullopt;
    QList<Item> items;
    for (const QJsonValue& value : document.value(key).toArray()) {
        auto item = Item::fromJson(value);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

template <typename Item> void sortNewestFirst(QList<Item>& items)
{
    std::stable_sort(
        items.begin(), items.end(), [](const Item& a, const Item& b) { return a.updatedAt > b.updatedAt; });
}

QString taskPath(const QString& fileURL, const QUuid& id)
{
    return AgentTaskStore::itemsDirectoryURL(fileURL) + QLatin1Char('/') + AgentCoding::uuidText(id)
        + QStringLiteral(".json");
}

// Empty on success, otherwise the reason.
QString setMode(const QString& path, mode_t mode)
{
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

QString prepareDirectory(const QString& path, bool enforcePrivate)
{
    const bool existed = QFileInfo(path).isDir();
    if (!AppPaths::makePrivateFolder(path))
        return QStringLiteral("%1: the folder cannot be created").arg(path);
    if (enforcePrivate || !existed)
        return setMode(path, 0700);
    return QString();
}

QString writePrivate(const QString& path, const QJsonObject& document)
{
    const QString error = AtomicFile::write(path, QJsonDocument(document).toJson(QJsonDocument::Compact));
    return error.isEmpty() ? setMode(path, 0600) : error;
}

// What saves of the index and of the tasks left behind when their process died.
void removeLeftovers(const QString& fileURL)
{
    AtomicFile::removeLeftovers(fileURL);
    AtomicFile::removeLeftovers(AgentTaskStore::itemsDirectoryURL(fileURL), { QStringLiteral("*.json") });
}

// B-v{N}-backup.E, then B-v{N}-backup-2.E and so on, beside the index.
QString uniqueBackupURL(const QString& fileURL, qint64 version)
{
    const QFileInfo info(fileURL);
    const QString base = info.dir().filePath(
        info.completeBaseName() + QStringLiteral("-v") + QString::number(version) + QStringLiteral("-backup"));
    const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = base + extension;
    for (int k = 2; QFileInfo::exists(candidate); ++k)
        candidate = base + QLatin1Char('-') + QString::number(k) + extension;
    return candidate;
}

} // namespace

AgentTaskStore::AgentTaskStore(QString fileURL, std::optional<QString> legacyFileURL)
    : AgentTaskStore(std::move(fileURL), std::move(legacyFileURL), MainScheduler::shared())
{
}

AgentTaskStore::AgentTaskStore(QString fileURL, std::optional<QString> legacyFileURL, Scheduler& scheduler)
    : fileURL(fileURL)
    , legacyFileURL(!legacyFileURL && fileURL == defaultFileURL() ? std::optional(defaultLegacyFileURL())
                                                                  : std::move(legacyFileURL))
    , scheduler(scheduler)
    , queue(std::make_unique<SerialQueue>(QStringLiteral("Tolvane.agent-tasks")))
{
}

AgentTaskStore::~AgentTaskStore()
{
    pendingWrite.cancel();
}

QString AgentTaskStore::defaultFileURL()
{
    return AppPaths::applicationSupport() + QStringLiteral("/agent-tasks/index.json");
}

QString AgentTaskStore::defaultLegacyFileURL()
{
    return AppPaths::applicationSupport() + QStringLiteral("/agent-tasks-v1.json");
}

QString AgentTaskStore::itemsDirectoryURL(const QString& fileURL)
{
    const QFileInfo info(fileURL);
    if (info.fileName() == QLatin1String("index.json"))
        return info.dir().filePath(QStringLiteral("tasks"));
    if (info.suffix().isEmpty())
        return fileURL + QStringLiteral(".tasks");
    return fileURL.left(fileURL.size() - info.suffix().size()) + QStringLiteral("tasks");
}

QList<AgentTaskSummary> AgentTaskStore::summaries()
{
    loadIfNeeded();
    return entries;
}

bool AgentTaskStore::hasNewerFile()
{
    loadIfNeeded();
    return newerFile;
}

std::optional<AgentTask> AgentTaskStore::task(const QUuid& id)
{
    loadIfNeeded();
    if (std::none_of(entries.cbegin(), entries.cend(), [&](const AgentTaskSummary& entry) { return entry.id == id; }))
        return std::nullopt;
    if (const auto pending = pendingTasks.constFind(id); pending != pendingTasks.cend())
        return *pending;
    return readTask(id);
}

void AgentTaskStore::save(const AgentTask& task)
{
    loadIfNeeded();
    if (newerFile || unreadableFile) {
        if (!keepIndexAside())
            return;
        newerFile = false;
        newerFileVersion.reset();
        unreadableFile = false;
    }
    AgentTask copy = task;
    copy.updatedAt = QDateTime::currentDateTimeUtc();
    const AgentTaskSummary summary = AgentTaskSummary::of(copy);
    const auto existing = std::find_if(
        entries.begin(), entries.end(), [&](const AgentTaskSummary& entry) { return entry.id == copy.id; });
    if (existing != entries.end() && existing->status == AgentRunStatus::running) {
        *existing = summary;
    } else {
        entries.removeIf([&](const AgentTaskSummary& entry) { return entry.id == copy.id; });
        entries.prepend(summary);
    }
    pendingTasks.insert(copy.id, copy);
    removedTaskIDs.remove(copy.id);
    scheduleWrite();
}

void AgentTaskStore::rename(const QUuid& id, const QString& title)
{
    loadIfNeeded();
    if (newerFile)
        return;
    auto task = this->task(id);
    const auto entry = std::find_if(
        entries.begin(), entries.end(), [&](const AgentTaskSummary& summary) { return summary.id == id; });
    if (!task || entry == entries.end())
        return;
    entry->title = title;
    task->title = title;
    pendingTasks.insert(id, *task);
    removedTaskIDs.remove(id);
    scheduleWrite();
}

void AgentTaskStore::remove(const QUuid& id)
{
    loadIfNeeded();
    if (entries.removeIf([&](const AgentTaskSummary& entry) { return entry.id == id; }) == 0)
        return;
    pendingTasks.remove(id);
    removedTaskIDs.insert(id);
    scheduleWrite();
}

void AgentTaskStore::flush()
{
    if (!isLoaded)
        return;
    if (pendingWrite.isValid() && !pendingWrite.isCancelled()) {
        pendingWrite.cancel();
        pendingWrite = WorkItem();
        dispatchWrite();
    }
    queue->drain();
}

void AgentTaskStore::loadIfNeeded()
{
    if (isLoaded)
        return;
    isLoaded = true;
    queue->async([fileURL = fileURL] { removeLeftovers(fileURL); });
    if (QFileInfo::exists(fileURL)) {
        const auto index = readObject(fileURL);
        if (!index) {
            unreadableFile = true;
            return;
        }
        if (const auto version = versionOf(*index); version && *version >= newerVersion) {
            newerFileVersion = version;
            newerFile = true;
            return;
        }
        if (index->contains(QLatin1String("entries"))) {
            loadIndex(*index);
            return;
        }
        if (index->contains(QLatin1String("tasks"))) {
            if (auto tasks = documentList<AgentTask>(*index, QLatin1String("tasks")))
                migrate(std::move(*tasks));
            else
                unreadableFile = true;
            return;
        }
        unreadableFile = true;
        return;
    }
    if (!legacyFileURL || !QFileInfo::exists(*legacyFileURL))
        return;
    const auto legacy = readObject(*legacyFileURL);
    if (!legacy)
        return;
    if (const auto version = versionOf(*legacy); !version || *version >= newerVersion)
        return;
    if (auto tasks = documentList<AgentTask>(*legacy, QLatin1String("tasks")))
        migrate(std::move(*tasks));
}

void AgentTaskStore::loadIndex(const QJsonObject& index)
{
    auto decoded = documentList<AgentTaskSummary>(index, QLatin1String("entries"));
    if (!decoded) {
        unreadableFile = true;
        return;
    }
    entries = std::move(*decoded);
    sortNewestFirst(entries);
    bool changed = false;
    for (AgentTaskSummary& entry : entries) {
        if (entry.status != AgentRunStatus::running)
            continue;
        changed = true;
        auto task = readTask(entry.id);
        if (!task) {
            entry.status = AgentRunStatus::interrupted;
            continue;
        }
        task->markInterrupted();
        entry.status = AgentTaskSummary::of(*task).status;
        pendingTasks.insert(task->id, *task);
    }
    if (changed)
        scheduleWrite();
}

void AgentTaskStore::migrate(QList<AgentTask> tasks)
{
    sortNewestFirst(tasks);
    entries.clear();
    for (AgentTask& task : tasks) {
        task.markInterrupted();
        entries.append(AgentTaskSummary::of(task));
    }
    const Written written { entries, tasks, {} };
    queue->sync([&] { writeNow(written, fileURL); });
}

std::optional<AgentTask> AgentTaskStore::readTask(const QUuid& id)
{
    std::optional<AgentTask> task;
    queue->sync([&] {
        const auto object = readObject(taskPath(fileURL, id));
        if (object)
            task = AgentTask::fromJson(*object);
    });
    // A file holding another task is not this one: loading it would make that task appear twice,
    // and saving it back would overwrite it.
    if (task && task->id != id)
        return std::nullopt;
    return task;
}

bool AgentTaskStore::keepIndexAside()
{
    bool kept = false;
    queue->sync([&] {
        if (!QFileInfo::exists(fileURL)) {
            kept = true;
            return;
        }
        if (newerFile) {
            const QString backup = uniqueBackupURL(fileURL, newerFileVersion.value_or(newerVersion));
            QString error = QFile::copy(fileURL, backup) ? setMode(backup, 0600)
                                                         : QStringLiteral("%1: the copy failed").arg(backup);
            if (!error.isEmpty()) {
                Log::error(component, QStringLiteral("Unable to archive newer tasks: %1").arg(error));
                return;
            }
            kept = true;
            return;
        }
        const QString aside = AtomicFile::moveAside(fileURL);
        if (aside.isEmpty()) {
            Log::error(component,
                QStringLiteral("Unable to keep the unreadable task index %1; tasks are not saved").arg(fileURL));
            return;
        }
        Log::info(component, QStringLiteral("Kept the unreadable task index as %1").arg(aside));
        kept = true;
    });
    return kept;
}

void AgentTaskStore::scheduleWrite()
{
    if (pendingWrite.isValid() && !pendingWrite.isCancelled())
        return;
    std::weak_ptr<char> alive = lifetime;
    pendingWrite = scheduler.after(writeDelay, [this, alive] {
        if (alive.expired())
            return;
        pendingWrite = WorkItem();
        dispatchWrite();
    });
}

void AgentTaskStore::dispatchWrite()
{
    Written written { entries, pendingTasks.values(), removedTaskIDs.values() };
    pendingTasks.clear();
    removedTaskIDs.clear();
    // The tasks share their lists with the ones this thread goes on changing, and Qt checks whether a
    // list is shared without ordering that check after another thread's last look at it: the copies
    // come back here to be let go of, after the queue is done with them.
    queue->async([written = std::move(written), fileURL = fileURL]() mutable {
        writeNow(written, fileURL);
        MainQueue::async([done = std::move(written)] {});
    });
}

void AgentTaskStore::writeNow(const Written& written, const QString& fileURL)
{
    const auto fail
        = [](const QString& error) { Log::error(component, QStringLiteral("Unable to save tasks: %1").arg(error)); };
    const QFileInfo index(fileURL);
    QString error = prepareDirectory(index.absolutePath(), index.dir().dirName() == QLatin1String("agent-tasks"));
    if (error.isEmpty())
        error = prepareDirectory(itemsDirectoryURL(fileURL), true);
    if (!error.isEmpty())
        return fail(error);
    for (const AgentTask& task : written.tasks)
        if (error = writePrivate(taskPath(fileURL, task.id), task.toJson()); !error.isEmpty())
            return fail(error);
    QJsonArray entries;
    for (const AgentTaskSummary& entry : written.entries)
        entries.append(entry.toJson());
    if (error = writePrivate(fileURL, QJsonObject { { "version", 1 }, { "entries", entries } }); !error.isEmpty())
        return fail(error);
    for (const QUuid& id : written.removed) {
        const QString path = taskPath(fileURL, id);
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return fail(QStringLiteral("%1: the file cannot be removed").arg(path));
    }
}
