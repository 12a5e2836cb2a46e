#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/CodexConnection.h"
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
send {"id":"$a","result":{}}
expect {"method":"initialized"}
)");

// A new thread T1 whose model is reported by the thread reply, then the prompt "hi" as turn U1.
const QString newThreadTurn = initialize + QStringLiteral(R"(
expect {"method":"thread/start","id":"$b"}
send {"id":"$b","result":{"thread":{"id":"T1","model":"gpt-5","turns":[]}}}
expect {"method":"model/list","id":"$c","params":{"limit":20}}
send {"id":"$c","result":{"data":[{"model":"other","isDefault":true}]}}
expect {"method":"turn/start","id":"$d","params":{"threadId":"T1","input":[{"type":"text","text":"hi"}]}}
send {"id":"$d","result":{"turn":{"id":"U1"}}}
send {"method":"turn/started","params":{"threadId":"T1","turn":{"id":"U1"}}}
)");

QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A received request without its generated id.
QJsonObject withoutID(QJsonObject message)
{
    message.remove(QStringLiteral("id"));
    return message;
}

class CodexConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setExecutable(fake.path(), AgentProviderKind::codex);
    }
    void TearDown() override
    {
        connection.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::codex);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    CodexConnection& connect(AgentPermissionMode permission = AgentPermissionMode::readOnly,
                             std::optional<QString> sessionID = std::nullopt)
    {
        connection = std::make_unique<CodexConnection>(workspace.path(), permission, sessionID, scheduler);
        recorder = std::make_unique<ConnectionRecorder>(*connection);
        return *connection;
    }

    QTemporaryDir workspace;
    FakeAgent fake { QStringLiteral("codex") };
    ManualScheduler scheduler;
    std::unique_ptr<CodexConnection> connection;
    std::unique_ptr<ConnectionRecorder> recorder;
};

} // namespace

