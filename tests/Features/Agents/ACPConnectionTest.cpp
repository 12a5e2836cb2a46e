#include "Features/Agents/ACPConnection.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"
#include "Support/ConnectionRecorder.h"
#include "Support/FakeAgent.h"
#include "Fakes/ManualScheduler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using DesktopTools::waitUntil;

namespace {

const QString initialize = QStringLiteral(R"(
expect {"jsonrpc":"2.0","id":"$a","method":"initialize"}
send {"jsonrpc":"2.0","id":"$a","result":{"protocolVersion":1,"agentCapabilities":{"loadSession":true}}}
)");
const QString newSession = QStringLiteral(R"(
expect {"method":"session/new","id":"$b"}
send {"jsonrpc":"2.0","id":"$b","result":{"sessionId":"S1","modes":{"availableModes":[{"id":"plan"},{"id":"accept-edits"}]},"models":{"currentModelId":"gem-2","availableModels":[{"modelId":"gem-2","name":"Gem 2"},{"modelId":"gem-3","name":"Gem 3"}]}}}
expect {"method":"session/set_mode","id":"$c"}
send {"jsonrpc":"2.0","id":"$c","result":{}}
)");
const QString prompt = QStringLiteral(R"(
expect {"method":"session/prompt","id":"$p","params":{"sessionId":"S1","prompt":[{"type":"text","text":"hi"}]}}
)");
const QString endTurn = QStringLiteral("send {\"jsonrpc\":\"2.0\",\"id\":\"$p\",\"result\":{\"stopReason\":\"end_turn\"}}\n");

QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString update(const QString& body)
{
    return QStringLiteral(R"(send {"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"S1","update":%1}})").arg(body)
        + QLatin1Char('\n');
}

QJsonObject withoutID(QJsonObject message)
{
    message.remove(QStringLiteral("id"));
    return message;
}

class ACPConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setExecutable(fake.path(), AgentProviderKind::antigravity);
    }
    void TearDown() override
    {
        connection.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::antigravity);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    ACPConnection& connect(AgentPermissionMode permission = AgentPermissionMode::readOnly,
                           std::optional<QString> sessionID = std::nullopt)
    {
        connection = std::make_unique<ACPConnection>(workspace.path(), permission, sessionID, scheduler);
        recorder = std::make_unique<ConnectionRecorder>(*connection);
        return *connection;
    }

    QTemporaryDir workspace;
    FakeAgent fake { QStringLiteral("agy") };
    ManualScheduler scheduler;
    std::unique_ptr<ACPConnection> connection;
    std::unique_ptr<ConnectionRecorder> recorder;
};

} // namespace

TEST_F(ACPConnectionTest, HandshakeSetsTheModeOfThePermissionAndTheModel)
{
    struct Case {
        AgentPermissionMode permission;
        std::optional<QString> model;
        QString mode;
    };
    const QList<Case> cases {
        { AgentPermissionMode::askEachTime, std::nullopt, "plan" },
        { AgentPermissionMode::workspaceWrite, "gem-3", "accept-edits" },
    };
    for (const Case& test : cases) {
        FakeAgent tool(QStringLiteral("agy"));
        AgentPreferences::setExecutable(tool.path(), AgentProviderKind::antigravity);
        const QString setModel = QStringLiteral(R"(
expect {"method":"session/set_model","id":"$m","params":{"sessionId":"S1","modelId":"gem-3"}}
send {"jsonrpc":"2.0","id":"$m","result":{}}
)");
        tool.setScript(initialize + newSession + (test.model ? setModel : QString()) + prompt + endTurn);
        connect(test.permission).modelID = test.model;
        connection->start(QStringLiteral("hi"));
        ASSERT_TRUE(recorder->waitForEnd());
        EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::completed);
        EXPECT_EQ(tool.arguments(), QStringList({ "acp", "--stdio", "--disable-telemetry" }));
        const auto lines = tool.received();
        ASSERT_EQ(lines.size(), test.model ? 5 : 4);
        EXPECT_EQ(withoutID(lines[0]), json(R"({"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":1,
            "clientCapabilities":{},"clientInfo":{"name":"tolvane","version":"1.0"}}})"));
        EXPECT_EQ(lines[1]["params"].toObject(), QJsonObject({ { "cwd", workspace.path() }, { "mcpServers", QJsonArray() } }));
        EXPECT_EQ(lines[2]["params"].toObject(), QJsonObject({ { "sessionId", "S1" }, { "modeId", test.mode } }));
        EXPECT_EQ(connection->sessionID(), "S1");
        EXPECT_EQ(connection->currentModelID, test.model.value_or("gem-2"));
    }
}

