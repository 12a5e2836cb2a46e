#include "Features/Agents/AgentSession.h"
#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/ClaudeCodeAdapter.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/FakeAgent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using DesktopTools::waitUntil;

namespace
{

// A tool without a persistent protocol: one process per prompt, here the fake agent.
class OneShotAdapter final : public ClaudeCodeAdapter
{
public:
    explicit OneShotAdapter(QString program)
        : program(std::move(program))
    {
    }

    std::optional<AgentSessionTransport> sessionTransport() const override { return std::nullopt; }
    Result<AgentCommand, AgentAdapterError> command(const QString& prompt, const QString& workspace,
        AgentPermissionMode, const std::optional<QString>&) const override
    {
        return AgentCommand { program, { prompt }, workspace, {} };
    }

private:
    QString program;
};

class AgentSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
    }
    void TearDown() override
    {
        session.reset();
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    AgentSession& open(AgentProviderKind provider, AgentSession::AdapterFactory makeAdapter = {})
    {
        AgentTask task;
        task.id = QUuid::createUuid();
        task.provider = provider;
        task.workspace = workspace.path();
        task.permission = AgentPermissionMode::askEachTime;
        task.updatedAt = QDateTime::currentDateTimeUtc();
        task.state.modelID = model;
        if (!makeAdapter)
            makeAdapter = [this](AgentProviderKind) { return std::make_unique<OneShotAdapter>(fake.path()); };
        session = std::make_unique<AgentSession>(
            task, makeAdapter, AgentConnection::mainFactory(), AgentModelPreferences { defaults }, catalog, true);
        session->onChange = [this] { ++changes; };
        return *session;
    }
    const AgentTurn& lastTurn() const { return session->state().turns.last(); }
    bool waitForEnd() const
    {
        return waitUntil([&] { return !session->state().turns.isEmpty() && !session->isRunning(); });
    }

    QTemporaryDir workspace;
    FakeAgent fake { QStringLiteral("claude") };
    UserDefaults defaults;
    AgentModelCatalog catalog { defaults, AgentModelCatalog::discoveryConnections(MainScheduler::shared()) };
    std::optional<QString> model;
    std::unique_ptr<AgentSession> session;
    int changes = 0;
};

} // namespace

TEST_F(AgentSessionTest, OneShotTurnEndsByTheExitStatus)
{
    struct Case {
        QString script;
        AgentRunStatus status;
        std::optional<qint32> exitCode;
        QString answer;
        std::optional<QString> error;
    };
    const QString delta = QStringLiteral("send "
                                         "{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\","
                                         "\"delta\":{\"type\":\"text_delta\",\"text\":\"%1\"}}}\n");
    const QList<Case> cases {
        { delta.arg("partial") + "exit 2\n", AgentRunStatus::failed, 2, "partial",
            "The agent did not complete successfully." },
        { delta.arg("Z.ai Bui") + "exit 0\n", AgentRunStatus::completed, std::nullopt, "Z.ai Bui", std::nullopt },
        { "exit 0\n", AgentRunStatus::completed, std::nullopt, "", "Agent completed without a response." },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.script.toStdString());
        fake.setScript(test.script);
        AgentSession& oneShot = open(AgentProviderKind::claudeCode);
        EXPECT_EQ(oneShot.permission(), AgentPermissionMode::readOnly);
        oneShot.run(QStringLiteral(" \n"));
        EXPECT_TRUE(oneShot.state().turns.isEmpty()) << "a blank prompt starts nothing";
        oneShot.run(QStringLiteral("  fix it  "));
        EXPECT_TRUE(oneShot.isRunning());
        EXPECT_EQ(lastTurn().prompt, "  fix it  ");
        EXPECT_EQ(oneShot.title(), "fix it");
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(lastTurn().status, test.status);
        EXPECT_EQ(lastTurn().exitCode, test.exitCode);
        EXPECT_EQ(lastTurn().assistantText, test.answer) << "the held-back line reaches the answer";
        EXPECT_EQ(lastTurn().error, test.error);
        EXPECT_EQ(lastTurn().notices.size(), test.error ? 1 : 0);
        EXPECT_FALSE(lastTurn().transport);
    }
}

TEST_F(AgentSessionTest, ClosingDuringAOneShotTurnCancelsItOnce)
{
    fake.setScript(
        QStringLiteral("send {\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"delta\":"
                       "{\"type\":\"text_delta\",\"text\":\"working\"}}}\nsleep 60000\n"));
    AgentSession& oneShot = open(AgentProviderKind::claudeCode);
    oneShot.run(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return lastTurn().assistantText == "working"; }));
    const qint64 pid = fake.pid();
    oneShot.closeConnection();
    EXPECT_FALSE(oneShot.isRunning());
    EXPECT_EQ(lastTurn().status, AgentRunStatus::canceled);
    ASSERT_TRUE(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; })) << "the process is ended";
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(oneShot.state().turns.size(), 1);
    EXPECT_EQ(lastTurn().status, AgentRunStatus::canceled) << "the later end report is ignored";
    EXPECT_FALSE(lastTurn().error);
    EXPECT_TRUE(lastTurn().notices.isEmpty());
}

