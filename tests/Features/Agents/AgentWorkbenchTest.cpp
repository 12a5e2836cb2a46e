#include "Features/Agents/AgentWorkbench.h"
#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/FakeAgent.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using DesktopTools::waitUntil;

namespace
{

QString handshake(const QString& prompt)
{
    return QStringLiteral(R"(
expect {"type":"control_request","request_id":"$init","request":{"subtype":"initialize"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$init","response":{}}}
expect {"type":"user","session_id":"$sid","message":{"role":"user","content":"%1"}}
)")
        .arg(prompt);
}

QString delta(const QString& text)
{
    return QStringLiteral(
        "send {\"type\":\"stream_event\",\"session_id\":\"$sid\",\"event\":{\"type\":\"content_block_delta\","
        "\"delta\":{\"type\":\"text_delta\",\"text\":\"%1\"}}}\n")
        .arg(text);
}

QString result(const QString& text)
{
    return QStringLiteral(
        "send {\"type\":\"result\",\"subtype\":\"success\",\"session_id\":\"$sid\",\"result\":\"%1\"}\n")
        .arg(text);
}

const QString runningTool = QStringLiteral(
    "send "
    "{\"type\":\"assistant\",\"session_id\":\"$sid\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"id\":\"t1\","
    "\"name\":\"Read\",\"input\":{\"file_path\":\"a.c\"}}]}}\n");

class AgentWorkbenchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        ASSERT_TRUE(data.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setExecutable(fake.path(), AgentProviderKind::claudeCode);
        AgentPreferences::setWorkspace(workspace.path(), defaults);
    }
    void TearDown() override
    {
        workbench.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::claudeCode);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    AgentWorkbench& make()
    {
        workbench.reset();
        workbench = std::make_unique<AgentWorkbench>(
            std::make_unique<AgentTaskStore>(data.filePath("agent-tasks/index.json")), AgentWorkbench::defaultAdapter,
            catalog, AgentModelPreferences { defaults });
        return *workbench;
    }
    AgentSession& current() const { return workbench->current(); }
    const AgentTurn& lastTurn() const { return current().state().turns.last(); }
    std::optional<AgentRunStatus> savedStatus() const
    {
        const auto summaries = workbench->store().summaries();
        return summaries.isEmpty() ? std::nullopt : summaries[0].status;
    }
    // The task as it is on disk.
    std::optional<AgentTask> saved(const QUuid& id) const
    {
        QFile file(data.filePath("agent-tasks/tasks/") + id.toString(QUuid::WithoutBraces).toUpper() + ".json");
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return AgentTask::fromJson(QJsonDocument::fromJson(file.readAll()).object());
    }

    QTemporaryDir workspace;
    QTemporaryDir data;
    FakeAgent fake { QStringLiteral("claude") };
    UserDefaults defaults;
    AgentModelCatalog catalog { defaults, AgentModelCatalog::discoveryConnections(MainScheduler::shared()) };
    std::unique_ptr<AgentWorkbench> workbench;
};

} // namespace

TEST_F(AgentWorkbenchTest, FirstPromptIsSavedAndAReopenedTaskResumesItsSession)
{
    const QString edit = QStringLiteral(R"(
send {"type":"assistant","session_id":"$sid","message":{"content":[{"type":"tool_use","id":"e1","name":"Edit","input":{"file_path":"%1/src/a.c","old_string":"int a;","new_string":"int b;"}}]}}
send {"type":"user","session_id":"$sid","message":{"content":[{"type":"tool_result","tool_use_id":"e1","content":"ok"}]}}
)")
                             .arg(workspace.path());
    fake.setScript(handshake("hi") + edit + delta("Hel") + delta("lo") + result("Hello"), 1);
    fake.setScript(handshake("again") + result("Again"), 2);
    make();
    EXPECT_EQ(current().provider(), AgentProviderKind::claudeCode);
    EXPECT_EQ(current().workspace(), workspace.path());
    EXPECT_EQ(workbench->runningCount(), 0);
    QList<QUuid> observed;
    workbench->addObserver([&](AgentSession& session) { observed.append(session.id()); });

    const QUuid id = current().id();
    current().run(QStringLiteral("hi"));
    EXPECT_EQ(workbench->runningCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return savedStatus() == AgentRunStatus::completed; }));
    EXPECT_TRUE(observed.contains(id));
    workbench->store().flush();
    QFile index(data.filePath("agent-tasks/index.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_TRUE(index.readAll().contains("\"status\":\"completed\""));
    const auto task = saved(id);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->title, "hi");
    EXPECT_EQ(task->state.turns[0].assistantText, "Hello");
    ASSERT_EQ(task->state.turns[0].fileChanges.size(), 1);
    EXPECT_EQ(task->state.turns[0].fileChanges[0].path, "src/a.c");
    const QString sessionID = fake.received()[1].value("session_id").toString();
    EXPECT_EQ(task->state.sessionID, sessionID);

    make().open(id);
    ASSERT_EQ(current().id(), id);
    current().run(QStringLiteral("again"));
    ASSERT_TRUE(fake.waitForReceived(2, 2));
    EXPECT_TRUE(fake.arguments(2).join(' ').contains("--resume " + sessionID))
        << fake.arguments(2).join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return current().state().turns.size() == 2 && !current().isRunning(); }));
    EXPECT_EQ(lastTurn().assistantText, "Again");
}

