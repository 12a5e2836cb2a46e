#include "Features/Agents/AgentTaskStore.h"
#include "Fakes/ManualScheduler.h"
#include "Platform/Log.h"
#include "Support/InterruptedSaves.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

AgentTask makeTask(const QString& title, std::optional<AgentRunStatus> status = std::nullopt,
    QDateTime updatedAt = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC))
{
    AgentTask task;
    task.id = QUuid::createUuid();
    task.title = title;
    task.provider = AgentProviderKind::codex;
    task.workspace = QStringLiteral("/home/u/project one");
    task.permission = AgentPermissionMode::workspaceWrite;
    task.updatedAt = updatedAt;
    if (status) {
        AgentTurn turn(QStringLiteral("hi"));
        turn.status = *status;
        turn.assistantText = QStringLiteral("answer");
        task.state.turns.append(turn);
    }
    return task;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void writeJson(const QString& path, const QJsonObject& object)
{
    writeFile(path, QJsonDocument(object).toJson());
}

int mode(const QString& path)
{
    return int(QFileInfo(path).permissions()
        & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
            | QFileDevice::ExeOther));
}
const int privateFolder = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
const int privateFile = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

class AgentTaskStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        Log::setSink([this](Log::Level, const QString& line) { log.append(line); });
    }
    void TearDown() override { Log::setSink(nullptr); }

    QString index() const { return root.filePath(QStringLiteral("data/agent-tasks/index.json")); }
    QString taskFile(const QUuid& id) const
    {
        return root.filePath(QStringLiteral("data/agent-tasks/tasks/")) + id.toString(QUuid::WithoutBraces).toUpper()
            + QStringLiteral(".json");
    }
    std::unique_ptr<AgentTaskStore> open(std::optional<QString> legacy = std::nullopt)
    {
        return std::make_unique<AgentTaskStore>(index(), legacy, scheduler);
    }
    QStringList titles(AgentTaskStore& store)
    {
        QStringList list;
        for (const AgentTaskSummary& summary : store.summaries())
            list.append(summary.title);
        return list;
    }

    QTemporaryDir root;
    ManualScheduler scheduler;
    QStringList log;
};

} // namespace

TEST_F(AgentTaskStoreTest, OpeningRemovesWhatSavesOfEndedProcessesLeftBehind)
{
    InterruptedSaves saves;
    saves.leaveBeside(index());
    saves.leaveBeside(taskFile(QUuid::createUuid()));

    auto store = open();
    EXPECT_TRUE(store->summaries().isEmpty());
    store->flush();
    EXPECT_EQ(saves.mistakes(), QStringList());
}

