#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentConnection.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/FakeAgent.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using DesktopTools::waitUntil;

namespace
{

const QString discovery = QStringLiteral(R"(
expect {"jsonrpc":"2.0","id":"$a","method":"initialize"}
send {"jsonrpc":"2.0","id":"$a","result":{"protocolVersion":1,"agentCapabilities":{"loadSession":true}}}
expect {"method":"session/new","id":"$b"}
sleep %1
send {"jsonrpc":"2.0","id":"$b","result":{"sessionId":"S1","models":{"currentModelId":"gem-2","availableModels":[{"modelId":"gem-2","name":"Gem 2"}]}}}
)");

class AgentModelCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setExecutable(fake.path(), AgentProviderKind::antigravity);
    }
    void TearDown() override
    {
        catalog.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::antigravity);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    AgentModelCatalog& make()
    {
        const auto connections = AgentModelCatalog::discoveryConnections(MainScheduler::shared());
        catalog = std::make_unique<AgentModelCatalog>(
            defaults, [this, connections](AgentProviderKind provider, const QString& folder) {
                ++made;
                return connections(provider, folder);
            });
        return *catalog;
    }
    QString folder(int n) const
    {
        const QString path = root.filePath(QString::number(n));
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir root;
    FakeAgent fake { QStringLiteral("agy") };
    UserDefaults defaults;
    std::unique_ptr<AgentModelCatalog> catalog;
    int made = 0;
    QList<AgentModelCatalog::LoadResult> results;
    AgentModelCatalog::Completion keep
        = [this](const AgentModelCatalog::LoadResult& result) { results.append(result); };
};

} // namespace

TEST_F(AgentModelCatalogTest, FreshEntryAnswersAtOnceWithoutAProcess)
{
    const AgentModelDirectory directory({ AgentModelOption { "gem-3", "Gem 3", "", "", std::nullopt } }, "gem-3");
    defaults.setData(AgentModelCatalog::cacheKey,
        QJsonDocument(
            QJsonObject { { AgentModelCatalog::key(AgentProviderKind::antigravity, folder(1)), directory.toJson() } })
            .toJson());
    make().load(AgentProviderKind::antigravity, folder(1) + "/.", false, std::nullopt, keep);
    ASSERT_EQ(results.size(), 1) << "answered before load returned";
    EXPECT_EQ(results[0].value(), directory);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(fake.runCount(), 0);
}

TEST_F(AgentModelCatalogTest, ConcurrentLoadsShareOneDiscoveryAndTheCacheKeepsTwelve)
{
    fake.setScript(discovery.arg(300));
    AgentModelCatalog& models = make();
    models.load(AgentProviderKind::antigravity, folder(0), false, std::nullopt, keep);
    models.load(AgentProviderKind::antigravity, folder(0), true, std::nullopt, keep);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(fake.runCount(), 1);
    ASSERT_TRUE(results[0].ok() && results[1].ok());
    EXPECT_EQ(results[0].value().defaultModelID, "gem-2");
    EXPECT_EQ(results[1].value(), results[0].value());

    fake.setScript(discovery.arg(0));
    for (int n = 1; n <= 12; ++n) {
        models.load(AgentProviderKind::antigravity, folder(n), false, std::nullopt, keep);
        ASSERT_TRUE(waitUntil([&] { return results.size() == n + 2; }));
    }
    const QJsonObject stored = QJsonDocument::fromJson(*defaults.data(AgentModelCatalog::cacheKey)).object();
    EXPECT_EQ(stored.size(), 12);
    EXPECT_FALSE(stored.contains(AgentModelCatalog::key(AgentProviderKind::antigravity, folder(0))))
        << "the oldest goes";
    EXPECT_TRUE(stored.contains(AgentModelCatalog::key(AgentProviderKind::antigravity, folder(12))));
    EXPECT_EQ(make().directories().size(), 12) << "read back at start";
}

TEST_F(AgentModelCatalogTest, CancellingFailsEveryWaitingCompletionOnce)
{
    fake.setScript(discovery.arg(60000));
    AgentModelCatalog& models = make();
    models.load(AgentProviderKind::antigravity, folder(1), false, std::nullopt, keep);
    models.load(AgentProviderKind::antigravity, folder(1), false, std::nullopt, keep);
    models.load(AgentProviderKind::antigravity, folder(2), false, std::nullopt, keep);
    ASSERT_TRUE(fake.waitForReceived(2, 1));
    models.cancelLoading();
    ASSERT_EQ(results.size(), 3);
    for (const auto& result : results) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, "Loading models was cancelled.");
    }
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(results.size(), 3);

    fake.setScript(discovery.arg(0));
    models.load(AgentProviderKind::antigravity, folder(1), false, std::nullopt, keep);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 4; }));
    EXPECT_TRUE(results[3].ok());
    EXPECT_EQ(made, 3);
}

TEST_F(AgentModelCatalogTest, UnreadableStoredCacheStartsEmpty)
{
    defaults.setData(AgentModelCatalog::cacheKey, "{\"k\":{\"models\":3}}");
    EXPECT_TRUE(make().directories().isEmpty());
    EXPECT_FALSE(catalog->cachedDirectory(AgentProviderKind::antigravity, folder(1)));
}
