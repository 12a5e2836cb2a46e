#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/BaseAgentAdapter.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The base class with the one-shot command of a tool that takes the prompt as its argument.
class PlainAdapter final : public BaseAgentAdapter {
public:
    PlainAdapter() : BaseAgentAdapter(AgentProviderKind::codex) { }
    Result<AgentCommand, AgentAdapterError> command(const QString& prompt, const QString& workspace,
                                                    AgentPermissionMode, const std::optional<QString>& sessionID) const override
    {
        QStringList arguments { "exec" };
        if (sessionID) {
            const auto checked = commandValue(*sessionID);
            if (!checked)
                return checked.error();
            arguments << "resume" << checked.value();
        }
        return BaseAgentAdapter::command(arguments << "--" << prompt, workspace);
    }
};

class BaseAgentAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en")); }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }

    PlainAdapter adapter;
};

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonValue value(const char* json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

} // namespace

TEST_F(BaseAgentAdapterTest, ScalarsReadAndFormatLeniently)
{
    EXPECT_FALSE(BaseAgentAdapter::string(value(R"("")")));
    EXPECT_FALSE(BaseAgentAdapter::string(value("42")));
    EXPECT_FALSE(BaseAgentAdapter::string(value("true")));
    EXPECT_FALSE(BaseAgentAdapter::string(QJsonValue(QJsonValue::Undefined)));
    EXPECT_EQ(BaseAgentAdapter::string(value(R"("x")")), "x");

    EXPECT_EQ(BaseAgentAdapter::formatted(value(R"("")")), "");
    EXPECT_FALSE(BaseAgentAdapter::formatted(value("null")));
    EXPECT_FALSE(BaseAgentAdapter::formatted(QJsonValue(QJsonValue::Undefined)));
    EXPECT_EQ(BaseAgentAdapter::formatted(value("42")), "42");
    EXPECT_EQ(BaseAgentAdapter::formatted(value("1.5")), "1.5");
    EXPECT_EQ(BaseAgentAdapter::formatted(value("true")), "1");
}

TEST_F(BaseAgentAdapterTest, ContainersArePrettyPrintedWithSortedKeysAndPlainSlashes)
{
    const auto text = BaseAgentAdapter::formatted(value(R"({"z":"a/b","a":[1,true,null],"m":{},"q":"say \"hi\"\n"})"));
    EXPECT_EQ(text, "{\n"
                    "  \"a\" : [\n"
                    "    1,\n"
                    "    true,\n"
                    "    null\n"
                    "  ],\n"
                    "  \"m\" : {},\n"
                    "  \"q\" : \"say \\\"hi\\\"\\n\",\n"
                    "  \"z\" : \"a/b\"\n"
                    "}");
    // What it writes reads back as the same value.
    EXPECT_EQ(QJsonDocument::fromJson(text->toUtf8()).object(),
              object(R"({"z":"a/b","a":[1,true,null],"m":{},"q":"say \"hi\"\n"})"));
}