TEST_F(AgentTaskStoreTest, SavesWithinASecondShareOnePrivateWrite)
{
    auto store = open();
    const AgentTask first = makeTask(QStringLiteral("first"), AgentRunStatus::completed);
    const AgentTask second = makeTask(QStringLiteral("second"));
    store->save(first);
    scheduler.advance(0.5);
    store->save(second);
    store->save(first);
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("data"))));
    EXPECT_EQ(scheduler.pendingCount(), 1);

    scheduler.advance(0.5);
    store->flush();
    EXPECT_EQ(mode(root.filePath(QStringLiteral("data/agent-tasks"))), privateFolder);
    EXPECT_EQ(mode(root.filePath(QStringLiteral("data/agent-tasks/tasks"))), privateFolder);
    EXPECT_EQ(mode(index()), privateFile);
    EXPECT_EQ(mode(taskFile(first.id)), privateFile);
    const QJsonObject written = readJson(index());
    EXPECT_EQ(written.value("version"), 1);
    const QJsonArray entries = written.value("entries").toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toObject().value("title"), "first") << "a saved task moves first";
    EXPECT_EQ(entries[0].toObject().value("status"), "completed");
    EXPECT_FALSE(entries[1].toObject().contains("status")) << "no turns, no status";

    const auto reread = AgentTask::fromJson(readJson(taskFile(first.id)));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->state, first.state);
    EXPECT_EQ(reread->workspace, first.workspace);
    EXPECT_EQ(readJson(taskFile(first.id)).value("workspace"), "file:///home/u/project%20one");

    auto reopened = open();
    EXPECT_EQ(titles(*reopened), QStringList({ "first", "second" }));
    EXPECT_EQ(reopened->task(second.id)->title, "second");
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(AgentTaskStoreTest, RunningEntryKeepsItsPlaceAndDeletesRemoveFiles)
{
    auto store = open();
    AgentTask running = makeTask(QStringLiteral("running"), AgentRunStatus::running);
    const AgentTask other = makeTask(QStringLiteral("other"), AgentRunStatus::completed);
    store->save(running);
    store->save(other);
    running.title = QStringLiteral("running 2");
    store->save(running);
    EXPECT_EQ(titles(*store), QStringList({ "other", "running 2" }));
    store->flush();
    ASSERT_TRUE(QFileInfo::exists(taskFile(other.id)));

    store->remove(other.id);
    const AgentTask unwritten = makeTask(QStringLiteral("unwritten"));
    store->save(unwritten);
    store->remove(unwritten.id);
    store->rename(running.id, QStringLiteral("renamed"));
    store->flush();
    EXPECT_FALSE(QFileInfo::exists(taskFile(other.id)));
    EXPECT_FALSE(QFileInfo::exists(taskFile(unwritten.id)));
    EXPECT_EQ(titles(*open()), QStringList({ "renamed" }));
    EXPECT_EQ(AgentTask::fromJson(readJson(taskFile(running.id)))->title, "renamed");
}

TEST_F(AgentTaskStoreTest, RunningTurnFoundAtLoadReadsInterrupted)
{
    AgentTask task = makeTask(QStringLiteral("t"), AgentRunStatus::running);
    AgentToolCall tool;
    tool.id = QStringLiteral("t1");
    tool.status = AgentRunStatus::running;
    tool.startedAt = task.updatedAt.addSecs(-5);
    task.state.turns.last().tools.append(tool);
    const AgentTask missing = makeTask(QStringLiteral("missing"), AgentRunStatus::running);
    writeJson(taskFile(task.id), task.toJson());
    writeJson(index(),
        { { "version", 1 },
            { "entries",
                QJsonArray { AgentTaskSummary::of(task).toJson(), AgentTaskSummary::of(missing).toJson() } } });

    auto store = open();
    const auto summaries = store->summaries();
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries[0].status, AgentRunStatus::interrupted);
    EXPECT_EQ(summaries[1].status, AgentRunStatus::interrupted) << "a missing task file";
    const auto loaded = store->task(task.id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->state.turns.last().status, AgentRunStatus::interrupted);
    EXPECT_EQ(loaded->state.turns.last().tools[0].status, AgentRunStatus::interrupted);
    EXPECT_EQ(loaded->state.turns.last().tools[0].endedAt, task.updatedAt);
    EXPECT_FALSE(store->task(missing.id));

    scheduler.advance(1.0);
    store->flush();
    EXPECT_EQ(readJson(index()).value("entries").toArray()[0].toObject().value("status"), "interrupted");
    EXPECT_EQ(AgentTask::fromJson(readJson(taskFile(task.id)))->state.turns.last().status, AgentRunStatus::interrupted);
}

TEST_F(AgentTaskStoreTest, NewerIndexIsCopiedBeforeItIsFirstReplaced)
{
    for (const bool nameTaken : { false, true }) {
        SCOPED_TRACE(nameTaken);
        QDir(root.filePath(QStringLiteral("data"))).removeRecursively();
        const QByteArray newer = R"({"version":3,"entries":[],"future":true})";
        writeFile(index(), newer);
        const QString backup = root.filePath(QStringLiteral("data/agent-tasks/index-v3-backup.json"));
        if (nameTaken)
            writeFile(backup, "taken");
        auto store = open();
        EXPECT_TRUE(store->summaries().isEmpty());
        EXPECT_TRUE(store->hasNewerFile());

        store->save(makeTask(QStringLiteral("new")));
        const QString copy
            = nameTaken ? root.filePath(QStringLiteral("data/agent-tasks/index-v3-backup-2.json")) : backup;
        EXPECT_EQ(readAll(copy), newer);
        EXPECT_EQ(mode(copy), privateFile);
        EXPECT_FALSE(store->hasNewerFile());
        store->flush();
        EXPECT_EQ(readJson(index()).value("version"), 1);
        EXPECT_EQ(titles(*open()), QStringList({ "new" }));
    }
}