TEST_F(CodexConnectionTest, HandshakeOpensTheThreadWithTheModesSettings)
{
    struct Case {
        AgentPermissionMode permission;
        std::optional<QString> sessionID;
        QString method;
        QString params;
    };
    const QList<Case> cases {
        { AgentPermissionMode::askEachTime, std::nullopt, "thread/start",
          R"({"cwd":"WS","sandbox":"read-only","approvalPolicy":"never","approvalsReviewer":"user"})" },
        { AgentPermissionMode::workspaceWrite, std::nullopt, "thread/start",
          R"({"cwd":"WS","sandbox":"workspace-write","approvalPolicy":"on-request","approvalsReviewer":"auto_review"})" },
        { AgentPermissionMode::readOnly, "T9", "thread/resume",
          R"({"cwd":"WS","sandbox":"read-only","approvalPolicy":"never","approvalsReviewer":"user","threadId":"T9"})" },
    };
    for (const Case& test : cases) {
        FakeAgent tool(QStringLiteral("codex"));
        AgentPreferences::setExecutable(tool.path(), AgentProviderKind::codex);
        tool.setScript(initialize + QStringLiteral(R"(
expect {"id":"$b"}
send {"id":"$b","result":{"thread":{"id":"T9","model":"","turns":[{"status":"completed"}]}}}
expect {"method":"model/list","id":"$c"}
send {"id":"$c","result":{"data":[{"model":"a"},{"model":"b","isDefault":true}]}}
expect {"method":"turn/start"}
)"));
        connect(test.permission, test.sessionID).start(QStringLiteral("hi"));
        ASSERT_TRUE(tool.waitForReceived(5));
        EXPECT_EQ(tool.arguments(), QStringList({ "app-server", "--listen", "stdio://" }));
        const auto lines = tool.received();
        EXPECT_EQ(withoutID(lines[0]), json(R"({"jsonrpc":"2.0","method":"initialize",
            "params":{"clientInfo":{"name":"tolvane","title":"Tolvane","version":"1.0"}}})"));
        EXPECT_EQ(lines[1], json(R"({"method":"initialized"})"));
        EXPECT_EQ(withoutID(lines[2]), json(QStringLiteral(R"({"jsonrpc":"2.0","method":"METHOD","params":PARAMS})")
                                                 .replace("METHOD", test.method)
                                                 .replace("PARAMS", test.params)
                                                 .replace("WS", workspace.path())));
        EXPECT_EQ(connection->sessionID(), "T9");
        EXPECT_EQ(connection->currentModelID, "b");
        EXPECT_EQ(connection->state(), AgentConnectionState::ready);
        connection->close();
    }
}

TEST_F(CodexConnectionTest, TurnStreamsMessagesAndToolsAndAnswersServerRequests)
{
    fake.setScript(newThreadTurn + QStringLiteral(R"(
send {"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","itemId":"m1","delta":"Hel"}}
send {"method":"item/agentMessage/delta","params":{"threadId":"OTHER","turnId":"U1","itemId":"m1","delta":"XX"}}
send {"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U0","itemId":"m1","delta":"YY"}}
send {"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","itemId":"m1","delta":"lo"}}
send {"method":"item/completed","params":{"threadId":"T1","turnId":"U1","item":{"type":"agentMessage","id":"m1","text":"Hello","phase":"commentary"}}}
send {"method":"item/started","params":{"threadId":"T1","turnId":"U1","item":{"type":"commandExecution","id":"c1","command":"make"}}}
send {"method":"item/completed","params":{"threadId":"T1","turnId":"U1","item":{"type":"commandExecution","id":"c1","command":"make","status":"completed","exitCode":1,"aggregatedOutput":"boom"}}}
send {"jsonrpc":"2.0","id":7,"method":"item/fileChange/requestApproval","params":{"threadId":"T1","itemId":"f1"}}
expect {"id":7}
send {"jsonrpc":"2.0","id":"s8","method":"item/unknown/request","params":{}}
expect {"id":"s8"}
send {"method":"item/completed","params":{"threadId":"T1","turnId":"U1","item":{"type":"agentMessage","id":"m2","text":" Done."}}}
send {"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1","status":"completed"}}}
)"));
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::completed);
    EXPECT_FALSE(recorder->ends[0].error);
    EXPECT_EQ(recorder->text(), "Hello Done.");
    EXPECT_EQ(recorder->updates.last().finalText, " Done.");
    EXPECT_EQ(connection->currentModelID, "gpt-5");

    const auto tools = recorder->tools();
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0].status, AgentRunStatus::running);
    EXPECT_EQ(tools[0].name, "commandExecution");
    EXPECT_EQ(tools[0].input, "make");
    EXPECT_EQ(tools[1].id, "c1");
    EXPECT_EQ(tools[1].status, AgentRunStatus::failed);
    EXPECT_EQ(tools[1].output, "boom");

    const auto lines = fake.received();
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[5], json(R"({"jsonrpc":"2.0","id":7,"result":{"decision":"decline"}})"));
    EXPECT_EQ(lines[6], json(R"({"jsonrpc":"2.0","id":"s8","error":{"code":-32601,"message":"Unsupported client request"}})"));
    const QJsonObject turnStart = lines[4]["params"].toObject();
    EXPECT_EQ(turnStart["clientUserMessageId"].toString().size(), 36);
    EXPECT_FALSE(turnStart.contains("model"));
}

TEST_F(CodexConnectionTest, QuestionsAreAnsweredInOrderAndTimeOutEmpty)
{
    fake.setScript(newThreadTurn + QStringLiteral(R"(
send {"jsonrpc":"2.0","id":"q","method":"item/tool/requestUserInput","params":{"threadId":"T1","questions":[{"id":"lang","header":"Language","question":"Which?","options":[{"label":"C"}]},{"id":"why","question":"Why?"},{"id":"never","question":"?"}]}}
expect {"id":"q"}
send {"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1","status":"completed"}}}
)"));
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return !connection->interactions().isEmpty(); }));
    const AgentInteraction first = connection->interactions()[0];
    EXPECT_EQ(first.title, "Language");
    EXPECT_EQ(first.detail, "Which?");
    EXPECT_EQ(first.choices, QList<AgentInteraction::Choice>({ { "C", "C" } }));
    connection->answer(first.id, QStringLiteral("C"));
    ASSERT_EQ(connection->interactions().size(), 1);
    EXPECT_EQ(connection->interactions()[0].detail, "Why?");
    scheduler.advance(119.9);
    EXPECT_EQ(connection->interactions().size(), 1);
    scheduler.advance(0.2);
    EXPECT_TRUE(connection->interactions().isEmpty());
    ASSERT_TRUE(recorder->waitForEnd());
    ASSERT_EQ(fake.received().size(), 6);
    EXPECT_EQ(fake.received()[5], json(R"({"jsonrpc":"2.0","id":"q","result":{"answers":{
        "lang":{"answers":["C"]},"why":{"answers":[]}}}})"));
}

