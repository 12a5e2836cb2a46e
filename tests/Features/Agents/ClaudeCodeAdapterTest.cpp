#include "Features/Agents/ClaudeCodeAdapter.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

class ClaudeCodeAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en")); }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }

    ClaudeCodeAdapter adapter;
};

// The events of a result as "kind:text" entries.
QStringList events(const AgentParseResult& result)
{
    QStringList list;
    for (const AgentEvent& event : result.events)
        list.append(event.kind.rawValue() + ":" + event.text);
    return list;
}

} // namespace

TEST_F(ClaudeCodeAdapterTest, MessagesYieldEventsAndFinalText)
{
    struct Case {
        const char* line;
        QString emitted;
        QStringList events;
        std::optional<QString> finalText = std::nullopt;
    };
    const QList<Case> cases {
        { R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"text":"Hi"}}})", "", { "assistantText:Hi" } },
        { R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"text":""}}})", "", {} },
        { R"({"type":"stream_event","event":{"type":"message_stop"},"error":"ignored"})", "", {} },
        { R"({"type":"stream_event","error":"lost"})", "", { "error:lost" } },
        { R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hel"},{"type":"text","text":"lo"}]}})", "", { "assistantText:Hello" } },
        { R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hel"},{"type":"text","text":"lo"}]}})", "Say Hello", {} },
        { R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello"}]}})", "Hello world", { "assistantText:Hello" } },
        { R"({"type":"user","message":{"content":"plain"}})", "", {} },
        { R"({"type":"RESULT","result":"Done","error":"no"})", "", {}, "Done" },
        { R"({"type":"result","error":"Broke"})", "", { "error:Broke" } },
        { "not json", "", { "status:not json" } },
        { "", "", {} },
    };
    for (const Case& test : cases) {
        const AgentParseResult result = adapter.parse(QString::fromUtf8(test.line), test.emitted);
        EXPECT_EQ(events(result), test.events) << test.line;
        EXPECT_EQ(result.finalText, test.finalText) << test.line;
        EXPECT_TRUE(result.fileChanges.isEmpty());
    }
}

TEST_F(ClaudeCodeAdapterTest, ToolBlocksBecomeToolUpdates)
{
    const AgentParseResult started = adapter.parse(QStringLiteral(
        R"({"type":"assistant","session_id":"s1","message":{"content":[{"type":"thinking","thinking":"hm"},
        {"type":"tool_use","id":"t1","name":"Edit","input":{"file_path":"a.c"}}]}})"), {});
    EXPECT_EQ(started.sessionID, "s1");
    EXPECT_TRUE(started.events.isEmpty());
    ASSERT_EQ(started.tools.size(), 1);
    EXPECT_EQ(started.tools[0].id, "t1");
    EXPECT_EQ(started.tools[0].name, "Edit");
    EXPECT_EQ(started.tools[0].input, "{\n  \"file_path\" : \"a.c\"\n}");
    EXPECT_EQ(started.tools[0].status, AgentRunStatus::running);

    const AgentParseResult ended = adapter.parse(QStringLiteral(
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":[{"type":"text","text":"no"}]},
        {"type":"tool_result","tool_use_id":"t2","content":"ok"}]}})"), {});
    ASSERT_EQ(ended.tools.size(), 2);
    EXPECT_EQ(ended.tools[0].id, "t1");
    EXPECT_EQ(ended.tools[0].status, AgentRunStatus::failed);
    EXPECT_EQ(ended.tools[0].name, "");
    EXPECT_TRUE(ended.tools[0].output->startsWith("[\n"));
    EXPECT_EQ(ended.tools[1].status, AgentRunStatus::completed);
    EXPECT_EQ(ended.tools[1].output, "ok");

    const AgentParseResult block = adapter.parse(QStringLiteral(
        R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"tool_use","id":"t3","name":"Bash"}}})"), {});
    ASSERT_EQ(block.tools.size(), 1);
    EXPECT_EQ(block.tools[0].phase, "content_block_start");
    EXPECT_EQ(block.tools[0].name, "Bash");
}
