#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/ClaudeConnection.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"
#include "Support/ConnectionRecorder.h"
#include "Support/FakeAgent.h"
#include "Fakes/ManualScheduler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using DesktopTools::waitUntil;

namespace {

const QString handshake = QStringLiteral(R"(
expect {"type":"control_request","request_id":"$init","request":{"subtype":"initialize"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$init","response":{}}}
expect {"type":"user","session_id":"$sid","message":{"role":"user","content":"hi"},"parent_tool_use_id":null}
)");

QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

class ClaudeConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setExecutable(fake.path(), AgentProviderKind::claudeCode);
    }
    void TearDown() override
    {
        connection.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::claudeCode);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    ClaudeConnection& connect(AgentPermissionMode permission = AgentPermissionMode::readOnly,
                              std::optional<QString> sessionID = std::nullopt)
    {
        connection = std::make_unique<ClaudeConnection>(workspace.path(), permission, sessionID,
                                                        QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), scheduler);
        recorder = std::make_unique<ConnectionRecorder>(*connection);
        return *connection;
    }
    bool waitForInteraction() const
    {
        return waitUntil([&] { return !connection->interactions().isEmpty(); });
    }

    QTemporaryDir workspace;
    FakeAgent fake { QStringLiteral("claude") };
    ManualScheduler scheduler;
    std::unique_ptr<ClaudeConnection> connection;
    std::unique_ptr<ConnectionRecorder> recorder;
};

} // namespace

TEST_F(ClaudeConnectionTest, CommandLineFollowsSessionPermissionAndEffort)
{
    const QStringList fixed { "-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
                              "--include-partial-messages", "--replay-user-messages", "--permission-prompts", "host" };
    struct Case {
        AgentPermissionMode permission;
        std::optional<QString> sessionID;
        std::optional<QString> effort;
        QStringList tail;
    };
    const QList<Case> cases {
        { AgentPermissionMode::readOnly, std::nullopt, "high",
          { "--session-id", "0f8fad5b-d9cb-469f-a165-70867728950e", "--permission-mode", "plan", "--effort", "high" } },
        { AgentPermissionMode::askEachTime, std::nullopt, std::nullopt,
          { "--session-id", "0f8fad5b-d9cb-469f-a165-70867728950e", "--permission-mode", "plan" } },
        { AgentPermissionMode::workspaceWrite, "b9c1e7a2-resumed", std::nullopt,
          { "--resume", "b9c1e7a2-resumed", "--permission-mode", "acceptEdits" } },
    };
    for (const Case& test : cases) {
        FakeAgent tool(QStringLiteral("claude"));
        AgentPreferences::setExecutable(tool.path(), AgentProviderKind::claudeCode);
        connect(test.permission, test.sessionID).reasoningEffort = test.effort;
        connection->start(QStringLiteral("hi"));
        ASSERT_TRUE(tool.waitForReceived(1));
        EXPECT_EQ(tool.arguments(), fixed + test.tail);
        connection->close();
    }
}

TEST_F(ClaudeConnectionTest, UnsafeSessionOrEffortStartsNothing)
{
    connect(AgentPermissionMode::readOnly, QStringLiteral("--dangerously-skip-permissions"));
    connection->start(QStringLiteral("hi"));
    EXPECT_EQ(connection->state(), AgentConnectionState::failed);
    ASSERT_EQ(recorder->ends.size(), 1);
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::failed);
    EXPECT_TRUE(recorder->ends[0].error->contains("--dangerously-skip-permissions"));

    connect().reasoningEffort = QStringLiteral("high --x");
    connection->start(QStringLiteral("hi"));
    EXPECT_EQ(connection->state(), AgentConnectionState::failed);
    EXPECT_EQ(fake.runCount(), 0);
}

