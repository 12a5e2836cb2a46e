#pragma once

#include "Features/Agents/AgentTask.h"
#include "Features/Agents/AgentTaskSummary.h"
#include "Platform/WorkItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class Scheduler;
class SerialQueue;

// Every agent task on disk: an index with one summary per task, so the task list never reads a
// conversation, plus one file per task. Loads at first use, writes in the background one second
// after the first unsaved change (later changes ride along), marks turns that were running at the
// last quit as interrupted, migrates the single file of earlier versions without touching it, and
// keeps a copy of an index it cannot use (newer or unreadable) before replacing it. Main thread only.
class AgentTaskStore
{
public:
    static constexpr double writeDelay = 1.0;

    // With the index at the default path and no legacy path, the legacy file is the default one.
    explicit AgentTaskStore(QString fileURL, std::optional<QString> legacyFileURL = std::nullopt);
    AgentTaskStore(QString fileURL, std::optional<QString> legacyFileURL, Scheduler& scheduler);
    ~AgentTaskStore();
    AgentTaskStore(const AgentTaskStore&) = delete;
    AgentTaskStore& operator=(const AgentTaskStore&) = delete;

    // <application support>/agent-tasks/index.json and <application support>/agent-tasks-v1.json.
    static QString defaultFileURL();
    static QString defaultLegacyFileURL();
    // "tasks" beside an index named index.json; otherwise the index path with the extension "tasks".
    static QString itemsDirectoryURL(const QString& fileURL);

    // Newest first.
    QList<AgentTaskSummary> summaries();
    // The index was written by a newer version; nothing was loaded from it.
    bool hasNewerFile();
    // None when no entry has the id, or its file cannot be read or holds another task.
    std::optional<AgentTask> task(const QUuid& id);
    void save(const AgentTask& task);
    // The title is already trimmed and not empty.
    void rename(const QUuid& id, const QString& title);
    void remove(const QUuid& id);
    // Writes what is pending and returns once every write is on disk.
    void flush();

private:
    struct Written {
        QList<AgentTaskSummary> entries;
        QList<AgentTask> tasks;
        QList<QUuid> removed;
    };

    void loadIfNeeded();
    void loadIndex(const QJsonObject& index);
    void migrate(QList<AgentTask> tasks);
    std::optional<AgentTask> readTask(const QUuid& id);
    // Keeps a copy of an index this store may not overwrite as it is; false when that failed.
    bool keepIndexAside();
    void scheduleWrite();
    void dispatchWrite();
    static void writeNow(const Written& written, const QString& fileURL);

    bool newerFile = false;
    std::optional<qint64> newerFileVersion;
    // An index that could not be read or decoded is on disk.
    bool unreadableFile = false;
    QList<AgentTaskSummary> entries;
    QHash<QUuid, AgentTask> pendingTasks;
    QSet<QUuid> removedTaskIDs;
    bool isLoaded = false;
    WorkItem pendingWrite;
    const QString fileURL;
    const std::optional<QString> legacyFileURL;
    Scheduler& scheduler;
    std::unique_ptr<SerialQueue> queue;
    std::shared_ptr<char> lifetime = std::make_shared<char>();
};