TEST_F(AgentTaskStoreTest, CorruptIndexAndForeignTaskFileAreKeptAndNotLoaded)
{
    writeFile(index(), "{\"version\":1,\"entries\":[");
    auto store = open();
    EXPECT_TRUE(store->summaries().isEmpty());
    EXPECT_FALSE(store->hasNewerFile());
    store->save(makeTask(QStringLiteral("new")));
    store->flush();
    const QStringList aside = QDir(root.filePath(QStringLiteral("data/agent-tasks")))
                                  .entryList({ QStringLiteral("index.json.unreadable-*") });
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("data/agent-tasks/")) + aside[0]), "{\"version\":1,\"entries\":[");
    EXPECT_TRUE(log.join('\n').contains(aside[0])) << "the log says where";

    // An index naming a task whose file holds another task.
    const AgentTask named = makeTask(QStringLiteral("named"), AgentRunStatus::completed);
    const AgentTask foreign = makeTask(QStringLiteral("foreign"), AgentRunStatus::completed);
    writeJson(index(), { { "version", 1 }, { "entries", QJsonArray { AgentTaskSummary::of(named).toJson() } } });
    writeJson(taskFile(named.id), foreign.toJson());
    const QByteArray misplaced = readAll(taskFile(named.id));
    store = open();
    EXPECT_EQ(store->summaries().size(), 1);
    EXPECT_FALSE(store->task(named.id));
    store->rename(named.id, QStringLiteral("renamed"));
    store->save(makeTask(QStringLiteral("other")));
    store->flush();
    EXPECT_EQ(readAll(taskFile(named.id)), misplaced);
    EXPECT_FALSE(QFileInfo::exists(taskFile(foreign.id)));
}

TEST_F(AgentTaskStoreTest, LegacyFileIsMigratedAndNeverChanged)
{
    const QString legacy = root.filePath(QStringLiteral("data/agent-tasks-v1.json"));
    const AgentTask older = makeTask(
        QStringLiteral("older"), AgentRunStatus::completed, QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC));
    const AgentTask newer = makeTask(QStringLiteral("newer"), AgentRunStatus::running);
    writeJson(legacy, { { "version", 1 }, { "tasks", QJsonArray { older.toJson(), newer.toJson() } } });
    const QByteArray legacyBytes = readAll(legacy);

    auto store = open(legacy);
    EXPECT_EQ(titles(*store), QStringList({ "newer", "older" }));
    EXPECT_EQ(store->summaries()[0].status, AgentRunStatus::interrupted);
    EXPECT_TRUE(QFileInfo::exists(index())) << "written at once";
    EXPECT_EQ(AgentTask::fromJson(readJson(taskFile(older.id)))->title, "older");
    store->save(makeTask(QStringLiteral("third")));
    store->flush();
    EXPECT_EQ(readAll(legacy), legacyBytes);
    EXPECT_EQ(titles(*open(legacy)), QStringList({ "third", "newer", "older" }));
}

TEST(AgentTask, TitleFromTheFirstLine)
{
    const QString fortyOne = QString(41, QLatin1Char('x'));
    const QString forty = QString(40, QLatin1Char('y'));
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const struct {
        QString prompt, title;
    } cases[] = {
        { " \t fix   the\tbug  \nsecond line", "fix the bug" },
        { "\n\r\n\u2028first", "first" },
        { "   \nnext", "" },
        { "", "" },
        { fortyOne, QString(39, QLatin1Char('x')) + QChar(0x2026) },
        { forty, forty },
        { family.repeated(41), family.repeated(39) + QChar(0x2026) },
    };
    for (const auto& test : cases)
        EXPECT_EQ(AgentTask::titleFrom(test.prompt), test.title) << test.prompt.toStdString();
}