TEST_F(ClaudeConnectionTest, TurnStreamsTextAndToolsAndEndsWithResult)
{
    fake.setScript(QStringLiteral(R"(
expect {"type":"control_request","request_id":"$init","request":{"subtype":"initialize"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$init","response":{}}}
expect {"type":"control_request","request_id":"$m","request":{"subtype":"set_model","model":"opus"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$m","response":{}}}
expect {"type":"user","session_id":"$sid","message":{"role":"user","content":"hi"},"parent_tool_use_id":null}
send {"type":"system","subtype":"init","session_id":"$sid","model":"opus[1m]"}
send {"type":"stream_event","session_id":"$sid","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}}}
send {"type":"stream_event","session_id":"$sid","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"lo"}}}
send {"type":"assistant","session_id":"$sid","message":{"content":[{"type":"text","text":"Hello"},{"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"a.c"}}]}}
send {"type":"user","session_id":"$sid","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"int a;"}]}}
send {"type":"assistant","session_id":"$sid","parent_tool_use_id":"t1","message":{"content":[{"type":"text","text":"sub-agent"}]}}
send {"type":"result","subtype":"success","session_id":"$sid","result":"Hello"}
)"));
    connect().modelID = QStringLiteral("opus");
    connection->start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());

    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::completed);
    EXPECT_FALSE(recorder->ends[0].error);
    EXPECT_EQ(recorder->text(), "Hello");
    EXPECT_EQ(connection->emittedText, "Hello");
    const auto tools = recorder->tools();
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0].id, "t1");
    EXPECT_EQ(tools[0].name, "Read");
    EXPECT_EQ(tools[0].status, AgentRunStatus::running);
    EXPECT_EQ(tools[1].id, "t1");
    EXPECT_EQ(tools[1].status, AgentRunStatus::completed);
    EXPECT_EQ(tools[1].output, "int a;");
    // The id is reported once before and once after the initial model was accepted.
    ASSERT_GE(recorder->updates.size(), 2);
    EXPECT_EQ(recorder->updates[0].sessionID, "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(recorder->updates[1].sessionID, "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(connection->currentModelID, "opus[1m]");
    EXPECT_EQ(connection->state(), AgentConnectionState::ready);

    const auto lines = fake.received();
    ASSERT_EQ(lines.size(), 3);
    const QJsonObject prompt = lines[2];
    EXPECT_EQ(prompt.keys(), QStringList({ "message", "parent_tool_use_id", "session_id", "type", "uuid" }));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(prompt["uuid"].toString()).hasMatch());
    EXPECT_EQ(prompt["session_id"], "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(lines[0]["request"].toObject(), json(R"({"subtype":"initialize"})"));

    const auto record = *fake.record();
    EXPECT_EQ(record["environment"].toObject()["TERM"], "dumb");
    EXPECT_EQ(record["workingDirectory"], workspace.path());
}

TEST_F(ClaudeConnectionTest, WorkspaceWritePermissionsAreAskedAndTimeOutDenied)
{
    fake.setScript(handshake + QStringLiteral(R"(
send {"type":"control_request","request_id":"p1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls","opts":{"a":[1,null]}}}}
expect {"type":"control_response"}
send {"type":"control_request","request_id":"p2","request":{"subtype":"can_use_tool","tool_name":"Write","input":{"file_path":"x"}}}
expect {"type":"control_response"}
send {"type":"result","subtype":"success","session_id":"$sid","result":"done"}
)"));
    connect(AgentPermissionMode::workspaceWrite).start(QStringLiteral("hi"));
    ASSERT_TRUE(waitForInteraction());
    const AgentInteraction bash = connection->interactions().first();
    EXPECT_EQ(bash.title, "Bash");
    EXPECT_EQ(bash.choices, QList<AgentInteraction::Choice>({ { "deny", "Deny" }, { "allow", "Allow once" } }));
    EXPECT_FALSE(bash.acceptsText);
    connection->answer(bash.id, QStringLiteral("allow"));

    ASSERT_TRUE(waitUntil([&] { return !connection->interactions().isEmpty() && connection->interactions()[0].title == "Write"; }));
    scheduler.advance(119.9);
    EXPECT_EQ(connection->interactions().size(), 1);
    scheduler.advance(0.2);
    EXPECT_TRUE(connection->interactions().isEmpty());
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::completed);

    const auto lines = fake.received();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], json(R"({"type":"control_response","response":{"subtype":"success","request_id":"p1",
        "response":{"behavior":"allow","updatedInput":{"command":"ls","opts":{"a":[1,null]}}}}})"));
    EXPECT_EQ(lines[3], json(R"({"type":"control_response","response":{"subtype":"success","request_id":"p2",
        "response":{"behavior":"deny","message":"Denied by Tolvane"}}})"));
}

TEST_F(ClaudeConnectionTest, ReadOnlyDeniesAtOnceButStillAsksQuestions)
{
    fake.setScript(handshake + QStringLiteral(R"(
send {"type":"control_request","request_id":"p1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"rm -rf x"}}}
expect {"type":"control_response"}
send {"type":"control_request","request_id":"q1","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","input":{"questions":[{"header":"Lang","question":"Which?","options":[{"label":"C"},{"label":"Go"}]},{"question":"Why?"}]}}}
expect {"type":"control_response"}
send {"type":"control_request","request_id":"r1","request":{"subtype":"mcp_message"}}
expect {"type":"control_response"}
send {"type":"result","subtype":"success","session_id":"$sid","result":"done"}
)"));
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(waitForInteraction());
    // The refusal was written before the question came.
    ASSERT_EQ(fake.received().size(), 3);
    EXPECT_EQ(fake.received()[2]["response"].toObject()["response"].toObject(),
              json(R"({"behavior":"deny","message":"Denied by Tolvane"})"));

    AgentInteraction question = connection->interactions().first();
    EXPECT_EQ(question.title, "Lang");
    EXPECT_EQ(question.detail, "Which?");
    EXPECT_EQ(question.choices, QList<AgentInteraction::Choice>({ { "C", "C" }, { "Go", "Go" } }));
    EXPECT_TRUE(question.acceptsText);
    connection->answer(question.id, QStringLiteral("Go"));
    ASSERT_EQ(connection->interactions().size(), 1);
    connection->answer(connection->interactions()[0].id, QStringLiteral("speed"));
    ASSERT_TRUE(recorder->waitForEnd());

    const auto lines = fake.received();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[3]["response"].toObject()["response"].toObject(), json(R"({"behavior":"allow","updatedInput":{
        "questions":[{"header":"Lang","question":"Which?","options":[{"label":"C"},{"label":"Go"}]},{"question":"Why?"}],
        "answers":{"Which?":"Go","Why?":"speed"}}})"));
    EXPECT_EQ(lines[4], json(R"({"type":"control_response","response":{"subtype":"error","request_id":"r1",
        "error":"Unsupported host control request"}})"));
}

TEST_F(ClaudeConnectionTest, InterruptEndsTheTurnCanceled)
{
    fake.setScript(handshake + QStringLiteral(R"(
send {"type":"stream_event","session_id":"$sid","event":{"type":"content_block_delta","delta":{"text":"wor"}}}
expect {"type":"control_request","request_id":"$x","request":{"subtype":"interrupt"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$x"}}
send {"type":"result","subtype":"error_during_execution","is_error":true,"session_id":"$sid"}
)"));
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return recorder->text() == "wor"; }));
    connection->interrupt();
    EXPECT_TRUE(connection->isInterrupting());
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::canceled);
    EXPECT_EQ(connection->state(), AgentConnectionState::ready);
    EXPECT_FALSE(connection->isInterrupting());
}