TEST_F(CodexConnectionTest, InterruptSentOnceTheTurnIsKnownEndsCanceled)
{
    fake.setScript(initialize + QStringLiteral(R"(
expect {"method":"thread/start","id":"$b"}
send {"id":"$b","result":{"thread":{"id":"T1","model":"m"}}}
expect {"method":"model/list","id":"$c"}
send {"id":"$c","result":{}}
expect {"method":"turn/start","id":"$d"}
sleep 300
send {"id":"$d","result":{"turn":{"id":"U1"}}}
expect {"method":"turn/interrupt","id":"$e","params":{"threadId":"T1","turnId":"U1"}}
send {"id":"$e","result":{}}
send {"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1","status":"interrupted"}}}
)"));
    connect().start(QStringLiteral("hi"));
    ASSERT_TRUE(fake.waitForReceived(5));
    // The turn id is not known yet: the interrupt waits for the turn/start reply.
    connection->interrupt();
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::canceled);
    EXPECT_FALSE(recorder->ends[0].error);
    EXPECT_EQ(fake.received().size(), 6);
}

TEST_F(CodexConnectionTest, ResumedThreadStillRunningFailsBeforeTheTurn)
{
    struct Case {
        QString thread;
        QString error;
    };
    const QList<Case> cases {
        { R"({"id":"T1","turns":[{"status":"completed"},{"status":"inProgress"}]})",
          "The saved Codex thread is still running. The prompt was not sent." },
        { R"({"id":"T2","turns":[]})", "Codex resumed a different session." },
        { R"({"turns":[]})", "Codex resumed a different session." },
    };
    for (const Case& test : cases) {
        fake.setScript(initialize + QStringLiteral("expect {\"method\":\"thread/resume\",\"id\":\"$b\"}\n"
                                                   "send {\"id\":\"$b\",\"result\":{\"thread\":%1}}\n")
                                        .arg(test.thread));
        connect(AgentPermissionMode::readOnly, QStringLiteral("T1")).start(QStringLiteral("hi"));
        ASSERT_TRUE(recorder->waitForEnd());
        EXPECT_EQ(recorder->ends[0].status, AgentRunStatus::failed);
        EXPECT_EQ(recorder->ends[0].error, test.error);
        EXPECT_EQ(connection->state(), AgentConnectionState::failed);
    }
    for (int run = 1; run <= 3; ++run)
        EXPECT_EQ(fake.received(run).size(), 3);
}

TEST_F(CodexConnectionTest, ModelListingFollowsCursorsAndRefusesRepeats)
{
    const QString page = QStringLiteral(R"(
expect {"method":"model/list","id":"$p","params":{"limit":100%1}}
send {"id":"$p","result":{"data":[{"id":"%2","model":"%2","displayName":"%2"}]%3}}
)");
    fake.setScript(initialize + page.arg("", "m1", R"(,"nextCursor":"c1")") + page.arg(R"(,"cursor":"c1")", "m2", R"(,"nextCursor":"c2")")
                       + page.arg(R"(,"cursor":"c2")", "m3", ""),
                   1);
    fake.setScript(initialize + page.arg("", "m1", R"(,"nextCursor":"c1")") + page.arg(R"(,"cursor":"c1")", "m2", R"(,"nextCursor":"c1")"),
                   2);
    std::optional<Result<AgentModelDirectory, AgentConnectionError>> found;
    connect().discoverModels(std::nullopt, [&](Result<AgentModelDirectory, AgentConnectionError> result) { found = result; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }));
    ASSERT_TRUE(found->ok());
    ASSERT_EQ(found->value().models.size(), 3);
    EXPECT_EQ(found->value().models[2].id, "m3");
    EXPECT_EQ(connection->state(), AgentConnectionState::disconnected);

    found.reset();
    connection->discoverModels(std::nullopt, [&](Result<AgentModelDirectory, AgentConnectionError> result) { found = result; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }));
    ASSERT_FALSE(found->ok());
    EXPECT_EQ(found->error().message, "The model list could not be fully loaded.");
    EXPECT_EQ(connection->state(), AgentConnectionState::failed);
}
