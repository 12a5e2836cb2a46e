#include "Features/Agents/AgentRunState.h"
#include "Features/Agents/AgentTurn.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

class AgentTurnRecords : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en")); }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }

    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
};

AgentToolUpdate update(QString id, std::optional<QString> name, std::optional<QString> input,
                       std::optional<QString> output, AgentRunStatus status, QString phase = {}, QString raw = {})
{
    return { std::move(id), std::move(name), std::move(input), std::move(output), status, std::move(phase), std::move(raw) };
}

QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST_F(AgentTurnRecords, UpdatesMergeIntoOneCallPerId)
{
    AgentTurn turn("Fix it");
    turn.receive(update("a", "Read", "x.txt", std::nullopt, AgentRunStatus::running, "call", "{1}"), t0);
    turn.receive(update("b", std::nullopt, std::nullopt, std::nullopt, AgentRunStatus::running), t0);
    // No name keeps the known one; an empty input replaces the known one.
    turn.receive(update("a", "", "", "ok", AgentRunStatus::completed, "result", "{2}"), t0.addSecs(1));
    turn.receive(update("a", std::nullopt, std::nullopt, std::nullopt, AgentRunStatus::running, "call", "{3}"), t0.addSecs(5));
    turn.receive(update("a", std::nullopt, std::nullopt, std::nullopt, AgentRunStatus::running, "call", ""), t0.addSecs(6));

    ASSERT_EQ(turn.tools.size(), 2);
    const AgentToolCall& call = turn.tools[0];
    EXPECT_EQ(call.id, "a");
    EXPECT_EQ(call.name, "Read");
    EXPECT_EQ(call.input, "");
    EXPECT_EQ(call.output, "ok");
    // Running again keeps the first end time.
    EXPECT_EQ(call.status, AgentRunStatus::running);
    EXPECT_EQ(call.startedAt, t0);
    EXPECT_EQ(call.endedAt, t0.addSecs(1));
    EXPECT_EQ(call.records, (QMap<QString, QString> { { "call", "{3}" }, { "result", "{2}" } }));
    EXPECT_EQ(turn.tools[1].id, "b");
    EXPECT_FALSE(turn.tools[1].endedAt);
}

TEST_F(AgentTurnRecords, AChangeOfAKnownPathReplacesItInPlace)
{
    AgentTurn turn("p");
    turn.receive(AgentFileChange("a.txt", "+1"));
    turn.receive(AgentFileChange("b.txt", "+2"));
    turn.receive(AgentFileChange("a.txt", "-3"));
    ASSERT_EQ(turn.fileChanges.size(), 2);
    EXPECT_EQ(turn.fileChanges[0], AgentFileChange("a.txt", "-3"));
    EXPECT_EQ(turn.fileChanges[1].path, "b.txt");
}

TEST_F(AgentTurnRecords, StatusTitleShowsTheExitCodeOnlyForAFailure)
{
    AgentTurn turn("p");
    turn.status = AgentRunStatus::failed;
    turn.exitCode = 2;
    EXPECT_EQ(turn.statusTitle(), "Exited with code 2");
    turn.exitCode.reset();
    EXPECT_EQ(turn.statusTitle(), "Failed");
    turn.status = AgentRunStatus::completed;
    turn.exitCode = 2;
    EXPECT_EQ(turn.statusTitle(), "Completed");
}

TEST_F(AgentTurnRecords, DetailsListOnlyTheSectionsACallHas)
{
    AgentToolCall call;
    call.id = "abc";
    call.startedAt = t0;
    call.status = AgentRunStatus::running;
    EXPECT_EQ(call.details(), "Call ID: abc\n\nStatus: Running");

    call.status = AgentRunStatus::completed;
    call.endedAt = t0.addMSecs(1250);
    call.input = "in";
    call.output = "out";
    call.records = { { "result", "R" }, { "call", "C" } };
    EXPECT_EQ(call.details(), "Call ID: abc\n\nStatus: Completed\n\nDuration: 1.25 s\n\nInput\nin\n\nOutput\nout"
                              "\n\nEvent: call\nC\n\nEvent: result\nR");
}

TEST_F(AgentTurnRecords, LongDiffsAreCutAtTheirFirstHundredThousandCharacters)
{
    const QString exact(AgentFileChange::diffLimit, QLatin1Char('x'));
    EXPECT_EQ(AgentFileChange("f", exact).diff, exact);
    EXPECT_EQ(AgentFileChange("f", exact + "y").diff, exact + "\n…\nDiff preview truncated.");
    // Characters are what a reader sees: "e" with a combining accent counts once.
    const QString accented = QString(AgentFileChange::diffLimit, QLatin1Char('x')).replace(0, 1, QStringLiteral("e\u0301"));
    EXPECT_EQ(AgentFileChange("f", accented).diff, accented);
    // An emoji across the cut is kept whole: the diff stays valid UTF-16.
    const QString emoji = QString(AgentFileChange::diffLimit - 1, QLatin1Char('x')) + QStringLiteral("\U0001F600");
    EXPECT_EQ(AgentFileChange("f", emoji + "z").diff, emoji + "\n…\nDiff preview truncated.");
    // A stored diff is read back as it is.
    const auto stored = AgentFileChange::fromJson(QJsonObject { { "path", "f" }, { "diff", exact + "yz" } });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->diff, exact + "yz");
}

