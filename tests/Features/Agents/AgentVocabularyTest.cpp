#include "Features/Agents/AgentEvent.h"
#include "Features/Agents/AgentPermissionMode.h"
#include "Features/Agents/AgentProviderKind.h"
#include "Features/Agents/AgentRunStatus.h"
#include "Features/Agents/AgentSessionTransport.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

class AgentVocabulary : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en")); }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }
};

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST_F(AgentVocabulary, RawValuesMatchOnlyTheExactCaseName)
{
    struct Case {
        QString text;
        bool provider, permission, status, transport;
    };
    const Case cases[] = {
        { "claudeCode", true, false, false, false },
        { "ClaudeCode", false, false, false, false },
        { "claude", false, false, false, false },
        { "Claude Code", false, false, false, false },
        { "pi", true, false, false, false },
        { "readOnly", false, true, false, false },
        { "read-only", false, false, false, false },
        { "askEachTime", false, true, false, false },
        { "canceled", false, false, true, false },
        { "cancelled", false, false, false, false },
        { "piRPC", false, false, false, true },
        { "", false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(AgentProviderKind::fromRawValue(c.text).has_value(), c.provider);
        EXPECT_EQ(AgentPermissionMode::fromRawValue(c.text).has_value(), c.permission);
        EXPECT_EQ(AgentRunStatus::fromRawValue(c.text).has_value(), c.status);
        EXPECT_EQ(AgentSessionTransport::fromRawValue(c.text).has_value(), c.transport);
    }
    for (AgentProviderKind kind : AgentProviderKind::allCases())
        EXPECT_EQ(AgentProviderKind::fromRawValue(kind.rawValue()), kind);
    for (AgentSessionTransport transport : AgentSessionTransport::allCases())
        EXPECT_EQ(AgentSessionTransport::fromRawValue(transport.rawValue()), transport);
}

TEST_F(AgentVocabulary, ProvidersHaveUntranslatedTitlesAndTheirProgramNames)
{
    UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("zh-Hans"));
    const std::tuple<AgentProviderKind, QString, QString> cases[] = {
        { AgentProviderKind::claudeCode, "Claude Code", "claude" },
        { AgentProviderKind::codex, "Codex", "codex" },
        { AgentProviderKind::antigravity, "Antigravity", "agy" },
        { AgentProviderKind::pi, "Pi Agent", "pi" },
    };
    for (const auto& [kind, title, program] : cases) {
        EXPECT_EQ(kind.title(), title);
        EXPECT_EQ(kind.executableName(), program);
    }
}

TEST_F(AgentVocabulary, PermissionDetailsTreatAskEachTimeAsReadOnly)
{
    const QString piReadOnly = "Pi receives read-only tools; it cannot ask before each tool call.";
    const QString cliReadOnly = "The CLI runs in read-only or plan mode. Requests to expand permissions are denied.";
    const QString cliWrite
        = "The CLI may edit workspace files. Additional permission requests appear in this task for your reply.";
    const std::tuple<AgentPermissionMode, AgentProviderKind, QString> cases[] = {
        { AgentPermissionMode::askEachTime, AgentProviderKind::pi, piReadOnly },
        { AgentPermissionMode::readOnly, AgentProviderKind::pi, piReadOnly },
        { AgentPermissionMode::askEachTime, AgentProviderKind::codex, cliReadOnly },
        { AgentPermissionMode::readOnly, AgentProviderKind::antigravity, cliReadOnly },
        { AgentPermissionMode::workspaceWrite, AgentProviderKind::claudeCode, cliWrite },
        { AgentPermissionMode::workspaceWrite, AgentProviderKind::antigravity, cliWrite },
        { AgentPermissionMode::workspaceWrite, AgentProviderKind::codex,
          "Codex writes are limited to the workspace and routed through automatic review." },
        { AgentPermissionMode::workspaceWrite, AgentProviderKind::pi,
          "Pi receives write tools; project resources follow Pi's saved folder trust." },
    };
    for (const auto& [mode, provider, text] : cases)
        EXPECT_EQ(mode.detail(provider), text) << mode.rawValue().toStdString() << " " << provider.rawValue().toStdString();
}

TEST_F(AgentVocabulary, TitlesFollowTheInterfaceLanguageAtEachCall)
{
    const AgentRunStatus status = AgentRunStatus::completed;
    EXPECT_EQ(status.title(), "Completed");
    UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("zh-Hans"));
    EXPECT_EQ(status.title(), QStringLiteral("已完成"));
}

TEST_F(AgentVocabulary, EventsRoundTripAndNeedEveryKey)
{
    const AgentEvent event(AgentEvent::Kind::status, "Ready");
    const QJsonObject json = event.toJson();
    EXPECT_EQ(json.value("id").toString(), json.value("id").toString().toUpper());
    EXPECT_EQ(json.value("id").toString().size(), 36);
    EXPECT_EQ(AgentEvent::fromJson(json), event);

    const auto lowerCase = AgentEvent::fromJson(object(R"({"id":"0a1b2c3d-0000-4000-8000-00000000abcd","kind":"tool","text":"x"})"));
    ASSERT_TRUE(lowerCase);
    EXPECT_EQ(lowerCase->id, QUuid("0a1b2c3d-0000-4000-8000-00000000abcd"));

    for (const char* bad : {
             R"({"kind":"tool","text":"x"})",
             R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","text":"x"})",
             R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","kind":"tool"})",
             R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","kind":"notice","text":"x"})",
             R"({"id":"not-a-uuid","kind":"tool","text":"x"})",
         })
        EXPECT_FALSE(AgentEvent::fromJson(object(bad))) << bad;
}