TEST_F(ClaudeConnectionTest, ErrorResultsAndForeignSessionsFailTheTurn)
{
    struct Case {
        QString message;
        AgentConnectionState state;
        QString error;
    };
    const QList<Case> cases {
        { R"({"type":"result","subtype":"error_max_turns","is_error":false,"session_id":"$sid","errors":["a","b"]})",
          AgentConnectionState::ready, "a\nb" },
        { R"({"type":"result","is_error":true,"session_id":"$sid","result":"Overloaded"})", AgentConnectionState::ready,
          "Overloaded" },
        { R"({"type":"assistant","session_id":"someone-else","message":{"content":[{"type":"text","text":"x"}]}})",
          AgentConnectionState::failed, "Claude resumed a different session. The prompt was not resent." },
    };
    for (const Case& test : cases) {
        fake.setScript(handshake + QStringLiteral("send ") + test.message + QLatin1Char('\n'));
        connect().start(QStringLiteral("hi"));
        ASSERT_TRUE(recorder->waitForEnd()) << test.message.toStdString();
        EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::failed);
        EXPECT_EQ(recorder->ends[0].error, test.error);
        EXPECT_EQ(connection->state(), test.state);
        EXPECT_TRUE(recorder->text().isEmpty());
        connection->close();
    }
}

