#include "Features/Agents/ACPConnection.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/ClaudeConnection.h"
#include "Features/Agents/CodexConnection.h"
#include "Features/Agents/PiConnection.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"
#include "Support/ConnectionRecorder.h"
#include "Support/FakeAgent.h"
#include "Fakes/ManualScheduler.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using DesktopTools::waitUntil;

namespace {

const QString handshake = QStringLiteral(R"(
expect {"type":"control_request","request_id":"$init","request":{"subtype":"initialize"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$init","response":{}}}
expect {"type":"user","session_id":"$sid"}
)");
const QString result = QStringLiteral("send {\"type\":\"result\",\"subtype\":\"success\",\"session_id\":\"$sid\",\"result\":\"ok\"}\n");

// The shared behaviour of every transport, seen through the Claude Code and Codex transports.
class AgentConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setExecutable(claude.path(), AgentProviderKind::claudeCode);
        AgentPreferences::setExecutable(codex.path(), AgentProviderKind::codex);
    }
    void TearDown() override
    {
        connection.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::claudeCode);
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::codex);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    AgentConnection& connectClaude(const QString& script)
    {
        claude.setScript(script);
        connection = std::make_unique<ClaudeConnection>(workspace.path(), AgentPermissionMode::readOnly, std::nullopt,
                                                        QStringLiteral("5a3b1c2d-0000-4000-8000-000000000001"), scheduler);
        recorder = std::make_unique<ConnectionRecorder>(*connection);
        return *connection;
    }
    AgentConnection& connectCodex(const QString& script)
    {
        codex.setScript(script);
        connection = std::make_unique<CodexConnection>(workspace.path(), AgentPermissionMode::readOnly, std::nullopt, scheduler);
        recorder = std::make_unique<ConnectionRecorder>(*connection);
        return *connection;
    }
    // Lets late process reports arrive, to show that nothing more is reported.
    static void settle() { waitUntil([] { return false; }, 300); }

    QTemporaryDir workspace;
    FakeAgent claude { QStringLiteral("claude") };
    FakeAgent codex { QStringLiteral("codex") };
    ManualScheduler scheduler;
    std::unique_ptr<AgentConnection> connection;
    std::unique_ptr<ConnectionRecorder> recorder;
};

} // namespace

TEST_F(AgentConnectionTest, FaultsFailTheConnectionAndEndTheTurnOnce)
{
    struct Case {
        const char* name;
        bool codex;
        QString script;
        QString error;
    };
    const QList<Case> cases {
        { "error null", true, R"(
expect {"method":"initialize","id":"$a"}
send {"id":"$a","error":null}
)",
          "Agent request failed." },
        { "error object", true, R"(
expect {"method":"initialize","id":"$a"}
send {"id":"$a","error":{"message":"no/way"}}
)",
          "{\n  \"message\" : \"no/way\"\n}" },
        { "stray line", false, handshake + "raw Loading plugins...\\n\n", "Invalid JSON from the agent connection." },
        { "JSON array", false, handshake + "raw [1,2]\\n\n", "Invalid JSON from the agent connection." },
        { "exit 0 while ready", false, handshake + "exit 0\n", "Agent connection exited (0). The prompt was not resent." },
        { "exit 3 with standard error", false, handshake + "stderr quota exceeded\nexit 3\n", "quota exceeded" },
        { "output closed, then exit", false, handshake + "close-stdout\nsleep 100\nexit 0\n",
          "Agent connection exited (0). The prompt was not resent." },
        { "empty session id", true, R"(
expect {"method":"initialize","id":"$a"}
send {"id":"$a","result":{}}
expect {"method":"initialized"}
expect {"method":"thread/start","id":"$b"}
send {"id":"$b","result":{"thread":{"id":""}}}
expect {"method":"model/list","id":"$c"}
send {"id":"$c","result":{}}
)",
          "Agent did not return a session ID." },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AgentConnection& tool = test.codex ? connectCodex(test.script) : connectClaude(test.script);
        tool.start(QStringLiteral("hi"));
        ASSERT_TRUE(recorder->waitForEnd());
        settle();
        ASSERT_EQ(recorder->ends.size(), 1);
        EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::failed);
        EXPECT_EQ(recorder->ends[0].error, test.error);
        EXPECT_EQ(tool.lastError(), test.error);
        EXPECT_EQ(tool.state(), AgentConnectionState::failed);
        EXPECT_FALSE(tool.isActive());
    }
}