TEST_F(ACPConnectionTest, HandshakeFaultsFailBeforeThePrompt)
{
    struct Case {
        const char* name;
        AgentPermissionMode permission;
        std::optional<QString> sessionID;
        QString script;
        QString error;
    };
    const QList<Case> cases {
        { "version as text", AgentPermissionMode::readOnly, std::nullopt, R"(
expect {"method":"initialize","id":"$a"}
send {"jsonrpc":"2.0","id":"$a","result":{"protocolVersion":"1"}}
)",
          "Unsupported ACP protocol version." },
        { "version 2", AgentPermissionMode::readOnly, std::nullopt, R"(
expect {"method":"initialize","id":"$a"}
send {"jsonrpc":"2.0","id":"$a","result":{"protocolVersion":2}}
)",
          "Unsupported ACP protocol version." },
        { "no load capability", AgentPermissionMode::readOnly, "S1", R"(
expect {"method":"initialize","id":"$a"}
send {"jsonrpc":"2.0","id":"$a","result":{"protocolVersion":1,"agentCapabilities":{"loadSession":"yes"}}}
)",
          "This Antigravity version cannot restore ACP sessions. The prompt was not sent." },
        { "mode not offered", AgentPermissionMode::readOnly, std::nullopt, initialize + R"(
expect {"method":"session/new","id":"$b"}
send {"jsonrpc":"2.0","id":"$b","result":{"sessionId":"S1","modes":{"availableModes":[{"id":"accept-edits"}]}}}
)",
          "Antigravity does not offer the requested permission mode." },
        { "mode changed", AgentPermissionMode::workspaceWrite, std::nullopt,
          initialize + newSession + prompt + update(R"({"sessionUpdate":"current_mode_update","currentModeId":"accept-edits"})")
              + update(R"({"sessionUpdate":"current_mode_update","currentModeId":"plan"})"),
          "Antigravity changed the permission mode unexpectedly." },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fake.setScript(test.script);
        connect(test.permission, test.sessionID).start(QStringLiteral("hi"));
        ASSERT_TRUE(recorder->waitForEnd());
        EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::failed);
        EXPECT_EQ(recorder->ends[0].error, test.error);
        EXPECT_EQ(connection->state(), AgentConnectionState::failed);
        if (test.error != "Antigravity changed the permission mode unexpectedly.") {
            for (const QJsonObject& line : fake.received(fake.runCount())) {
                EXPECT_NE(line["method"], "session/prompt");
            }
        }
    }
}

TEST_F(ACPConnectionTest, TurnStreamsTextToolsAndDiffsAndEndsByStopReason)
{
    const QString tools = update(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hel"}})")
        + update(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"image","data":"AAA"}})")
        + update(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"lo"}})")
        + update(R"({"sessionUpdate":"tool_call","toolCallId":"c1","title":"Edit a.c","status":"pending","rawInput":{"path":"a.c"}})")
        + update(R"({"sessionUpdate":"tool_call_update","toolCallId":"c1","status":"completed","content":[{"type":"diff","path":"a.c","oldText":"x","newText":"y"},{"type":"content","content":{"type":"text","text":"edited"}}]})");
    struct Case {
        QString stop;
        AgentRunStatus status;
        std::optional<QString> error;
    };
    const QList<Case> cases {
        { R"("end_turn")", AgentRunStatus::completed, std::nullopt },
        { R"("max_tokens")", AgentRunStatus::failed, "ACP stopped: max_tokens" },
        { "null", AgentRunStatus::failed, "ACP stopped: " },
    };
    for (const Case& test : cases) {
        fake.setScript(initialize + newSession + prompt + tools
                       + QStringLiteral("send {\"jsonrpc\":\"2.0\",\"id\":\"$p\",\"result\":{\"stopReason\":%1}}\n").arg(test.stop));
        connect().start(QStringLiteral("hi"));
        ASSERT_TRUE(recorder->waitForEnd());
        EXPECT_EQ(recorder->ends[0].status, test.status);
        EXPECT_EQ(recorder->ends[0].error, test.error);
    }
    EXPECT_EQ(recorder->text(), "Hello");
    const auto tool = recorder->tools();
    ASSERT_EQ(tool.size(), 2);
    EXPECT_EQ(tool[0].name, "Edit a.c");
    EXPECT_EQ(tool[0].status, AgentRunStatus::running);
    EXPECT_FALSE(tool[1].name);
    EXPECT_EQ(tool[1].status, AgentRunStatus::completed);
    EXPECT_EQ(tool[1].output, "edited");
    ASSERT_EQ(recorder->updates.last().fileChanges.size(), 1);
    EXPECT_EQ(recorder->updates.last().fileChanges[0].path, "a.c");
}