TEST_F(AgentTurnRecords, DiffCountsSkipHeadersAndSummaryNamesPlaceholders)
{
    const AgentFileChange change("f", "--- a/f\n+++ b/f\n@@ -1 +1,2 @@\n-old\n+new\n+more");
    EXPECT_EQ(change.additions(), 2);
    EXPECT_EQ(change.removals(), 1);
    EXPECT_EQ(change.summary(), "+2 -1");
    EXPECT_EQ(AgentFileChange("f", "+++added line\n").additions(), 0);
    EXPECT_EQ(AgentFileChange("f", "context only").summary(), "+0 -0");
    for (const QString& placeholder : { QString(), QStringLiteral("Diff not provided by the agent."), QStringLiteral("Agent 未提供 diff。") })
        EXPECT_EQ(AgentFileChange("f", placeholder).summary(), "Diff unavailable");
}

TEST_F(AgentTurnRecords, ATurnReadsLenientlyAroundItsPrompt)
{
    const auto turn = AgentTurn::fromJson(object(R"({"prompt":"x"})"));
    ASSERT_TRUE(turn);
    EXPECT_FALSE(turn->id.isNull());
    EXPECT_EQ(turn->prompt, "x");
    EXPECT_EQ(turn->status, AgentRunStatus::running);
    EXPECT_TRUE(turn->additionalPrompts.isEmpty() && turn->tools.isEmpty() && turn->fileChanges.isEmpty()
                && turn->notices.isEmpty() && turn->assistantText.isEmpty());
    EXPECT_FALSE(turn->transport || turn->exitCode || turn->error);

    for (const char* bad : {
             R"({})",
             R"({"prompt":1})",
             R"({"prompt":"x","status":"done"})",
             R"({"prompt":"x","exitCode":1.5})",
             R"({"prompt":"x","transport":"ssh"})",
             R"({"prompt":"x","additionalPrompts":[1]})",
             R"({"prompt":"x","tools":[{"id":"a","name":"","input":"","output":"","status":"running","startedAt":0}]})",
         })
        EXPECT_FALSE(AgentTurn::fromJson(object(bad))) << bad;
}

TEST_F(AgentTurnRecords, RunStatesRoundTripWithoutWritingAbsentFields)
{
    AgentRunState state;
    AgentTurn turn("Do it");
    turn.transport = AgentSessionTransport::codexAppServer;
    turn.assistantText = "Done";
    turn.status = AgentRunStatus::failed;
    turn.exitCode = -3;
    turn.error = "boom";
    turn.additionalPrompts = { "also" };
    turn.notices.append(AgentEvent(AgentEvent::Kind::error, "bad"));
    turn.receive(update("t1", "Edit", "{}", "ok", AgentRunStatus::completed, "end", "raw"), t0);
    turn.receive(AgentFileChange("a.txt", "+x"));
    state.turns = { AgentTurn("first"), turn };
    state.sessionID = "s-1";
    state.reasoningEffort = "high";

    const QJsonObject json = state.toJson();
    for (const char* absent : { "sessionTransport", "modelID", "defaultModelID" })
        EXPECT_FALSE(json.contains(absent)) << absent;
    EXPECT_FALSE(json.value("turns").toArray().at(0).toObject().contains("exitCode"));
    const QByteArray written = QJsonDocument(json).toJson(QJsonDocument::Compact);
    EXPECT_FALSE(written.contains("null"));
    EXPECT_EQ(AgentRunState::fromJson(QJsonDocument::fromJson(written).object()), state);

    EXPECT_EQ(state.assistantText(), "Done");
    state.setAssistantText("Changed");
    EXPECT_EQ(state.turns.last().assistantText, "Changed");
    AgentRunState empty;
    empty.setAssistantText("ignored");
    EXPECT_EQ(empty.assistantText(), "");
}

TEST_F(AgentTurnRecords, AToolCallWithoutRecordsFailsItsWholeRunState)
{
    const QByteArray call = R"({"id":"a","name":"","input":"","output":"","status":"running","startedAt":1700000000000})";
    EXPECT_TRUE(AgentToolCall::fromJson(object(call.chopped(1) + R"(,"records":{}})")));
    EXPECT_FALSE(AgentToolCall::fromJson(object(call)));
    EXPECT_FALSE(AgentToolCall::fromJson(object(call.chopped(1) + R"(,"records":{"x":1}})")));
    EXPECT_FALSE(AgentRunState::fromJson(object(R"({"turns":[{"prompt":"p","tools":[)" + call + "]}]}")));
}