TEST_F(AgentWorkbenchTest, QueuedPromptRunsAfterTheInterruptedTurn)
{
    fake.setScript(handshake("hi") + delta("wor") + QStringLiteral(R"(
expect {"type":"control_request","request_id":"$x","request":{"subtype":"interrupt"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$x"}}
send {"type":"result","subtype":"error_during_execution","is_error":true,"session_id":"$sid"}
expect {"type":"user","session_id":"$sid","message":{"role":"user","content":"next"}}
)") + result("done"));
    make();
    const QUuid id = current().id();
    current().run(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return lastTurn().assistantText == "wor" && savedStatus(); }));
    EXPECT_FALSE(workbench->remove(id)) << "a running task is not deleted";
    current().runAfterStopping(QStringLiteral("next"));
    ASSERT_TRUE(waitUntil([&] { return current().state().turns.size() == 2 && !current().isRunning(); }));
    EXPECT_EQ(current().state().turns[0].status, AgentRunStatus::canceled);
    EXPECT_FALSE(current().state().turns[0].error);
    EXPECT_EQ(lastTurn().status, AgentRunStatus::completed);
    EXPECT_EQ(lastTurn().assistantText, "done");

    EXPECT_TRUE(workbench->remove(id));
    EXPECT_NE(current().id(), id);
    EXPECT_EQ(current().workspace(), workspace.path());
    EXPECT_TRUE(workbench->store().summaries().isEmpty());
}

TEST_F(AgentWorkbenchTest, ClosingCancelsAtOnceAndShutdownSavesTheCanceledTurn)
{
    fake.setScript(handshake("hi") + runningTool, 1);
    fake.setScript(handshake("again") + runningTool, 2);
    make();
    const QUuid id = current().id();
    current().run(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return !lastTurn().tools.isEmpty(); }));
    current().closeConnection();
    EXPECT_FALSE(current().isRunning());
    EXPECT_FALSE(current().liveConnection());
    EXPECT_EQ(lastTurn().status, AgentRunStatus::canceled);
    EXPECT_EQ(lastTurn().tools[0].status, AgentRunStatus::canceled);
    EXPECT_TRUE(lastTurn().tools[0].endedAt);

    current().run(QStringLiteral("again"));
    ASSERT_TRUE(waitUntil([&] { return current().state().turns.size() == 2 && !lastTurn().tools.isEmpty(); }));
    workbench->shutdown();
    const auto task = saved(id);
    ASSERT_TRUE(task);
    ASSERT_EQ(task->state.turns.size(), 2);
    EXPECT_EQ(task->state.turns[1].status, AgentRunStatus::canceled);
    EXPECT_EQ(task->state.turns[1].tools[0].status, AgentRunStatus::canceled);
}

TEST_F(AgentWorkbenchTest, KilledToolLeavesAFailedTurnWithItsText)
{
    fake.setScript(handshake("hi") + delta("half") + "stderr segfault in worker\nkill 9\n");
    make();
    const QUuid id = current().id();
    current().run(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return savedStatus() == AgentRunStatus::failed; }));
    workbench->store().flush();
    const auto task = saved(id);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->state.turns[0].status, AgentRunStatus::failed);
    EXPECT_EQ(task->state.turns[0].assistantText, "half");
    ASSERT_TRUE(task->state.turns[0].error);
    EXPECT_TRUE(task->state.turns[0].error->contains("segfault in worker"))
        << task->state.turns[0].error->toStdString();
}

TEST_F(AgentWorkbenchTest, NewTaskKeepsTheRunningOneLiveAndStoredTasksOpen)
{
    fake.setScript(handshake("hi") + runningTool);
    make();
    AgentSession& first = current();
    const QUuid id = first.id();
    first.run(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return savedStatus() == AgentRunStatus::running; }));
    workbench->newTask();
    EXPECT_NE(current().id(), id);
    EXPECT_TRUE(first.isRunning());
    EXPECT_EQ(workbench->runningCount(), 1);
    workbench->setProvider(AgentProviderKind::pi);
    EXPECT_EQ(current().provider(), AgentProviderKind::pi);
    workbench->rename(id, QStringLiteral("  "));
    workbench->rename(id, QStringLiteral(" Renamed \n"));
    EXPECT_EQ(first.title(), "Renamed");
    EXPECT_EQ(workbench->store().summaries()[0].title, "Renamed");
    workbench->open(id);
    EXPECT_EQ(&current(), &first) << "the live session, not a copy from the store";
    workbench->setProvider(AgentProviderKind::codex);
    EXPECT_EQ(current().provider(), AgentProviderKind::claudeCode) << "not with turns";
}

TEST_F(AgentWorkbenchTest, StoredSessionIDThatIsNoPlainValueFailsTheTurnBeforeAnyLaunch)
{
    make();
    AgentTask task = AgentTask::draft(defaults);
    task.title = QStringLiteral("stored");
    AgentTurn turn(QStringLiteral("earlier"));
    turn.status = AgentRunStatus::completed;
    task.state.turns.append(turn);
    task.state.sessionID = QStringLiteral("--dangerously-skip-permissions");
    workbench->store().save(task);
    workbench->open(task.id);
    ASSERT_EQ(current().id(), task.id);
    current().run(QStringLiteral("go"));
    ASSERT_TRUE(waitUntil([&] { return !current().isRunning(); }));
    EXPECT_EQ(lastTurn().status, AgentRunStatus::failed);
    ASSERT_TRUE(lastTurn().error);
    EXPECT_TRUE(lastTurn().error->contains("--dangerously-skip-permissions"));
    EXPECT_EQ(fake.runCount(), 0);
}
