#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/PiConnection.h"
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

QString getState(const QString& data = QStringLiteral(R"({"sessionId":"P1","model":{"provider":"openai","id":"gpt-5"},"thinkingLevel":"medium","isStreaming":false,"isCompacting":false,"pendingMessageCount":0})"))
{
    return QStringLiteral("expect {\"type\":\"get_state\",\"id\":\"$s\"}\nsend {\"type\":\"response\",\"id\":\"$s\",\"success\":true,\"data\":%1}\n")
        .arg(data);
}
const QString prompt = QStringLiteral(R"(
expect {"type":"prompt","id":"$p","message":"hi"}
send {"type":"response","id":"$p","success":true}
)");
const QString settled = QStringLiteral("send {\"type\":\"agent_settled\"}\n");

QString assistantMessage(const QString& text, const QString& stop = QStringLiteral("stop"))
{
    return QStringLiteral(R"(send {"type":"message_start","message":{"role":"assistant"}}
send {"type":"message_update","assistantMessageEvent":{"type":"text_delta","delta":"%1"}}
send {"type":"message_end","message":{"role":"assistant","content":[{"type":"text","text":"%1"}],"stopReason":"%2","errorMessage":"Overloaded"}}
)")
        .arg(text, stop);
}

QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QStringList types(const QList<QJsonObject>& lines)
{
    QStringList list;
    for (const QJsonObject& line : lines)
        list.append(line["type"].toString());
    return list;
}

class PiConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setExecutable(fake.path(), AgentProviderKind::pi);
    }
    void TearDown() override
    {
        connection.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::pi);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    PiConnection& connect(AgentPermissionMode permission = AgentPermissionMode::readOnly,
                          std::optional<QString> sessionID = std::nullopt)
    {
        connection = std::make_unique<PiConnection>(workspace.path(), permission, sessionID, scheduler);
        recorder = std::make_unique<ConnectionRecorder>(*connection);
        return *connection;
    }

    QTemporaryDir workspace;
    FakeAgent fake { QStringLiteral("pi") };
    ManualScheduler scheduler;
    std::unique_ptr<PiConnection> connection;
    std::unique_ptr<ConnectionRecorder> recorder;
};

} // namespace

TEST_F(PiConnectionTest, CommandLineFollowsPermissionAndSession)
{
    fake.setScript(QStringLiteral("expect {}\n"));
    connect(AgentPermissionMode::askEachTime).start(QStringLiteral("hi"));
    ASSERT_TRUE(fake.waitForReceived(1, 1));
    const QStringList fresh = fake.arguments(1);
    ASSERT_EQ(fresh.size(), 7);
    EXPECT_EQ(fresh.mid(0, 5), QStringList({ "--mode", "rpc", "--tools", "read,grep,find,ls", "--session-id" }));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$").match(fresh[5]).hasMatch());
    EXPECT_EQ(fresh[6], "--no-approve");

    connect(AgentPermissionMode::workspaceWrite, QStringLiteral("P9")).start(QStringLiteral("hi"));
    ASSERT_TRUE(fake.waitForReceived(1, 2));
    EXPECT_EQ(fake.arguments(2), QStringList({ "--mode", "rpc", "--tools", "read,grep,find,ls,bash,edit,write", "--session", "P9" }));

    connect(AgentPermissionMode::readOnly, QStringLiteral("--help")).start(QStringLiteral("hi"));
    EXPECT_EQ(connection->state(), AgentConnectionState::failed);
    EXPECT_EQ(fake.runCount(), 2);
}

TEST_F(PiConnectionTest, StartUpChecksStopBeforeAnyPrompt)
{
    struct Case {
        const char* name;
        std::optional<QString> sessionID;
        std::optional<QString> effort;
        QString script;
        QString error;
    };
    const QList<Case> cases {
        { "another session", "P1", std::nullopt, getState(R"({"sessionId":"P2"})"),
          "Pi resumed a different session. The prompt was not sent." },
        { "queued messages", std::nullopt, std::nullopt, getState(R"({"sessionId":"P1","pendingMessageCount":2})"),
          "Pi is not idle. The prompt was not sent." },
        { "streaming", std::nullopt, std::nullopt, getState(R"({"sessionId":"P1","isStreaming":true})"),
          "Pi is not idle. The prompt was not sent." },
        { "effort not offered", std::nullopt, "high", getState() + R"(
expect {"type":"get_available_thinking_levels","id":"$l"}
send {"type":"response","id":"$l","success":true,"data":{"levels":["off","low"]}}
)",
          "The selected reasoning effort is unavailable for this model." },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fake.setScript(test.script);
        connect(AgentPermissionMode::readOnly, test.sessionID).reasoningEffort = test.effort;
        connection->start(QStringLiteral("hi"));
        ASSERT_TRUE(recorder->waitForEnd());
        EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::failed);
        EXPECT_EQ(recorder->ends[0].error, test.error);
        EXPECT_FALSE(types(fake.received(fake.runCount())).contains("prompt"));
    }
}