TEST_F(BaseAgentAdapterTest, FirstStringLooksPastCaseAndIntoContainers)
{
    const QStringList path { "path" };
    EXPECT_EQ(BaseAgentAdapter::firstString(object(R"({"PATH":"upper"})"), path), "upper");
    EXPECT_EQ(BaseAgentAdapter::firstString(object(R"({"path":"","input":{"path":"nested"}})"), path), "nested");
    EXPECT_EQ(BaseAgentAdapter::firstString(object(R"({"args":"{\"file_path\":\"held\"}"})"), { "file_path" }), "held");
    EXPECT_FALSE(BaseAgentAdapter::firstString(object(R"({"other":{"path":"x"}})"), path));
}

TEST_F(BaseAgentAdapterTest, GeneratedDiffsListOldThenNewLines)
{
    const std::pair<const char*, QString> cases[] = {
        { R"({"old_string":"a\nb","new_string":"c"})", "-a\n-b\n+c" },
        { R"({"content":"x\ny"})", "-\n+x\n+y" },
        { R"({})", "" },
        { R"({"oldText":"a\r\nb","newText":"c"})", "-a\r\nb\n+c" },
    };
    for (const auto& [json, diff] : cases)
        EXPECT_EQ(BaseAgentAdapter::generatedDiff(object(json)), diff) << json;
}

TEST_F(BaseAgentAdapterTest, FileChangesNeedAPathAndFallBackToAPlaceholder)
{
    const auto fromText = adapter.fileChangeUpdates(QJsonValue(R"([{"path":"a","diff":"+1"},{"diff":"+2"}])"));
    ASSERT_EQ(fromText.size(), 1);
    EXPECT_EQ(fromText[0], AgentFileChange("a", "+1"));

    const auto withoutDiff = adapter.fileChangeUpdates(value(R"({"path":"b"})"));
    ASSERT_EQ(withoutDiff.size(), 1);
    EXPECT_EQ(withoutDiff[0].diff, "Diff not provided by the agent.");
    EXPECT_TRUE(adapter.fileChangeUpdates(value(R"("not json")")).isEmpty());

    const QJsonValue edit = value(R"({"file_path":"c.txt","new_string":"hi"})");
    EXPECT_FALSE(adapter.fileChangeForTool(QStringLiteral("Bash"), edit, {}));
    EXPECT_EQ(adapter.fileChangeForTool(QStringLiteral("MultiEDIT"), edit, {}), AgentFileChange("c.txt", "-\n+hi"));
    EXPECT_EQ(adapter.fileChangeForTool(QStringLiteral("write"), value(R"({"x":1})"), value(R"({"path":"d"})"))->path, "d");

    AgentToolCall call;
    call.name = "Edit";
    call.input = R"({"file_path":"c.txt","new_string":"hi"})";
    for (AgentRunStatus status : AgentRunStatus::allCases()) {
        if (status == AgentRunStatus::completed)
            continue;
        call.status = status;
        EXPECT_FALSE(adapter.fileChange(call)) << status.rawValue().toStdString();
    }
    call.status = AgentRunStatus::completed;
    EXPECT_EQ(adapter.fileChange(call)->path, "c.txt");
}

TEST_F(BaseAgentAdapterTest, ToolUpdatesFillWhatTheCallerLeavesOpen)
{
    const auto failed = adapter.toolUpdate(object(R"({"is_error":true,"tool_use_id":"t1"})"), "tool_result");
    EXPECT_EQ(failed.status, AgentRunStatus::failed);
    EXPECT_EQ(failed.id, "t1");

    const auto bare = adapter.toolUpdate(QJsonObject(), "tool_use");
    EXPECT_EQ(bare.status, AgentRunStatus::running);
    EXPECT_EQ(bare.name, "Agent tool activity");
    EXPECT_EQ(bare.id.size(), 36);
    EXPECT_FALSE(bare.input || bare.output);

    const auto command = adapter.toolUpdate(object(R"({"command":"ls -la","result":{"ok":1}})"), "item.completed");
    EXPECT_EQ(command.name, "Running: ls -la");
    EXPECT_EQ(command.input, "ls -la");
    EXPECT_EQ(command.output, "{\n  \"ok\" : 1\n}");
    EXPECT_EQ(command.status, AgentRunStatus::completed);
    EXPECT_EQ(command.phase, "item.completed");
    EXPECT_EQ(command.raw, *BaseAgentAdapter::formatted(object(R"({"command":"ls -la","result":{"ok":1}})")));

    const auto given = adapter.toolUpdate(object(R"({"name":"N","status":"failed"})"), "x", QStringLiteral("id"),
                                          QStringLiteral(""), QJsonValue("in"), QJsonValue::Undefined, AgentRunStatus::canceled);
    EXPECT_EQ(given.name, "");
    EXPECT_EQ(given.input, "in");
    EXPECT_EQ(given.status, AgentRunStatus::canceled);
}

TEST_F(BaseAgentAdapterTest, TheGenericParserTakesTheFirstRuleThatApplies)
{
    const auto completed = adapter.parseGeneric(object(R"({"type":"item.completed","result":"All done","changes":[{"path":"p"}],"thread_id":"th"})"), {});
    EXPECT_EQ(completed.finalText, "All done");
    ASSERT_EQ(completed.fileChanges.size(), 1);
    EXPECT_EQ(completed.fileChanges[0].path, "p");
    EXPECT_EQ(completed.sessionID, "th");

    const auto status = adapter.parseGeneric(object(R"({"status":"SUCCESS"})"), {});
    ASSERT_EQ(status.events.size(), 1);
    EXPECT_EQ(status.events[0].kind, AgentEvent::Kind::status);
    EXPECT_EQ(status.events[0].text, "Success");
    EXPECT_FALSE(status.finalText);

    const auto error = adapter.parseGeneric(object(R"({"type":"tool_call","error":"denied"})"), {});
    ASSERT_EQ(error.events.size(), 1);
    EXPECT_EQ(error.events[0].kind, AgentEvent::Kind::error);
    EXPECT_TRUE(error.tools.isEmpty());

    const auto delta = adapter.parseGeneric(object(R"({"type":"Text_Delta","delta":"Hi"})"), {});
    ASSERT_EQ(delta.events.size(), 1);
    EXPECT_EQ(delta.events[0].kind, AgentEvent::Kind::assistantText);
}

TEST_F(BaseAgentAdapterTest, LinesThatAreNotObjectsBecomeStatusEvents)
{
    const std::pair<QString, int> cases[] = { { "working", 1 }, { "", 0 }, { "[1,2]", 1 }, { "{\"type\":\"x\"}", 0 } };
    for (const auto& [line, events] : cases) {
        const auto result = adapter.parse(line, {});
        ASSERT_EQ(result.events.size(), events) << line.toStdString();
        if (events) {
            EXPECT_EQ(result.events[0].text, line);
        }
    }
}

TEST_F(BaseAgentAdapterTest, CommandsRunTheLocatedProgramWithADumbTerminalAndSafeValues)
{
    QTemporaryDir folder;
    const QString program = folder.filePath("codex");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    AgentPreferences::setExecutable(program, AgentProviderKind::codex);

    const auto command = adapter.command("hi", folder.path(), AgentPermissionMode::readOnly, QStringLiteral("s-1.2:3_x"));
    ASSERT_TRUE(command.ok());
    EXPECT_EQ(command.value().executable, program);
    EXPECT_EQ(command.value().arguments, (QStringList { "exec", "resume", "s-1.2:3_x", "--", "hi" }));
    EXPECT_EQ(command.value().workingDirectory, folder.path());
    EXPECT_EQ(command.value().environment.value("TERM"), "dumb");
    EXPECT_EQ(command.value().environment.value("PATH"), qEnvironmentVariable("PATH"));

    for (const QString& refused : { QStringLiteral("--resume"), QStringLiteral("a b"), QStringLiteral(""),
                                    QStringLiteral("x;y"), QStringLiteral("é") }) {
        const auto failed = adapter.command("hi", folder.path(), AgentPermissionMode::readOnly, refused);
        ASSERT_FALSE(failed.ok()) << refused.toStdString();
        EXPECT_EQ(failed.error().kind, AgentAdapterError::Kind::invalidArgument);
    }
    EXPECT_EQ(adapter.commandValue("-x").error().errorDescription(),
              QString::fromUtf8("Codex cannot be started with the session or reasoning value “-x”."));

    AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::codex);
}
