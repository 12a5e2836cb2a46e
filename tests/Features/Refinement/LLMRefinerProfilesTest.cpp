#include "Features/Refinement/LLMRefiner.h"

#include "Fakes/FakeKeychain.h"
#include "Fakes/ManualScheduler.h"
#include "Platform/UserDefaults.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

using Configuration = LLMRefiner::Configuration;
using Kind = LLMRefiner::RefinerError::Kind;
using Provider = LLMRefiner::Provider;

const QString storeKey = QStringLiteral("refinementProfiles.v1");
const QString keychainService = LLMRefiner::keychainService;
const QString cloudflareBase
    = QStringLiteral("https://api.cloudflare.com/client/v4/accounts/0123456789abcdef0123456789abcdef/ai/v1");

Configuration sample(
    const QString& base, const QString& key, Provider provider = Provider::compatible, const QStringList& models = {})
{
    return Configuration(base, key, QStringLiteral("vendor/model"), provider, QString(), models, false, true, false,
        4096, Configuration::MaxTokenParameter::maxCompletionTokens);
}

class LLMRefinerProfiles : public ::testing::Test
{
protected:
    UserDefaults defaults;
    FakeKeychain keychain;
    ManualScheduler scheduler;
    ServiceHTTP http { scheduler };
    LLMRefiner refiner { defaults, keychain, http.session() };

    QJsonObject document() const { return QJsonDocument::fromJson(*defaults.data(storeKey)).object(); }
    QStringList profileIDs()
    {
        QStringList ids;
        const auto store = refiner.loadStore();
        for (const auto& profile : store->profiles)
            ids.append(profile.id);
        return ids;
    }
    QStringList keyNames() { return keychain.accounts(keychainService).value(); }
    void storeRaw(const QByteArray& json) { defaults.setData(storeKey, json); }
};

} // namespace

TEST_F(LLMRefinerProfiles, WithoutDocumentOnlyTheLegacyServiceExists)
{
    const auto services = refiner.services();
    ASSERT_EQ(services.size(), 1);
    EXPECT_EQ(services[0].id, "legacy");
    EXPECT_EQ(services[0].name, std::nullopt);
    const Configuration legacy = refiner.loadConfiguration();
    EXPECT_EQ(legacy, services[0].configuration);
    EXPECT_EQ(legacy.model, "gpt-4o-mini");
    EXPECT_EQ(legacy.maxOutputTokens, 8192);
    EXPECT_EQ(legacy.maxTokenParameter, Configuration::MaxTokenParameter::maxTokens);
    EXPECT_EQ(legacy.endpoint().value().path(), "/v1/chat/completions");
    EXPECT_TRUE(legacy.requiresAPIKey);

    defaults.setString("llmModel", "m2");
    defaults.setString("llmAPIBaseURL", "http://localhost:1/x");
    defaults.setString("llmMaxOutputTokens", "many");
    defaults.setString("llmMaxTokenParameter", "max_completion_tokens");
    const Configuration edited = refiner.loadConfiguration();
    EXPECT_EQ(edited.model, "m2");
    EXPECT_EQ(edited.apiBaseURL, "http://localhost:1/x");
    EXPECT_EQ(edited.maxOutputTokens, 8192);
    EXPECT_EQ(edited.maxTokenParameter, Configuration::MaxTokenParameter::maxCompletionTokens);
}

