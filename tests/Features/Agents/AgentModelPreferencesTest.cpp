#include "Features/Agents/AgentModelPreferences.h"
#include "Platform/UserDefaults.h"

#include <QJsonObject>

#include <gtest/gtest.h>

TEST(AgentModelPreferences, NothingStoredGivesNothing)
{
    UserDefaults defaults;
    const AgentModelPreferences preferences { defaults };
    for (AgentProviderKind provider : AgentProviderKind::allCases()) {
        EXPECT_FALSE(preferences.selection(provider));
        EXPECT_TRUE(preferences.recent(provider).isEmpty());
        EXPECT_FALSE(preferences.reasoning(provider, std::nullopt));
        EXPECT_FALSE(preferences.reasoning(provider, QStringLiteral("m")));
    }
}

TEST(AgentModelPreferences, RecentListKeepsFiveNewestWithoutRepeats)
{
    UserDefaults defaults;
    const AgentModelPreferences preferences { defaults };
    for (const char* id : { "a", "b", "c", "d", "e", "f", "b" })
        preferences.remember(QString::fromLatin1(id), AgentProviderKind::codex);
    EXPECT_EQ(preferences.recent(AgentProviderKind::codex), QStringList({ "b", "f", "e", "d", "c" }));
    EXPECT_EQ(preferences.selection(AgentProviderKind::codex), "b");
    EXPECT_TRUE(preferences.recent(AgentProviderKind::pi).isEmpty()) << "other providers untouched";

    preferences.remember(std::nullopt, AgentProviderKind::codex);
    EXPECT_FALSE(preferences.selection(AgentProviderKind::codex));
    EXPECT_EQ(preferences.recent(AgentProviderKind::codex).size(), 5) << "the default leaves the list";

    const QStringList longer { "1", "2", "3", "4", "5", "6", "7" };
    defaults.setStringList(QStringLiteral("agents.recentModels.pi"), longer);
    EXPECT_EQ(preferences.recent(AgentProviderKind::pi), longer) << "returned as stored";
    preferences.remember(QStringLiteral("3"), AgentProviderKind::pi);
    EXPECT_EQ(preferences.recent(AgentProviderKind::pi), QStringList({ "3", "1", "2", "4", "5" }));
}

TEST(AgentModelPreferences, ReasoningPerModelWithTheDefaultEntry)
{
    UserDefaults defaults;
    const AgentModelPreferences preferences { defaults };
    preferences.rememberReasoning(QStringLiteral("high"), AgentProviderKind::claudeCode, std::nullopt);
    EXPECT_EQ(preferences.reasoning(AgentProviderKind::claudeCode, std::nullopt), "high");
    EXPECT_EQ(preferences.reasoning(AgentProviderKind::claudeCode, QStringLiteral("@default")), "high");
    preferences.rememberReasoning(QStringLiteral("low"), AgentProviderKind::claudeCode, QStringLiteral("opus"));
    EXPECT_EQ(preferences.reasoning(AgentProviderKind::claudeCode, QStringLiteral("opus")), "low");
    EXPECT_FALSE(preferences.reasoning(AgentProviderKind::codex, QStringLiteral("opus")));

    preferences.rememberReasoning(std::nullopt, AgentProviderKind::claudeCode, QStringLiteral("opus"));
    preferences.rememberReasoning(std::nullopt, AgentProviderKind::claudeCode, std::nullopt);
    EXPECT_EQ(defaults.json(QStringLiteral("agents.reasoning.claudeCode")), QJsonValue(QJsonObject()));

    defaults.setJson(QStringLiteral("agents.reasoning.pi"), QJsonObject { { "a", "low" }, { "b", 3 } });
    EXPECT_EQ(preferences.reasoning(AgentProviderKind::pi, QStringLiteral("a")), "low");
    EXPECT_FALSE(preferences.reasoning(AgentProviderKind::pi, QStringLiteral("b")));
    preferences.rememberReasoning(QStringLiteral("high"), AgentProviderKind::pi, QStringLiteral("c"));
    EXPECT_EQ(defaults.json(QStringLiteral("agents.reasoning.pi")), QJsonValue(QJsonObject { { "c", "high" } }))
        << "a dictionary with a non-text value is replaced";
}
