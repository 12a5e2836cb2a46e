#include "Features/Agents/PiAdapter.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

class PiAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en")); }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }

    PiAdapter adapter;
};

} // namespace

TEST_F(PiAdapterTest, EventsYieldTextFinalTextAndSession)
{
    struct Case {
        const char* line;
        QStringList texts;
        std::optional<QString> finalText = std::nullopt;
        std::optional<QString> sessionID = std::nullopt;
    };
    const QList<Case> cases {
        { R"({"type":"session","id":"s1"})", {}, std::nullopt, "s1" },
        { R"({"type":"message_update","id":"s1"})", {} },
        { R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","delta":"Hi"}})", { "assistantText:Hi" } },
        { R"({"type":"message_update","assistantMessageEvent":{"type":"thinking_delta","delta":"hm"}})", {} },
        { R"({"type":"message_end","message":{"role":"user","content":[{"type":"text","text":"q"}]}})", {} },
        { R"({"type":"message_end","message":{"role":"assistant","content":[{"type":"toolCall","id":"t"}]}})", {}, "" },
        { R"({"type":"agent_end","messages":[{"role":"assistant","content":[{"type":"text","text":"A"},{"type":"text","text":"B"}]},
            {"role":"toolResult","content":[]}]})", {}, "AB" },
        { R"({"type":"agent_end","messages":[{"role":"user","content":[]}]})", {} },
        { R"({"type":"status","error":"Down"})", { "error:Down" } },
        { "garbage", { "status:garbage" } },
    };
    for (const Case& test : cases) {
        const AgentParseResult result = adapter.parse(QString::fromUtf8(test.line), {});
        QStringList texts;
        for (const AgentEvent& event : result.events)
            texts.append(event.kind.rawValue() + ":" + event.text);
        EXPECT_EQ(texts, test.texts) << test.line;
        EXPECT_EQ(result.finalText, test.finalText) << test.line;
        EXPECT_EQ(result.sessionID, test.sessionID) << test.line;
    }
}

TEST_F(PiAdapterTest, ToolExecutionsYieldUpdatesAndFileChanges)
{
    const AgentParseResult edited = adapter.parse(QStringLiteral(
        R"({"type":"tool_execution_end","toolCallId":"t1","toolName":"edit","args":{"path":"a.c","oldText":"x","newText":"y"},"result":"ok"})"), {});
    ASSERT_EQ(edited.tools.size(), 1);
    EXPECT_EQ(edited.tools[0].status, AgentRunStatus::completed);
    ASSERT_EQ(edited.fileChanges.size(), 1);
    EXPECT_EQ(edited.fileChanges[0].path, "a.c");

    const AgentParseResult failed = adapter.parse(QStringLiteral(
        R"({"type":"tool_execution_end","toolCallId":"t1","toolName":"edit","isError":true,"args":{"path":"a.c","newText":"y"}})"), {});
    EXPECT_EQ(failed.tools[0].status, AgentRunStatus::failed);
    EXPECT_TRUE(failed.fileChanges.isEmpty());

    const AgentParseResult partial = adapter.parse(QStringLiteral(
        R"({"type":"tool_execution_update","toolCallId":"t1","toolName":"bash","partialResult":"half"})"), {});
    EXPECT_EQ(partial.tools[0].status, AgentRunStatus::running);
    EXPECT_EQ(partial.tools[0].output, "half");
}