TEST_F(PiConnectionTest, TurnSetsTheEffortThenStreamsTextAndTools)
{
    fake.setScript(getState() + R"(
expect {"type":"get_available_thinking_levels","id":"$l"}
send {"type":"response","id":"$l","success":true,"data":{"levels":["off","low","high"]}}
expect {"type":"set_thinking_level","id":"$t","level":"low"}
send {"type":"response","id":"$t","success":true}
)" + prompt + assistantMessage("Hel") + R"(
send {"type":"tool_execution_start","toolCallId":"t1","toolName":"edit","args":{"path":"a.c","oldText":"x","newText":"y"}}
send {"type":"tool_execution_end","toolCallId":"t1","toolName":"edit","args":{"path":"a.c","oldText":"x","newText":"y"},"result":"ok"}
)" + assistantMessage("lo") + R"(
send {"type":"agent_end","messages":[{"role":"assistant","content":[{"type":"text","text":"lo"}]}]}
)" + settled);
    connect().reasoningEffort = QStringLiteral("low");
    connection->start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::completed);
    EXPECT_FALSE(recorder->ends[0].error);
    EXPECT_EQ(types(fake.received()), QStringList({ "get_state", "get_available_thinking_levels", "set_thinking_level", "prompt" }));
    EXPECT_EQ(connection->emittedText, "Hel\n\nlo");
    EXPECT_EQ(connection->sessionID(), "P1");
    EXPECT_EQ(connection->currentModelID, "openai/gpt-5");
    EXPECT_EQ(connection->defaultReasoningEffort, "medium");
    const auto tools = recorder->tools();
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0].status, AgentRunStatus::running);
    EXPECT_EQ(tools[1].status, AgentRunStatus::completed);
    int changes = 0;
    for (const AgentParseResult& update : recorder->updates) {
        changes += update.fileChanges.size();
        if (!update.events.isEmpty() || !update.tools.isEmpty()) {
            EXPECT_FALSE(update.sessionID);
        }
    }
    EXPECT_EQ(changes, 1);
}

TEST_F(PiConnectionTest, TheLastAssistantMessageDecidesTheTurnsEnd)
{
    struct Case {
        QString messages;
        AgentRunStatus status;
        std::optional<QString> error;
    };
    const QList<Case> cases {
        { assistantMessage("a", "error") + "send {\"type\":\"auto_retry_start\"}\n" + assistantMessage("b"),
          AgentRunStatus::completed, std::nullopt },
        { assistantMessage("a", "error"), AgentRunStatus::failed, "Overloaded" },
        { assistantMessage("a", "aborted"), AgentRunStatus::canceled, std::nullopt },
    };
    for (const Case& test : cases) {
        fake.setScript(getState() + prompt + test.messages + settled);
        connect().start(QStringLiteral("hi"));
        ASSERT_TRUE(recorder->waitForEnd());
        EXPECT_EQ(recorder->ends[0].status, test.status);
        EXPECT_EQ(recorder->ends[0].error, test.error);
    }
}

TEST_F(PiConnectionTest, ExtensionQuestionsAreAnsweredOrCancelledOnTheirOwnTimeOut)
{
    fake.setScript(getState() + prompt + R"(
send {"type":"extension_ui_request","id":"e1","method":"confirm","title":"Run?","message":"rm x"}
expect {"type":"extension_ui_response","id":"e1"}
send {"type":"extension_ui_request","id":"e2","method":"select","title":"Pick","options":["a","b"],"timeout":30000}
expect {"type":"extension_ui_response","id":"e2"}
send {"type":"extension_ui_request","id":"e3","method":"input","title":"Name","timeout":"soon"}
expect {"type":"extension_ui_response","id":"e3"}
)" + settled);
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return !connection->interactions().isEmpty(); }));
    const AgentInteraction confirm = connection->interactions()[0];
    EXPECT_EQ(confirm.choices, QList<AgentInteraction::Choice>({ { "yes", "Allow once" }, { "no", "Deny" } }));
    EXPECT_FALSE(confirm.acceptsText);
    connection->answer(confirm.id, QStringLiteral("yes"));

    ASSERT_TRUE(waitUntil([&] { return !connection->interactions().isEmpty() && connection->interactions()[0].title == "Pick"; }));
    scheduler.advance(29.9);
    EXPECT_EQ(connection->interactions().size(), 1);
    scheduler.advance(0.2);

    ASSERT_TRUE(waitUntil([&] { return !connection->interactions().isEmpty() && connection->interactions()[0].title == "Name"; }));
    EXPECT_TRUE(connection->interactions()[0].acceptsText);
    scheduler.advance(119.9);
    connection->answer(connection->interactions()[0].id, QStringLiteral("Ada"));
    ASSERT_TRUE(recorder->waitForEnd());

    const auto lines = fake.received();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[2], json(R"({"type":"extension_ui_response","id":"e1","confirmed":true})"));
    EXPECT_EQ(lines[3], json(R"({"type":"extension_ui_response","id":"e2","cancelled":true})"));
    EXPECT_EQ(lines[4], json(R"({"type":"extension_ui_response","id":"e3","value":"Ada"})"));
}