TEST_F(ACPConnectionTest, PermissionRequestsFollowThePermissionMode)
{
    const QString request = QStringLiteral(R"(send {"jsonrpc":"2.0","id":%1,"method":"session/request_permission","params":{"sessionId":"S1","toolCall":{"title":"Run make","rawInput":{"command":"make"}},"options":[{"optionId":"a1","name":"Allow","kind":"allow_once"},{"optionId":"a2","name":"Always","kind":"allow_always"},{"optionId":"r1","name":"Reject","kind":"reject_once"}]}}
expect {"id":%1}
)");
    fake.setScript(initialize + newSession + prompt + request.arg(1) + request.arg(2) + endTurn, 1);
    fake.setScript(initialize + newSession + prompt + request.arg(3) + endTurn, 2);

    connect(AgentPermissionMode::workspaceWrite).start(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return !connection->interactions().isEmpty(); }));
    const AgentInteraction asked = connection->interactions()[0];
    EXPECT_EQ(asked.title, "Run make");
    EXPECT_EQ(asked.detail, "{\n  \"command\" : \"make\"\n}");
    EXPECT_EQ(asked.choices, QList<AgentInteraction::Choice>({ { "a1", "Allow" }, { "r1", "Reject" } }));
    connection->answer(asked.id, QStringLiteral("a1"));
    ASSERT_TRUE(waitUntil([&] { return connection->interactions().size() == 1 && connection->interactions()[0].id != asked.id; }));
    scheduler.advance(119.9);
    EXPECT_EQ(connection->interactions().size(), 1);
    scheduler.advance(0.2);
    ASSERT_TRUE(recorder->waitForEnd());
    auto lines = fake.received(1);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[4], json(R"({"jsonrpc":"2.0","id":1,"result":{"outcome":{"outcome":"selected","optionId":"a1"}}})"));
    EXPECT_EQ(lines[5], json(R"({"jsonrpc":"2.0","id":2,"result":{"outcome":{"outcome":"cancelled"}}})"));

    connect(AgentPermissionMode::readOnly);
    bool shown = false;
    connection->onChange = [&] { shown = shown || !connection->interactions().isEmpty(); };
    connection->start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_FALSE(shown);
    lines = fake.received(2);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[4], json(R"({"jsonrpc":"2.0","id":3,"result":{"outcome":{"outcome":"cancelled"}}})"));
}

TEST_F(ACPConnectionTest, InterruptSendsCancelAndEndsCanceled)
{
    fake.setScript(initialize + newSession + prompt + update(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"wo"}})") + R"(
expect {"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"S1"}}
send {"jsonrpc":"2.0","id":"$p","result":{"stopReason":"cancelled"}}
)");
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return recorder->text() == "wo"; }));
    connection->interrupt();
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::canceled);
    EXPECT_FALSE(recorder->ends[0].error);
    EXPECT_FALSE(fake.received().last().contains("id"));
}

