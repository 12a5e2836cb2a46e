#include "Features/Agents/CodexAdapter.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"
#include "Support/AgentParseResultText.h"

#include <gtest/gtest.h>

namespace {

class CodexAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en")); }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }

    const CodexAdapter adapter;
};

} // namespace

TEST_F(CodexAdapterTest, EventsToolItemsAndFileChanges)
{
    struct Case {
        const char* line;
        const char* parsed;
    };
    const Case cases[] = {
        { R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":2,"aggregated_output":"err"}})",
          "tool[item.completed] command_execution failed in=make out=err" },
        { R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":0,"aggregated_output":"ok"}})",
          "tool[item.completed] command_execution completed in=make out=ok" },
        { R"({"type":"item.started","item":{"type":"command_execution","command":"make"}})",
          "tool[item.started] command_execution running in=make" },
        // Only whole numbers are exit codes.
        { R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":2.5}})",
          "tool[item.completed] command_execution completed in=make" },
        { R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":"2"}})",
          "tool[item.completed] command_execution completed in=make" },
        { R"({"type":"item.completed","item":{"type":"web_search","query":"qt","status":"failed","error":"offline"}})",
          "tool[item.completed] web_search failed in=qt out=offline" },
        { R"({"type":"item.completed","item":{"type":"mcp_tool_call","server":"fs","tool":"write_file","arguments":{"path":"a.txt","content":"x"},"result":"done"}})",
          "tool[item.completed] fs.write_file completed in={\n  \"content\" : \"x\",\n  \"path\" : \"a.txt\"\n} out=done | change a.txt" },
        { R"({"type":"item.updated","item":{"type":"mcp_tool_call","tool":"write_file","arguments":{"path":"a.txt","content":"x"}}})",
          "tool[item.updated] write_file running in={\n  \"content\" : \"x\",\n  \"path\" : \"a.txt\"\n}" },
        { R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"a","kind":"add"},{"path":"b","kind":"update"}]}})",
          "tool[item.completed] file_change completed in=[\n  {\n    \"kind\" : \"add\",\n    \"path\" : \"a\"\n  },\n  {\n    \"kind\" : \"update\",\n    \"path\" : \"b\"\n  }\n] | change a | change b" },
        { R"({"type":"item.started","item":{"type":"file_change","changes":[{"path":"a"}]}})",
          "tool[item.started] file_change running in=[\n  {\n    \"path\" : \"a\"\n  }\n]" },
        // Without "changes" the item itself describes the change.
        { R"({"type":"item.completed","item":{"type":"file_change","path":"c","diff":"+x"}})",
          "tool[item.completed] file_change completed | change c" },
        // Kinds are matched exactly.
        { R"({"type":"item.completed","item":{"type":"Command_Execution","command":"make"}})", "" },
        { R"({"type":"item.delta","delta":"Hel"})", "text:Hel" },
        { R"({"type":"output_text","delta":"lo"})", "text:lo" },
        { R"({"type":"progress","delta":"lo"})", "" },
        { R"({"type":"item.completed","item":{"type":"agent_message","text":"Done."}})", "text:Done." },
        { R"({"type":"item.completed","thread_id":"T","item":{"type":"agent_message","text":""}})", "session:T" },
        { R"({"type":"item.completed","item":{"type":"error","message":"quota"}})", "error:quota" },
        { R"({"type":"turn.failed","error":"stream closed"})", "error:stream closed" },
        { R"({"type":"exec_command_begin","command":"ls"})", "tool[exec_command_begin] Running: ls running in=ls" },
        { R"({"type":"thread.started","thread_id":"T1","session_id":"S1"})", "session:T1" },
        { R"({"type":"thread.started","session_id":"S1"})", "session:S1" },
        { R"({"type":"item.completed","item":{"type":"agent_message","text":"A"},"last_message":"A","result":"R"})",
          "text:A | final:A" },
        { R"({"type":"item.completed","item":{"type":"command_execution","command":"ls","exit_code":0},"result":"R"})",
          "tool[item.completed] command_execution completed in=ls | final:R" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(agentParseResultText(adapter.parse(QString::fromUtf8(c.line), "emitted")), QString::fromUtf8(c.parsed));
    }
}

TEST_F(CodexAdapterTest, ToolUpdatesKeepTheItemsIdAndRecord)
{
    const char* line = R"({"type":"item.completed","item":{"id":"item_7","type":"command_execution","command":"make","exit_code":2}})";
    const AgentParseResult result = adapter.parse(line, {});
    ASSERT_EQ(result.tools.size(), 1);
    EXPECT_EQ(result.tools[0].id, "item_7");
    EXPECT_EQ(result.tools[0].raw,
              *BaseAgentAdapter::formatted(BaseAgentAdapter::jsonObject(line)->value("item")));
    EXPECT_TRUE(result.fileChanges.isEmpty());
}

TEST_F(CodexAdapterTest, GarbageGivesNothingButTheLineAsAStatus)
{
    for (const char* line : { "", R"({"type":5,"item":"x","delta":7,"thread_id":3,"last_message":[]})",
                              R"({"type":"item.completed","item":[{"type":"command_execution"}]})",
                              R"({"type":"item.completed","item":{"type":"agent_message","text":{"t":1}}})",
                              R"({"type":"turn.failed","error":{"message":"x"}})" }) {
        SCOPED_TRACE(line);
        EXPECT_EQ(agentParseResultText(adapter.parse(QString::fromUtf8(line), {})), "");
    }
    // Text that is no JSON object is passed on as it is, as the tool's own notice.
    for (const char* line : { "Reading prompt from stdin…", "[1,2]", "{\"type\":", "\xff\xfe" }) {
        SCOPED_TRACE(line);
        const AgentParseResult result = adapter.parse(QString::fromUtf8(line), {});
        EXPECT_EQ(agentParseResultText(result), "status:" + QString::fromUtf8(line));
    }
}
