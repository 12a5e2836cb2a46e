#include "Features/Agents/AgentPreferences.h"

#include <gtest/gtest.h>

TEST(AgentPreferences, NothingStoredGivesTheDefaults)
{
    UserDefaults defaults;
    EXPECT_EQ(AgentPreferences::provider(defaults), AgentProviderKind::claudeCode);
    EXPECT_EQ(AgentPreferences::permission(defaults), AgentPermissionMode::readOnly);
    EXPECT_FALSE(AgentPreferences::workspace(defaults));
    for (AgentProviderKind kind : AgentProviderKind::allCases())
        EXPECT_FALSE(AgentPreferences::executable(kind, defaults));
}

TEST(AgentPreferences, StoredTextsReadAsTheirCaseOrTheDefault)
{
    struct Case {
        QString key, stored;
        std::optional<AgentProviderKind> provider;
        std::optional<AgentPermissionMode> permission;
    };
    const Case cases[] = {
        { "agents.selectedProvider", "codex", AgentProviderKind::codex, std::nullopt },
        { "agents.selectedProvider", "Codex", AgentProviderKind::claudeCode, std::nullopt },
        { "agents.selectedProvider", "pi", AgentProviderKind::pi, std::nullopt },
        { "agents.permissionMode", "workspaceWrite", std::nullopt, AgentPermissionMode::workspaceWrite },
        { "agents.permissionMode", "askEachTime", std::nullopt, AgentPermissionMode::readOnly },
        { "agents.permissionMode", "WorkspaceWrite", std::nullopt, AgentPermissionMode::readOnly },
    };
    for (const Case& c : cases) {
        UserDefaults defaults;
        defaults.setString(c.key, c.stored);
        if (c.provider) {
            EXPECT_EQ(AgentPreferences::provider(defaults), *c.provider) << c.stored.toStdString();
        }
        if (c.permission) {
            EXPECT_EQ(AgentPreferences::permission(defaults), *c.permission) << c.stored.toStdString();
        }
    }
}

TEST(AgentPreferences, SettersWriteRawValuesAndNoneRemovesTheKey)
{
    UserDefaults defaults;
    AgentPreferences::setProvider(AgentProviderKind::antigravity, defaults);
    AgentPreferences::setPermission(AgentPermissionMode::askEachTime, defaults);
    EXPECT_EQ(defaults.string("agents.selectedProvider"), "antigravity");
    EXPECT_EQ(defaults.string("agents.permissionMode"), "askEachTime");
    EXPECT_EQ(AgentPreferences::permission(defaults), AgentPermissionMode::readOnly);

    AgentPreferences::setWorkspace(QStringLiteral("/no/such/folder"), defaults);
    EXPECT_EQ(AgentPreferences::workspace(defaults), "/no/such/folder");
    AgentPreferences::setWorkspace(std::nullopt, defaults);
    EXPECT_FALSE(defaults.contains("agents.workspace"));
    defaults.setString("agents.workspace", "");
    EXPECT_FALSE(AgentPreferences::workspace(defaults));

    AgentPreferences::setExecutable(QStringLiteral(" /opt/codex "), AgentProviderKind::codex, defaults);
    EXPECT_EQ(defaults.string("agents.executable.codex"), " /opt/codex ");
    EXPECT_EQ(AgentPreferences::executable(AgentProviderKind::codex, defaults), " /opt/codex ");
    AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::codex, defaults);
    EXPECT_FALSE(defaults.contains("agents.executable.codex"));
}