TEST_F(AgentSessionTest, QueuedPromptRunsAfterTheInterruptedTurn)
{
    fake.setScript(QStringLiteral("sleep 60000\n"), 1);
    fake.setScript(QStringLiteral("exit 0\n"), 2);
    AgentSession& oneShot = open(AgentProviderKind::claudeCode);
    oneShot.run(QStringLiteral("first"));
    oneShot.run(QStringLiteral("ignored"));
    EXPECT_EQ(oneShot.state().turns.size(), 1) << "a second prompt while running is ignored";
    // The fake counts its runs as they start.
    ASSERT_TRUE(waitUntil([&] { return fake.runCount() == 1; }));
    oneShot.runAfterStopping(QStringLiteral("  next "));
    EXPECT_EQ(lastTurn().status, AgentRunStatus::canceled);
    EXPECT_EQ(oneShot.state().turns.size(), 1) << "the queued prompt starts in a later pass";
    ASSERT_TRUE(waitUntil([&] { return oneShot.state().turns.size() == 2; }));
    EXPECT_EQ(lastTurn().prompt, "next");
    ASSERT_TRUE(waitForEnd());

    fake.setScript(QStringLiteral("sleep 60000\n"), 3);
    fake.setScript(QStringLiteral("sleep 60000\n"), 4);
    oneShot.run(QStringLiteral("third"));
    ASSERT_TRUE(waitUntil([&] { return fake.runCount() == 3; }));
    oneShot.stop();
    EXPECT_EQ(lastTurn().status, AgentRunStatus::canceled);

    oneShot.retryLast();
    EXPECT_EQ(oneShot.state().turns.size(), 3);
    EXPECT_EQ(lastTurn().prompt, "third");
    EXPECT_TRUE(oneShot.isRunning());
    oneShot.stop();
}

TEST_F(AgentSessionTest, ChangesOfOnePassAreReportedOnce)
{
    AgentSession& idle = open(AgentProviderKind::codex);
    for (int i = 0; i < 10; ++i)
        idle.configure(i % 2 ? AgentProviderKind::pi : AgentProviderKind::codex, workspace.path());
    EXPECT_EQ(changes, 0) << "reported after the current work";
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(changes, 1);
}

TEST_F(AgentSessionTest, ModelAndEffortChoicesAreChecked)
{
    AgentSession& pi = open(AgentProviderKind::pi);
    const struct {
        QString id;
        bool accepted;
    } models[] = { { "gpt", false }, { "/gpt", false }, { "openai/", false }, { "openai/gpt/5", true } };
    for (const auto& choice : models) {
        std::optional<bool> result;
        pi.setModel(choice.id, [&](bool accepted) { result = accepted; });
        EXPECT_EQ(result, choice.accepted) << choice.id.toStdString();
        EXPECT_EQ(pi.modelSelectionError(),
            choice.accepted ? std::nullopt : std::optional<QString>("Pi model must use provider/model-id."));
    }
    EXPECT_EQ(pi.state().modelID, "openai/gpt/5");
    EXPECT_EQ(AgentModelPreferences { defaults }.selection(AgentProviderKind::pi), "openai/gpt/5");

    // The offered levels come from the cached model list.
    model = QStringLiteral("m");
    const AgentModelDirectory directory(
        { AgentModelOption { "m", "M", "", "", AgentReasoningOptions { { "low" }, "low" } } }, std::nullopt);
    defaults.setData(AgentModelCatalog::cacheKey,
        QJsonDocument(
            QJsonObject { { AgentModelCatalog::key(AgentProviderKind::codex, workspace.path()), directory.toJson() } })
            .toJson());
    AgentModelCatalog cached(defaults, {});
    AgentTask task;
    task.id = QUuid::createUuid();
    task.provider = AgentProviderKind::codex;
    task.workspace = workspace.path();
    task.state.modelID = model;
    AgentSession codex(
        task, [](AgentProviderKind) { return std::make_unique<ClaudeCodeAdapter>(); }, AgentConnection::mainFactory(),
        AgentModelPreferences { defaults }, cached, false);
    ASSERT_TRUE(codex.reasoningOptions());
    codex.setReasoningEffort(QStringLiteral("high"));
    EXPECT_EQ(codex.modelSelectionError(), "The selected reasoning effort is unavailable for this model.");
    EXPECT_FALSE(codex.state().reasoningEffort);
    codex.setReasoningEffort(QStringLiteral("low"));
    EXPECT_FALSE(codex.modelSelectionError());
    EXPECT_EQ(codex.state().reasoningEffort, "low");
    EXPECT_EQ(AgentModelPreferences { defaults }.reasoning(AgentProviderKind::codex, QStringLiteral("m")), "low");
    codex.setReasoningEffort(std::nullopt);
    EXPECT_FALSE(codex.state().reasoningEffort);
}

TEST_F(AgentSessionTest, StoredFileChangesShowPathsInsideTheWorkspaceRelative)
{
    AgentTask task;
    task.id = QUuid::createUuid();
    task.provider = AgentProviderKind::claudeCode;
    task.workspace = workspace.path() + QStringLiteral("/");
    AgentTurn turn(QStringLiteral("edit"));
    turn.status = AgentRunStatus::completed;
    turn.receive(AgentFileChange(workspace.path() + QStringLiteral("/src/a.c"), QStringLiteral("+old")));
    turn.receive(AgentFileChange(QStringLiteral("/etc/hosts"), QString()));
    turn.receive(AgentFileChange(QStringLiteral("src/a.c"), QStringLiteral("+new")));
    task.state.turns.append(turn);
    AgentSession restored(
        task, [](AgentProviderKind) { return std::make_unique<ClaudeCodeAdapter>(); }, AgentConnection::mainFactory(),
        AgentModelPreferences { defaults }, catalog, true);
    const QList<AgentFileChange>& changes = restored.state().turns[0].fileChanges;
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].path, "src/a.c");
    EXPECT_EQ(changes[0].diff, "+new") << "the later change of a path replaces it in place";
    EXPECT_EQ(changes[1].path, "/etc/hosts");
}