TEST_F(AgentConnectionTest, StandardErrorTailJoinsTheMessageOnce)
{
    connectClaude(handshake + "stderr plugin warning\nraw not json\\n\n").start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->ends[0].error, "Invalid JSON from the agent connection.\nplugin warning");
}

TEST_F(AgentConnectionTest, LinesAfterCloseAreDropped)
{
    connectClaude(handshake + "ignore-term\nsleep 200\nraw not json\\n\n").start(QStringLiteral("hi"));
    ASSERT_TRUE(claude.waitForReceived(2));
    connection->close();
    settle();
    ASSERT_EQ(recorder->ends.size(), 1);
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::canceled);
    EXPECT_FALSE(recorder->ends[0].error);
    EXPECT_EQ(connection->state(), AgentConnectionState::disconnected);
    EXPECT_FALSE(connection->lastError());
    // A closed connection starts the tool again, with the session it had.
    claude.setScript(handshake + result);
    connection->start(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return recorder->ends.size() == 2; }));
    EXPECT_EQ(recorder->ends[1].status, AgentRunStatus::completed);
    EXPECT_TRUE(claude.arguments(2).contains("--resume"));
}

TEST_F(AgentConnectionTest, RepliesThatMatchNoRequestAreDropped)
{
    connectClaude(handshake + R"(
send {"type":"control_response","response":{"subtype":"error","request_id":"$init","error":"late"}}
send {"type":"control_response","response":{"subtype":"error","request_id":"unknown","error":"stray"}}
send {"jsonrpc":"2.0","id":1,"error":{"message":"numeric"}}
)" + result).start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::completed);
    EXPECT_EQ(connection->state(), AgentConnectionState::ready);
}

TEST_F(AgentConnectionTest, DeadlinesRunInVirtualTime)
{
    struct Case {
        const char* name;
        double before;
        QString error;
    };
    // An unanswered request, an unacknowledged interrupt, a turn without end.
    const QList<Case> cases {
        { "request", 60, "Agent request timed out: initialize. The prompt was not resent." },
        { "interrupt", 15, "Agent did not acknowledge interruption; the connection was closed." },
        { "turn", 1800, "Agent turn timed out. Its outcome is uncertain; the prompt was not resent." },
    };
    for (int run = 1; run <= cases.size(); ++run) {
        const Case& test = cases[run - 1];
        SCOPED_TRACE(test.name);
        const bool request = QString(test.name) == "request";
        connectClaude(request ? QStringLiteral("expect {}\n") : handshake).start(QStringLiteral("hi"));
        ASSERT_TRUE(claude.waitForReceived(request ? 1 : 2, run));
        if (QString(test.name) == "interrupt") {
            scheduler.advance(1000);
            connection->interrupt();
        }
        scheduler.advance(test.before - 0.001);
        EXPECT_TRUE(recorder->ends.isEmpty());
        scheduler.advance(0.002);
        ASSERT_EQ(recorder->ends.size(), 1);
        EXPECT_EQ(recorder->ends[0].status,
                  QString(test.name) == "interrupt" ? AgentRunStatus::canceled : AgentRunStatus::failed);
        EXPECT_EQ(recorder->ends[0].error, test.error);
        EXPECT_EQ(connection->state(), AgentConnectionState::failed);
    }
}

