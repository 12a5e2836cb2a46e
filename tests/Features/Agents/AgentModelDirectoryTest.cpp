#include "Features/Agents/AgentModelDirectory.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QJsonArray array(const char* json)
{
    return QJsonDocument::fromJson(json).array();
}

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

QStringList ids(const AgentModelDirectory& directory)
{
    QStringList list;
    for (const AgentModelOption& option : directory.models)
        list.append(option.id);
    return list;
}

} // namespace

TEST(AgentModelDirectory, TheConstructorDropsEmptyAndRepeatedIds)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const AgentModelDirectory empty({}, QStringLiteral(""));
    EXPECT_TRUE(empty.models.isEmpty());
    EXPECT_FALSE(empty.defaultModelID);
    EXPECT_GE(empty.fetchedAt, before);

    const auto acp = AgentModelDirectory::acp(object(R"({"availableModels":[
        {"modelId":"m1","name":"First","description":"d1"},{"name":"no id"},
        {"modelId":"m1","name":"Second"},{"modelId":"m2"}],"currentModelId":""})"));
    EXPECT_EQ(ids(acp), (QStringList { "m1", "m2" }));
    EXPECT_EQ(acp.models[0].name, "First");
    EXPECT_EQ(acp.models[0].detail, "d1");
    EXPECT_FALSE(acp.models[0].reasoning);
    EXPECT_FALSE(acp.defaultModelID);
}

TEST(AgentModelDirectory, CodexTakesLevelsAndTheFirstDefault)
{
    const auto directory = AgentModelDirectory::codex(array(R"([
        {"model":"a","displayName":"A","supportedReasoningEfforts":[{"reasoningEffort":"low"},{}],"defaultReasoningEffort":"low"},
        {"isDefault":true},
        {"model":"b","isDefault":true,"defaultReasoningEffort":"high"}])"));
    EXPECT_EQ(ids(directory), (QStringList { "a", "b" }));
    EXPECT_EQ(directory.models[0].reasoning, (AgentReasoningOptions { { "low", "" }, QStringLiteral("low") }));
    EXPECT_EQ(directory.models[1].reasoning, (AgentReasoningOptions { {}, QStringLiteral("high") }));
    EXPECT_FALSE(directory.defaultModelID);
}

TEST(AgentModelDirectory, ClaudeNamesTheDefaultByItsResolvedModel)
{
    const auto directory = AgentModelDirectory::claude(array(R"([
        {"value":"default","displayName":"Default","resolvedModel":"opus-x","description":"Best",
         "supportsEffort":true,"supportedEffortLevels":["low","high"]},
        {"value":"sonnet","displayName":"Sonnet","supportsEffort":false,"supportedEffortLevels":["low"]},
        {"value":"haiku","supportsEffort":true}])"));
    ASSERT_EQ(ids(directory), (QStringList { "default", "sonnet", "haiku" }));
    EXPECT_EQ(directory.models[0].name, "opus-x");
    EXPECT_EQ(directory.models[0].detail, QString::fromUtf8("default · opus-x · Best"));
    EXPECT_EQ(directory.models[0].reasoning->levels, (QStringList { "low", "high" }));
    EXPECT_EQ(directory.models[1].name, "Sonnet");
    EXPECT_EQ(directory.models[1].reasoning, AgentReasoningOptions {});
    EXPECT_EQ(directory.models[2].reasoning, AgentReasoningOptions {});
    EXPECT_EQ(directory.defaultModelID, "default");
}

TEST(AgentModelDirectory, PiGroupsModelsByProvider)
{
    const auto directory = AgentModelDirectory::pi(array(R"([
        {"provider":"anthropic","id":"opus","name":"Opus"},{"id":"lonely"},
        {"provider":"anthropic","id":"opus","name":"Again"}])"), QStringLiteral("anthropic/opus"));
    ASSERT_EQ(ids(directory), QStringList { "anthropic/opus" });
    EXPECT_EQ(directory.models[0].name, "Opus");
    EXPECT_EQ(directory.models[0].detail, "opus");
    EXPECT_EQ(directory.models[0].group, "anthropic");
    EXPECT_EQ(directory.defaultModelID, "anthropic/opus");
}

TEST(AgentModelDirectory, SearchMatchesEveryWordInSomeFieldIgnoringCaseAndAccents)
{
    const AgentModelOption option { "gpt-5", QString::fromUtf8("Café Modèle"), "Fast", "OpenAI", std::nullopt };
    const std::pair<QString, bool> cases[] = {
        { "   ", true }, { "", true }, { "cafe", true }, { "MODELE openai", true }, { "gpt fast", true },
        { QString::fromUtf8("CAFÉ"), true }, { "cafe slow", false }, { "anthropic", false },
    };
    for (const auto& [query, matches] : cases)
        EXPECT_EQ(option.matches(query), matches) << query.toStdString();
}

TEST(AgentModelDirectory, ReasoningTitlesTranslateKnownLevelsOnly)
{
    UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
    EXPECT_EQ(AgentReasoningOptions::title("xhigh"), "Extra High");
    EXPECT_EQ(AgentReasoningOptions::title("none"), "Off");
    EXPECT_EQ(AgentReasoningOptions::title(""), "");
    EXPECT_EQ(AgentReasoningOptions::title("High"), "High");
    EXPECT_EQ(AgentReasoningOptions::title("turbo"), "turbo");
    UserDefaults::standard().remove(AppLanguage::storageKey);
}

TEST(AgentModelDirectory, JSONRoundTripsAndNeedsEveryRequiredKey)
{
    AgentModelDirectory directory({ { "m", "M", "", "g", AgentReasoningOptions { { "low" }, std::nullopt } },
                                    { "n", "", "d", "", std::nullopt } },
                                  QStringLiteral("m"), QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC));
    const QJsonObject json = directory.toJson();
    EXPECT_DOUBLE_EQ(json.value("fetchedAt").toDouble(), 721692800.123);
    EXPECT_FALSE(json.value("models").toArray().at(1).toObject().contains("reasoning"));
    EXPECT_EQ(AgentModelDirectory::fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object()), directory);

    for (const char* bad : {
             R"({"models":[{"id":"m","name":"","detail":""}],"fetchedAt":1})",
             R"({"models":[],"fetchedAt":"1"})",
             R"({"fetchedAt":1})",
             R"({"models":[{"id":"m","name":"","detail":"","group":"","reasoning":{"levels":[1]}}],"fetchedAt":1})",
         })
        EXPECT_FALSE(AgentModelDirectory::fromJson(object(bad))) << bad;
    // Stored directories are taken as stored.
    EXPECT_EQ(AgentModelDirectory::fromJson(object(R"({"models":[{"id":"","name":"","detail":"","group":""}],"fetchedAt":0,"defaultModelID":null})"))->models.size(), 1);
}
