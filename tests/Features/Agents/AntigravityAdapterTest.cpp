#include "Features/Agents/AntigravityAdapter.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"
#include "Support/AgentParseResultText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

class AntigravityAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en")); }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }

    const AntigravityAdapter adapter;
};

} // namespace

TEST_F(AntigravityAdapterTest, StepsResultsAndErrors)
{
    struct Case {
        const char* line;
        const char* parsed;
    };
    const Case cases[] = {
        // The delta wins over the tool fields beside it.
        { R"({"event":"step_update","conversation_id":"C","step_update":{"text_delta":"Hi","step_type":"tool","tool_call":{"name":"x"}}})",
          "text:Hi | session:C" },
        { R"({"event":"result","result":{"conversation_id":"C2","response":"Done.","error":"ignored"}})", "session:C2 | final:Done." },
        { R"({"event":"result","result":{"error":"quota"}})", "error:quota" },
        { R"({"event":"error","error":"crashed"})", "error:crashed" },
        { R"({"event":"step_update","step_update":{"step_type":"thinking","state":"DONE"}})", "" },
        { R"({"event":"step_update","step_update":{"step_type":"plan","state":"done","tool_call":{"name":"read_file","input":"a.txt","output":"x"}}})",
          "tool[DONE] read_file completed in=a.txt out=x" },
        { R"({"event":"step_update","step_update":{"step_type":"tool","tool_info":{"name":"grep","parameters":"foo"},"tool_call":{"name":"other"}}})",
          "tool[step_update] grep running in=foo" },
        { R"({"event":"step_update","step_update":{"step_type":"tool","state":"Error","tool_name":"run_command","tool_info":{"name":"shell","output":"boom"}}})",
          "tool[ERROR] run_command failed out=boom" },
        { R"({"event":"step_update","step_update":{"step_type":"tool","state":"success","tool_name":"write_to_file","tool_call":{"parameters":{"path":"a.txt","content":"x"},"output":"ok"}}})",
          "tool[SUCCESS] write_to_file completed in={\n  \"content\" : \"x\",\n  \"path\" : \"a.txt\"\n} out=ok | change a.txt" },
        // Without parameters or input, the whole tool information describes the change.
        { R"({"event":"step_update","step_update":{"step_type":"tool","state":"COMPLETED","tool_call":{"name":"edit_file","path":"b.txt","diff":"+y"}}})",
          "tool[COMPLETED] edit_file completed | change b.txt" },
        { R"({"event":"step_update","step_update":{"step_type":"tool","state":"RUNNING","tool_name":"write_file","tool_call":{"parameters":{"path":"a.txt","content":"x"}}}})",
          "tool[RUNNING] write_file running in={\n  \"content\" : \"x\",\n  \"path\" : \"a.txt\"\n}" },
        // An event named for a tool is its own step.
        { R"({"event":"tool_call","tool_call":{"name":"read_file","input":"a.txt"}})", "tool[tool_call] read_file running in=a.txt" },
        { R"({"event":"message","conversation_id":"C"})", "session:C" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(agentParseResultText(adapter.parse(QString::fromUtf8(c.line), "emitted")), QString::fromUtf8(c.parsed));
    }
}

TEST_F(AntigravityAdapterTest, ToolIdsComeFromTheToolTheStepOrItsIndex)
{
    struct Case {
        const char* step;
        const char* id;
    };
    const Case cases[] = {
        { R"("tool_call":{"id":"call-1"},"step_id":"s-9","step_index":3)", "call-1" },
        { R"("tool_call":{},"step_id":"s-9","step_index":3)", "s-9" },
        { R"("tool_call":{},"step_index":3)", "step-3" },
        { R"("tool_call":{},"step_index":0)", "step-0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const QString line = QString(R"({"event":"step_update","step_update":{"step_type":"tool",%1}})").arg(c.step);
        const AgentParseResult result = adapter.parse(line, {});
        ASSERT_EQ(result.tools.size(), 1);
        EXPECT_EQ(result.tools[0].id, c.id);
        EXPECT_EQ(result.tools[0].raw, *BaseAgentAdapter::formatted(*BaseAgentAdapter::jsonObject(line)));
    }
    // An index that is no whole number is no index.
    for (const char* index : { "3.5", "\"3\"", "null" }) {
        SCOPED_TRACE(index);
        const QString line = QString(R"({"event":"step_update","step_update":{"step_type":"tool","tool_call":{},"step_index":%1}})").arg(index);
        const AgentParseResult result = adapter.parse(line, {});
        ASSERT_EQ(result.tools.size(), 1);
        EXPECT_FALSE(result.tools[0].id.startsWith("step-"));
        EXPECT_FALSE(result.tools[0].id.isEmpty());
    }
}

TEST_F(AntigravityAdapterTest, GarbageGivesNothingButTheLineAsAStatus)
{
    for (const char* line : { "", R"({"event":7,"step_update":"x","result":[1],"conversation_id":5,"error":{}})",
                              R"({"event":"result","result":"Done."})", R"({"event":"step_update","step_update":[]})",
                              R"({"event":"step_update","step_update":{"text_delta":5}})" }) {
        SCOPED_TRACE(line);
        EXPECT_EQ(agentParseResultText(adapter.parse(QString::fromUtf8(line), {})), "");
    }
    for (const char* line : { "Thinking…", "null", "{\"event\":\"step" }) {
        SCOPED_TRACE(line);
        EXPECT_EQ(agentParseResultText(adapter.parse(QString::fromUtf8(line), {})), "status:" + QString::fromUtf8(line));
    }
}

// Refusals of the model service come in Google's API error shape, as an object or as the text of one,
// sometimes behind a prefix; the user reads their message, never the JSON around it.
TEST_F(AntigravityAdapterTest, RefusalsShowTheirMessage)
{
    const QString refusal = QStringLiteral("The request was blocked by the safety filter.");
    const QString google
        = QStringLiteral(R"({"error":{"code":400,"message":"%1","status":"INVALID_ARGUMENT"}})").arg(refusal);
    const QString quoted
        = QString::fromUtf8(QJsonDocument(QJsonArray { google }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    struct Case {
        QString error;
        QString shown;
    };
    const QList<Case> cases {
        { google, refusal },
        { QStringLiteral(R"({"code":400,"message":"%1","status":"INVALID_ARGUMENT"})").arg(refusal), refusal },
        { quoted, refusal },
        { QStringLiteral(R"("[API Error: %1]")").arg(quoted.mid(1).chopped(1)), refusal },
        // A message that is itself the service's JSON, as streaming endpoints return it.
        { QStringLiteral(R"({"error":{"code":429,"message":%1,"status":"RESOURCE_EXHAUSTED"}})")
                .arg(QString::fromUtf8(
                    QJsonDocument(QJsonArray { QStringLiteral(R"({"error":{"message":"Quota exceeded."}})") })
                        .toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1)),
            "Quota exceeded." },
        { QStringLiteral(R"([{"error":{"code":403,"message":"Permission denied.","status":"PERMISSION_DENIED"}}])"),
            "Permission denied." },
        { QStringLiteral(R"("  Model is overloaded.  ")"), "Model is overloaded." },
        // A text that only looks like JSON stays as it is.
        { QStringLiteral(R"("Unexpected token { in input")"), "Unexpected token { in input" },
        // Shapes without a message still say something.
        { QStringLiteral(R"({"code":500,"status":"INTERNAL"})"), R"({"code":500,"status":"INTERNAL"})" },
        { QStringLiteral(R"({"error":{"status":"UNAVAILABLE"}})"), R"({"status":"UNAVAILABLE"})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        for (const QString& line : { QStringLiteral(R"({"event":"error","error":%1})").arg(c.error),
                 QStringLiteral(R"({"event":"result","result":{"error":%1}})").arg(c.error) }) {
            EXPECT_EQ(agentParseResultText(adapter.parse(line, {})), "error:" + c.shown) << line.toStdString();
        }
    }
    // Nothing to show is no error at all, rather than an empty one.
    for (const char* error : { "{}", "[]", R"("  ")", "null", "7" }) {
        SCOPED_TRACE(error);
        EXPECT_EQ(agentParseResultText(adapter.parse(QString(R"({"event":"error","error":%1})").arg(error), {})), "");
    }
}

// Streaming endpoints send one error per chunk and validations one per field: each distinct message
// shows on a line of its own, whatever the array is wrapped in, and a long list shows its first few.
TEST_F(AntigravityAdapterTest, SeveralErrorsShowEachMessageOnce)
{
    const auto quoted = [](const QString& text) {
        return QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    const QString two
        = QStringLiteral(R"([{"error":{"code":429,"message":"Quota exceeded.","status":"RESOURCE_EXHAUSTED"}},)"
                         R"({"error":{"code":503,"message":"The model is overloaded.","status":"UNAVAILABLE"}}])");
    const QString both = QStringLiteral("Quota exceeded.\nThe model is overloaded.");
    struct Case {
        QString error;
        QString shown;
    };
    const QList<Case> cases {
        { two, both },
        { quoted(two), both },
        { quoted("[API Error: " + two + "]"), both },
        { quoted("Error [429]: " + two), both },
        { QStringLiteral(R"({"error":[{"message":"Quota exceeded."},{"message":"The model is overloaded."}]})"), both },
        { QStringLiteral(R"({"errors":[{"message":"Quota exceeded."},{"message":"The model is overloaded."}]})"),
            both },
        { QStringLiteral(R"({"error":{"message":%1}})").arg(quoted(two)), both },
        { QStringLiteral(R"(["Quota exceeded.",{"error":{"message":"Quota exceeded."}},"The model is overloaded."])"),
            both },
        // An object without a message is left out when others have one.
        { QStringLiteral(R"([{"error":{"code":500}},{"error":{"message":"Quota exceeded."}}])"), "Quota exceeded." },
        { QStringLiteral(R"(["a","b","c","d","e"])"), "a\nb\nc\n…" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        for (const QString& line : { QStringLiteral(R"({"event":"error","error":%1})").arg(c.error),
                 QStringLiteral(R"({"event":"result","result":{"error":%1}})").arg(c.error) }) {
            EXPECT_EQ(agentParseResultText(adapter.parse(line, {})), "error:" + c.shown) << line.toStdString();
        }
    }
}