TEST_F(ACPConnectionTest, SavedSessionLoadsWithoutReplayingItsHistory)
{
    fake.setScript(initialize + R"(
expect {"method":"session/load","id":"$b","params":{"sessionId":"S1","mcpServers":[]}}
)" + update(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"old answer"}})") + R"(
send {"jsonrpc":"2.0","id":7,"method":"session/request_permission","params":{"sessionId":"S1","options":[]}}
expect {"id":7}
send {"jsonrpc":"2.0","id":"$b","result":{"modes":{"availableModes":[{"id":"plan"},{"id":"accept-edits"}]}}}
expect {"method":"session/set_mode","id":"$c"}
send {"jsonrpc":"2.0","id":"$c","result":{}}
)" + prompt + update(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"new"}})")
                   + update(R"({"sessionUpdate":"agent_message_chunk","sessionId":"S1","content":{"type":"text","text":"x"}})")
                       .replace("\"sessionId\":\"S1\",\"update\"", "\"sessionId\":\"S2\",\"update\"")
                   + endTurn);
    connect(AgentPermissionMode::workspaceWrite, QStringLiteral("S1")).start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::completed);
    EXPECT_EQ(recorder->text(), "new");
    EXPECT_EQ(fake.received()[2], json(R"({"jsonrpc":"2.0","id":7,"result":{"outcome":{"outcome":"cancelled"}}})"));
}

TEST_F(ACPConnectionTest, KilledToolFailsTheTurnOnce)
{
    fake.setScript(initialize + newSession + prompt + "kill 9\n");
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    waitUntil([] { return false; }, 300);
    ASSERT_EQ(recorder->ends.size(), 1);
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::failed);
    EXPECT_EQ(connection->state(), AgentConnectionState::failed);
}

TEST_F(ACPConnectionTest, ModelDiscoveryReturnsTheOfferedModelsOrTimesOut)
{
    fake.setScript(initialize + R"(
expect {"method":"session/new","id":"$b"}
send {"jsonrpc":"2.0","id":"$b","result":{"sessionId":"S1","models":{"currentModelId":"gem-2","availableModels":[{"modelId":"gem-2","name":"Gem 2"},{"modelId":"gem-3","name":"Gem 3"}]}}}
)", 1);
    fake.setScript(QStringLiteral("expect {}\n"), 2);
    std::vector<Result<AgentModelDirectory, AgentConnectionError>> results;
    auto completion = [&](Result<AgentModelDirectory, AgentConnectionError> result) { results.push_back(result); };
    connect().discoverModels(std::nullopt, completion);
    ASSERT_TRUE(waitUntil([&] { return !results.empty(); }));
    ASSERT_TRUE(results[0].ok());
    ASSERT_EQ(results[0].value().models.size(), 2);
    EXPECT_EQ(results[0].value().models[1].id, "gem-3");
    EXPECT_EQ(results[0].value().defaultModelID, "gem-2");
    EXPECT_EQ(connection->state(), AgentConnectionState::disconnected);

    connection->discoverModels(std::nullopt, completion);
    ASSERT_TRUE(fake.waitForReceived(1, 2));
    scheduler.advance(20);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].error().message, "Loading models timed out.");
}

TEST_F(ACPConnectionTest, ARefusedPromptEndsWithTheServiceMessage)
{
    const QString refusal = QStringLiteral("The request was blocked by the safety filter.");
    const QString google
        = QStringLiteral(R"({\"error\":{\"code\":400,\"message\":\"%1\",\"status\":\"INVALID_ARGUMENT\"}})")
              .arg(refusal);
    const QString overloaded = QStringLiteral(R"({\"error\":{\"code\":503,\"message\":\"The model is overloaded.\"}})");
    struct Case {
        QString error;
        QString shown;
    };
    const QList<Case> cases {
        { QStringLiteral(R"({"code":-32603,"message":"%1"})").arg(google), refusal },
        { QStringLiteral(R"({"code":-32603,"message":"[%1,%2,%1]"})").arg(google, overloaded),
            refusal + "\nThe model is overloaded." },
        { QStringLiteral(R"({"code":-32603,"message":"Internal error","data":{"details":"%1"}})").arg(google),
            "Internal error: " + refusal },
        { QStringLiteral(R"({"code":400,"message":"%1","data":null})").arg(refusal), refusal },
        { QStringLiteral(R"({"code":-32603})"), R"({"code":-32603})" },
        { "null", "Agent request failed." },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.error.toStdString());
        fake.setScript(initialize + newSession + prompt
            + QStringLiteral("send {\"jsonrpc\":\"2.0\",\"id\":\"$p\",\"error\":%1}\n").arg(test.error));
        connect().start(QStringLiteral("hi"));
        ASSERT_TRUE(recorder->waitForEnd());
        EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::failed);
        EXPECT_EQ(recorder->ends[0].error, test.shown);
    }
}