TEST_F(LLMRefinerProfiles, SavedProfilesKeepTheirOrderAndKeys)
{
    for (const QString id : { "A", "B", "C" })
        ASSERT_EQ(
            refiner.saveProfile(id, "Service " + id, sample("https://" + id + ".example/v1", "key-" + id), true, true),
            std::nullopt);
    EXPECT_EQ(profileIDs(), QStringList({ "A", "B", "C" }));
    EXPECT_EQ(document().value("selectedID").toString(), "C");
    const QString oldVersionB = refiner.loadStore()->profiles[1].keyVersion;

    ASSERT_EQ(
        refiner.saveProfile("B", "Edited", sample("https://b2.example/v1", "key-B2"), false, false), std::nullopt);
    EXPECT_EQ(profileIDs(), QStringList({ "A", "C", "B" }));
    EXPECT_EQ(document().value("selectedID").toString(), "C");
    EXPECT_FALSE(defaults.boolValue("llmEnabled"));

    const auto store = *refiner.loadStore();
    const QString newVersionB = store.profiles[2].keyVersion;
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(newVersionB)
                    .hasMatch())
        << newVersionB.toStdString();
    EXPECT_FALSE(keyNames().contains("refinementKey.B." + oldVersionB));
    EXPECT_EQ(keychain.items.value({ keychainService, "refinementKey.B." + newVersionB }), "key-B2");
    EXPECT_EQ(keyNames().size(), 3);

    const auto services = refiner.services();
    ASSERT_EQ(services.size(), 4);
    EXPECT_EQ(services[0].id, "legacy");
    EXPECT_EQ(services[3].id, "B");
    EXPECT_EQ(services[3].name, "Edited");
    EXPECT_EQ(services[3].configuration, sample("https://b2.example/v1", "key-B2"));
    EXPECT_EQ(refiner.loadConfiguration().apiKey, "key-C");

    // The key never reaches the defaults, and the document names only what the service needs.
    const QJsonObject stored = document().value("profiles").toArray().at(2).toObject();
    const QStringList storedKeys = stored.keys();
    EXPECT_EQ(QSet<QString>(storedKeys.begin(), storedKeys.end()),
        QSet<QString>({ "id", "name", "apiBaseURL", "model", "provider", "fullEndpoint", "requiresAPIKey", "thinking",
            "maxOutputTokens", "maxTokenParameter", "keyVersion" }));
    EXPECT_EQ(stored.value("maxTokenParameter").toString(), "max_completion_tokens");
    for (const QString& key : defaults.keys())
        EXPECT_FALSE(QJsonDocument(QJsonObject { { key, *defaults.json(key) } }).toJson().contains("key-"))
            << key.toStdString();
}

TEST_F(LLMRefinerProfiles, ValidationAndKeychainFailuresWriteNothing)
{
    ASSERT_EQ(refiner.saveProfile("A", "A", sample("https://a.example/v1", "key"), true, true), std::nullopt);
    const QByteArray before = *defaults.data(storeKey);
    const auto keysBefore = keychain.items;

    // The key is required only for an enabled service that says it needs one.
    EXPECT_EQ(refiner.saveProfile("B", "B", sample("https://b.example/v1", ""), true, true)->kind, Kind::emptyAPIKey);
    EXPECT_EQ(refiner.saveProfile("B", "B", sample("ftp://b.example", "key"), false, true)->kind, Kind::invalidURL);
    keychain.failWrites = Keychain::Error::unavailable;
    EXPECT_EQ(refiner.saveProfile("A", "A", sample("https://a2.example/v1", "key2"), true, true),
        LLMRefiner::RefinerError::keyNotSaved(Keychain::Error::unavailable));
    EXPECT_EQ(refiner.save(sample("https://legacy.example/v1", "key"), true),
        LLMRefiner::RefinerError::keyNotSaved(Keychain::Error::unavailable));
    EXPECT_FALSE(defaults.contains("llmAPIBaseURL"));
    EXPECT_EQ(*defaults.data(storeKey), before);
    EXPECT_EQ(keychain.items, keysBefore);

    keychain.failWrites.reset();
    EXPECT_EQ(refiner.saveProfile("B", "B", sample("https://b.example/v1", ""), false, true), std::nullopt);
}

TEST_F(LLMRefinerProfiles, UnreadableDocumentIsNeverOverwrittenNorFallsBack)
{
    const QByteArray unknownProvider
        = R"({"selectedID":"x","profiles":[{"id":"x","name":"X","apiBaseURL":"https://x/v1","model":"m",)"
          R"("provider":"openrouter","fullEndpoint":false,"requiresAPIKey":true,"thinking":false,"keyVersion":"V"}]})";
    for (const QByteArray& broken : { unknownProvider, QByteArray("not json"), QByteArray(R"({"selectedID":"x"})") }) {
        SCOPED_TRACE(broken.toStdString());
        storeRaw(broken);
        EXPECT_EQ(refiner.loadStore(), std::nullopt);
        EXPECT_EQ(refiner.loadConfiguration(), Configuration());
        EXPECT_EQ(refiner.services().size(), 1);
        EXPECT_EQ(refiner.saveProfile("y", "Y", sample("https://y/v1", "k"), true, true)->kind, Kind::invalidStore);
        EXPECT_EQ(refiner.save(sample("https://y/v1", "k"), true)->kind, Kind::invalidStore);
        EXPECT_EQ(refiner.deleteProfile("x"), std::nullopt);
        EXPECT_EQ(*defaults.data(storeKey), broken);
        EXPECT_FALSE(defaults.contains("llmModel"));
        EXPECT_TRUE(keychain.items.isEmpty());
    }
}