TEST_F(ClaudeConnectionTest, KilledToolFailsTheTurnOnce)
{
    fake.setScript(handshake + QStringLiteral(R"(
send {"type":"stream_event","session_id":"$sid","event":{"type":"content_block_delta","delta":{"text":"half"}}}
stderr segfault in worker
kill 9
)"));
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    waitUntil([] { return false; }, 300);
    ASSERT_EQ(recorder->ends.size(), 1);
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::failed);
    EXPECT_TRUE(recorder->ends[0].error->contains("segfault in worker")) << recorder->ends[0].error->toStdString();
    EXPECT_EQ(connection->state(), AgentConnectionState::failed);
    EXPECT_EQ(connection->lastError(), recorder->ends[0].error);
    EXPECT_EQ(recorder->text(), "half");

    // A failed connection stays failed.
    connection->start(QStringLiteral("again"));
    EXPECT_FALSE(connection->isActive());
    EXPECT_EQ(fake.runCount(), 1);
}

TEST_F(ClaudeConnectionTest, ModelsAreDiscoveredAndChanged)
{
    fake.setScript(QStringLiteral(R"(
expect {"type":"control_request","request_id":"$init","request":{"subtype":"initialize"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$init","response":{"models":[{"value":"opus","displayName":"Opus"},{"value":"sonnet","displayName":"Sonnet"}]}}}
)"), 1);
    fake.setScript(handshake + QStringLiteral(R"(
send {"type":"result","subtype":"success","session_id":"$sid","result":"ok"}
expect {"type":"control_request","request_id":"$m","request":{"subtype":"set_model","model":"bad"}}
send {"type":"control_response","response":{"subtype":"error","request_id":"$m","error":"Unknown model bad"}}
expect {"type":"control_request","request_id":"$n","request":{"subtype":"set_model","model":"sonnet"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$n"}}
)"), 2);
    connect();
    std::optional<Result<AgentModelDirectory, AgentConnectionError>> found;
    connection->discoverModels(std::nullopt, [&](Result<AgentModelDirectory, AgentConnectionError> result) { found = result; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }));
    ASSERT_TRUE(found->ok());
    ASSERT_EQ(found->value().models.size(), 2);
    EXPECT_EQ(found->value().models[1].id, "sonnet");
    EXPECT_EQ(connection->state(), AgentConnectionState::disconnected);
    EXPECT_TRUE(recorder->ends.isEmpty());

    connection->start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    std::vector<std::optional<AgentConnectionError>> results;
    connection->selectModel(QStringLiteral("bad"), [&](std::optional<AgentConnectionError> error) { results.push_back(error); });
    EXPECT_TRUE(connection->isConfiguring());
    // A second change and a prompt wait for the first.
    connection->selectModel(QStringLiteral("other"), [&](std::optional<AgentConnectionError> error) { results.push_back(error); });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->message, "Wait until the Agent is idle before changing models.");
    connection->start(QStringLiteral("ignored"));
    EXPECT_FALSE(connection->isActive());
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1]->message, "Unknown model bad");
    EXPECT_EQ(connection->state(), AgentConnectionState::ready);

    connection->selectModel(QStringLiteral("sonnet"), [&](std::optional<AgentConnectionError> error) { results.push_back(error); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    EXPECT_FALSE(results[2]);
    EXPECT_EQ(connection->modelID, "sonnet");
    EXPECT_EQ(connection->currentModelID, "sonnet");
    EXPECT_EQ(fake.received(2).size(), 4);
}