TEST_F(PiConnectionTest, InterruptClearsTheQueueThenAbortsAndSteeringIsAccepted)
{
    fake.setScript(getState() + prompt + R"(
expect {"type":"steer","id":"$x","message":"also tests"}
send {"type":"response","id":"$x","success":true}
expect {"type":"clear_queue","id":"$q"}
send {"type":"response","id":"$q","success":true,"data":{"steering":[],"followUp":[]}}
expect {"type":"abort","id":"$b"}
send {"type":"response","id":"$b","success":true}
)" + assistantMessage("partial", "aborted") + settled);
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(fake.waitForReceived(2));
    bool accepted = false;
    connection->additionalInput(QStringLiteral("also tests"), AgentAdditionalInput::steer, [&] { accepted = true; });
    ASSERT_TRUE(waitUntil([&] { return accepted; }));
    connection->interrupt();
    bool refused = true;
    connection->additionalInput(QStringLiteral("late"), AgentAdditionalInput::followUp, [&] { refused = false; });
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_TRUE(refused);
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::canceled);
    EXPECT_EQ(types(fake.received()), QStringList({ "get_state", "prompt", "steer", "clear_queue", "abort" }));
}

TEST_F(PiConnectionTest, KilledToolFailsTheTurnOnce)
{
    fake.setScript(getState() + prompt + assistantMessage("half") + "kill 9\n");
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    waitUntil([] { return false; }, 300);
    ASSERT_EQ(recorder->ends.size(), 1);
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::failed);
    EXPECT_EQ(connection->state(), AgentConnectionState::failed);
}

TEST_F(PiConnectionTest, ModelsAreDiscoveredWithTheirReasoningLevelsAndChanged)
{
    fake.setScript(getState() + R"(
expect {"type":"get_available_models","id":"$m"}
send {"type":"response","id":"$m","success":true,"data":{"models":[{"provider":"openai","id":"gpt-5","name":"GPT-5","reasoning":true},{"provider":"anthropic","id":"opus","name":"Opus"}]}}
expect {"type":"set_model","id":"$n","provider":"anthropic","modelId":"opus"}
send {"type":"response","id":"$n","success":true}
expect {"type":"get_available_thinking_levels","id":"$l"}
send {"type":"response","id":"$l","success":true,"data":{"levels":["off","high"]}}
)" + getState(R"({"thinkingLevel":"high"})"), 1);
    fake.setScript(QStringLiteral("expect {}\n"), 2);
    fake.setScript(getState() + R"(
expect {"type":"get_available_models","id":"$m"}
send {"type":"response","id":"$m","success":true,"data":{"models":[]}}
)", 3);
    std::vector<Result<AgentModelDirectory, AgentConnectionError>> results;
    auto completion = [&](Result<AgentModelDirectory, AgentConnectionError> result) { results.push_back(result); };
    connect().discoverModels(QStringLiteral("anthropic/opus"), completion);
    ASSERT_TRUE(waitUntil([&] { return !results.empty(); }));
    ASSERT_TRUE(results[0].ok()) << results[0].error().message.toStdString();
    const auto& models = results[0].value().models;
    const auto opus = std::find_if(models.begin(), models.end(), [](const AgentModelOption& m) { return m.id == "anthropic/opus"; });
    ASSERT_NE(opus, models.end());
    ASSERT_TRUE(opus->reasoning);
    EXPECT_EQ(opus->reasoning->levels, QStringList({ "off", "high" }));
    EXPECT_EQ(opus->reasoning->defaultLevel, "high");

    connection->discoverModels(std::nullopt, completion);
    ASSERT_TRUE(fake.waitForReceived(1, 2));
    scheduler.advance(20);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].error().message, "Loading models timed out.");

    // A model id without its provider is refused before anything is sent.
    connect().discoverModels(QStringLiteral("gpt"), completion);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results[2].error().message, "Pi model must use provider/model-id.");
    EXPECT_EQ(fake.received(3).size(), 2);
}