TEST_F(LLMRefinerProfiles, ReadingAppliesDefaultsAndIgnoresUnknownKeys)
{
    keychain.items.insert({ keychainService, "refinementKey.cf.V1" }, "cf-key");
    storeRaw(R"({"selectedID":"cf","future":1,"profiles":[)"
             R"({"id":"cf","name":"CF","apiBaseURL":"https://api.cloudflare.com/client/v4/accounts/)"
             R"(0123456789abcdef0123456789abcdef/ai/v1","model":"a/b","provider":"cloudflare","fullEndpoint":false,)"
             R"("requiresAPIKey":true,"thinking":false,"keyVersion":"V1","gatewayID":null,"colour":"red",)"
             R"("additionalModels":[" x ","x","","y"]},)"
             R"({"id":"g","name":"G","apiBaseURL":"https://g/v1","model":"m","provider":"gemini","fullEndpoint":false,)"
             R"("requiresAPIKey":false,"thinking":false,"keyVersion":"V2","additionalModels":["x"],)"
             R"("maxOutputTokens":1024,"maxTokenParameter":"max_completion_tokens"}]})");
    const Configuration selected = refiner.loadConfiguration();
    EXPECT_EQ(selected.apiKey, "cf-key");
    EXPECT_EQ(selected.additionalModels, QStringList({ "x", "y" }));
    EXPECT_EQ(selected.maxOutputTokens, 8192);
    EXPECT_EQ(selected.maxTokenParameter, Configuration::MaxTokenParameter::maxTokens);
    EXPECT_EQ(selected.validate(true), std::nullopt);

    const Configuration gemini = refiner.services().at(2).configuration;
    EXPECT_TRUE(gemini.additionalModels.isEmpty());
    EXPECT_EQ(gemini.maxOutputTokens, 1024);
    EXPECT_EQ(gemini.apiKey, "");

    // A selected id without its profile gives the empty configuration, never the legacy one.
    QByteArray missing = *defaults.data(storeKey);
    missing.replace(R"("selectedID":"cf")", R"("selectedID":"gone")");
    storeRaw(missing);
    EXPECT_EQ(refiner.loadConfiguration(), Configuration());
    EXPECT_EQ(refiner.loadConfiguration().validate(false)->kind, Kind::invalidURL);
}

TEST_F(LLMRefinerProfiles, KeysLeftInTheDefaultsMoveToTheKeychain)
{
    defaults.setString("llmAPIKey", "old-legacy");
    defaults.setString("refinementKey.p.V", "old-profile");
    storeRaw(
        R"({"selectedID":"p","profiles":[{"id":"p","name":"P","apiBaseURL":"https://p/v1","model":"m",)"
        R"("provider":"compatible","fullEndpoint":false,"requiresAPIKey":true,"thinking":false,"keyVersion":"V"}]})");

    keychain.failWrites = Keychain::Error::denied;
    EXPECT_EQ(refiner.loadConfiguration().apiKey, "old-profile");
    EXPECT_TRUE(defaults.contains("refinementKey.p.V")) << "kept until the keychain holds it";

    keychain.failWrites.reset();
    const auto services = refiner.services();
    EXPECT_EQ(services[0].configuration.apiKey, "old-legacy");
    EXPECT_EQ(services[1].configuration.apiKey, "old-profile");
    EXPECT_FALSE(defaults.contains("llmAPIKey"));
    EXPECT_FALSE(defaults.contains("refinementKey.p.V"));
    EXPECT_EQ(keychain.items.value({ keychainService, "llmAPIKey" }), "old-legacy");
    EXPECT_EQ(keychain.items.value({ keychainService, "refinementKey.p.V" }), "old-profile");
}

TEST_F(LLMRefinerProfiles, DeletingTheSelectedProfileSelectsLegacyAndRemovesEveryKeyVersion)
{
    ASSERT_EQ(refiner.saveProfile("a", "A", sample("https://a/v1", "ka"), true, true), std::nullopt);
    ASSERT_EQ(refiner.saveProfile("a.b", "AB", sample("https://ab/v1", "kab"), true, true), std::nullopt);
    ASSERT_EQ(refiner.saveProfile("a", "A", sample("https://a/v1", "ka2"), true, true), std::nullopt);
    keychain.items.insert({ keychainService, "refinementKey.a.STALE" }, "stale");
    defaults.setString("refinementKey.a.OLD", "older");
    ASSERT_TRUE(defaults.boolValue("llmEnabled"));

    EXPECT_EQ(refiner.deleteProfile("missing"), std::nullopt);
    EXPECT_EQ(profileIDs(), QStringList({ "a.b", "a" }));

    EXPECT_EQ(refiner.deleteProfile("a"), std::nullopt);
    EXPECT_EQ(profileIDs(), QStringList({ "a.b" }));
    EXPECT_EQ(document().value("selectedID").toString(), "legacy");
    EXPECT_FALSE(defaults.boolValue("llmEnabled"));
    EXPECT_FALSE(defaults.contains("refinementKey.a.OLD"));
    const QStringList names = keyNames();
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names[0].startsWith("refinementKey.a.b."));

    // Deleting a profile that is not selected leaves the switch alone.
    defaults.setBool("llmEnabled", true);
    EXPECT_EQ(refiner.deleteProfile("a.b"), std::nullopt);
    EXPECT_TRUE(defaults.boolValue("llmEnabled"));
    EXPECT_TRUE(keyNames().isEmpty());
}