TEST_F(AgentConnectionTest, IdleConnectionClosesWithoutTurnEnd)
{
    connectClaude(handshake + result).start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    scheduler.advance(899.9);
    EXPECT_EQ(connection->state(), AgentConnectionState::ready);
    scheduler.advance(0.2);
    EXPECT_EQ(connection->state(), AgentConnectionState::disconnected);
    EXPECT_EQ(recorder->ends.size(), 1);
    // The tool was told to stop.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(claude.pid()), 0) != 0; }));

    std::optional<AgentConnectionError> refused;
    connection->selectModel(QStringLiteral("opus"), [&](std::optional<AgentConnectionError> error) { refused = error; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "Wait until the Agent is idle before changing models.");
}

TEST_F(AgentConnectionTest, InterruptBeforeReadyClosesAndRelaunchesLater)
{
    connectClaude(QStringLiteral("expect {}\n")).start(QStringLiteral("hi"));
    connection->interrupt();
    ASSERT_EQ(recorder->ends.size(), 1);
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::canceled);
    EXPECT_EQ(connection->state(), AgentConnectionState::disconnected);
}

TEST_F(AgentConnectionTest, ModelDiscoveryEndsOnceWhateverHappens)
{
    std::vector<Result<AgentModelDirectory, AgentConnectionError>> results;
    auto completion = [&](Result<AgentModelDirectory, AgentConnectionError> result) { results.push_back(result); };

    connectClaude(QStringLiteral("expect {}\n")).discoverModels(std::nullopt, completion);
    ASSERT_TRUE(claude.waitForReceived(1));
    scheduler.advance(19.9);
    EXPECT_TRUE(results.empty());
    scheduler.advance(0.2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error().message, "Loading models timed out.");
    EXPECT_EQ(connection->state(), AgentConnectionState::failed);
    // Only a disconnected connection discovers.
    connection->discoverModels(std::nullopt, completion);
    EXPECT_EQ(claude.runCount(), 1);

    connectClaude(QStringLiteral("expect {}\n")).discoverModels(std::nullopt, completion);
    connection->close();
    connection->close();
    settle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].error().message, "Loading models was cancelled.");
    EXPECT_TRUE(recorder->ends.isEmpty());
}

TEST_F(AgentConnectionTest, AdditionalInputIsIgnoredByDefault)
{
    bool accepted = false;
    connectCodex({}).additionalInput(QStringLiteral("more"), AgentAdditionalInput::steer, [&] { accepted = true; });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(AgentAdditionalInput::fromRawValue("followUp"), AgentAdditionalInput::followUp);
    EXPECT_EQ(AgentAdditionalInput(AgentAdditionalInput::steer).title(), "Steer after current tools");
}

TEST(AgentConnectionFactory, PicksTheTransportOfTheProviderAndLaunchesNothing)
{
    ManualScheduler scheduler;
    const QString folder = QStringLiteral("/tmp");
    auto first = AgentConnection::make(AgentProviderKind::claudeCode, folder, AgentPermissionMode::readOnly, std::nullopt, scheduler);
    auto second = AgentConnection::make(AgentProviderKind::claudeCode, folder, AgentPermissionMode::readOnly, std::nullopt, scheduler);
    auto* claude = dynamic_cast<ClaudeConnection*>(first.get());
    ASSERT_TRUE(claude);
    const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(claude->initialSessionID).hasMatch()) << claude->initialSessionID.toStdString();
    EXPECT_NE(claude->initialSessionID, dynamic_cast<ClaudeConnection*>(second.get())->initialSessionID);

    auto codex = AgentConnection::make(AgentProviderKind::codex, folder, AgentPermissionMode::workspaceWrite,
                                       QStringLiteral("thread-1"), scheduler);
    EXPECT_TRUE(dynamic_cast<CodexConnection*>(codex.get()));
    EXPECT_EQ(codex->sessionID(), "thread-1");
    EXPECT_EQ(codex->permission(), AgentPermissionMode::workspaceWrite);

    auto pi = AgentConnection::make(AgentProviderKind::pi, folder, AgentPermissionMode::askEachTime, std::nullopt, scheduler);
    EXPECT_TRUE(dynamic_cast<PiConnection*>(pi.get()));
    EXPECT_EQ(pi->permission(), AgentPermissionMode::readOnly);
    EXPECT_TRUE(dynamic_cast<ACPConnection*>(
        AgentConnection::make(AgentProviderKind::antigravity, folder, AgentPermissionMode::readOnly, std::nullopt, scheduler).get()));
    EXPECT_EQ(pi->state(), AgentConnectionState::disconnected);
}