TEST_F(LLMRefinerProfiles, SavingTheLegacyServiceSelectsIt)
{
    // Without a document none is created.
    ASSERT_EQ(refiner.save(sample("https://legacy/v1", "lk", Provider::gemini), true), std::nullopt);
    EXPECT_FALSE(defaults.contains(storeKey));
    const Configuration legacy = refiner.loadConfiguration();
    EXPECT_EQ(legacy.provider, Provider::compatible);
    EXPECT_EQ(legacy.apiKey, "lk");
    EXPECT_EQ(legacy.maxOutputTokens, 4096);
    EXPECT_EQ(legacy.maxTokenParameter, Configuration::MaxTokenParameter::maxCompletionTokens);
    EXPECT_FALSE(defaults.contains("llmAPIKey"));

    ASSERT_EQ(refiner.saveProfile("p", "P", sample("https://p/v1", "pk"), true, true), std::nullopt);
    EXPECT_EQ(refiner.loadConfiguration().apiKey, "pk");
    ASSERT_EQ(refiner.save(legacy, false), std::nullopt);
    EXPECT_EQ(document().value("selectedID").toString(), "legacy");
    EXPECT_EQ(profileIDs(), QStringList({ "p" }));
    EXPECT_EQ(refiner.loadConfiguration(), legacy);
}

TEST_F(LLMRefinerProfiles, EnablingRequiresAValidSelectedService)
{
    storeRaw(R"({"selectedID":"gone","profiles":[]})");
    EXPECT_EQ(refiner.setEnabled(true)->kind, Kind::invalidURL);
    EXPECT_FALSE(defaults.contains("llmEnabled"));
    EXPECT_EQ(refiner.setEnabled(false), std::nullopt);
    EXPECT_FALSE(refiner.isEnabled());

    ASSERT_EQ(
        refiner.saveProfile("cf", "CF", sample(cloudflareBase, "", Provider::cloudflare), false, true), std::nullopt);
    // The provider needs a key even though the service was saved without one.
    EXPECT_EQ(refiner.setEnabled(true)->kind, Kind::emptyAPIKey);
    ASSERT_EQ(
        refiner.saveProfile("cf", "CF", sample(cloudflareBase, "k", Provider::cloudflare), false, true), std::nullopt);
    EXPECT_EQ(refiner.setEnabled(true), std::nullopt);
    EXPECT_TRUE(refiner.isEnabled());
}

// The process's client is made once and kept; the keychain and settings behind it may be replaced
// later (the application installs its settings file at start-up, tests install their own), and it
// must follow them rather than keep the ones it first saw.
TEST(LLMRefinerShared, FollowsTheKeychainAndSettingsInstalledAfterItWasMade)
{
    auto first = std::make_unique<FakeKeychain>();
    Keychain::installShared(first.get());
    UserDefaults::installStandard(std::make_unique<UserDefaults>());
    LLMRefiner& refiner = LLMRefiner::shared();
    EXPECT_EQ(refiner.legacyConfiguration().apiKey, QString());
    Keychain::installShared(nullptr);
    first.reset();

    FakeKeychain second;
    second.items.insert({ keychainService, QStringLiteral("llmAPIKey") }, QStringLiteral("sk-second"));
    Keychain::installShared(&second);
    auto settings = std::make_unique<UserDefaults>();
    settings->setString(QStringLiteral("llmModel"), QStringLiteral("model-b"));
    UserDefaults::installStandard(std::move(settings));

    EXPECT_EQ(&LLMRefiner::shared(), &refiner);
    const Configuration configuration = refiner.legacyConfiguration();
    EXPECT_EQ(configuration.apiKey, "sk-second");
    EXPECT_EQ(configuration.model, "model-b");

    Keychain::installShared(nullptr);
    UserDefaults::installStandard(nullptr);
}
