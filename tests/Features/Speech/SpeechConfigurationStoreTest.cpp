#include "Features/Speech/SpeechConfigurationStore.h"

#include "Fakes/FakeKeychain.h"
#include "Platform/Log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using Provider = SpeechConfiguration::Provider;
using Store = SpeechConfigurationStore;
const QString service = SpeechConfigurationStore::keychainService;

SpeechConfiguration custom(const QString& id, const QString& key = QStringLiteral("sk-custom"))
{
    return {id, QStringLiteral("Custom ") + id, Provider::openAI, QStringLiteral("https://asr.example.com/v1/audio"),
            QStringLiteral("whisper-1"), key, true, std::nullopt};
}

SpeechConfiguration builtIn(const QString& id, const QString& key = {})
{
    for (SpeechConfiguration c : SpeechConfiguration::builtIns())
        if (c.id == id) {
            c.apiKey = key;
            return c;
        }
    return {};
}

QStringList ids(const QList<SpeechConfiguration>& configurations)
{
    QStringList result;
    for (const SpeechConfiguration& c : configurations)
        result.append(c.id);
    return result;
}

class SpeechConfigurationStoreTest : public ::testing::Test {
protected:
    Store::Store document() const { return Store::Store::decode(defaults.data(Store::storeKey).value()).value(); }
    // The names of the application's items.
    QStringList keychainNames() const
    {
        QStringList names;
        for (auto it = keychain.items.constBegin(); it != keychain.items.constEnd(); ++it)
            if (it.key().first == service)
                names.append(it.key().second);
        return names;
    }

    UserDefaults defaults;
    FakeKeychain keychain;
    Store store{defaults, keychain};
};

} // namespace

TEST_F(SpeechConfigurationStoreTest, NothingStoredGivesTheBuiltInsAndSelectsTheSystemRecogniser)
{
    EXPECT_EQ(store.configurations(), SpeechConfiguration::builtIns());
    EXPECT_EQ(store.selected(), builtIn("apple"));
    EXPECT_FALSE(defaults.contains(Store::storeKey));
}

TEST_F(SpeechConfigurationStoreTest, SavedBuiltInKeepsItsPlaceWithItsKeyInTheKeychainOnly)
{
    ASSERT_EQ(store.save(builtIn("groq", "gsk-first"), false), std::nullopt);
    QList<SpeechConfiguration> all = store.configurations();
    EXPECT_EQ(ids(all), QStringList({"apple", "apple-on-device", "qwen", "deepseek", "groq"}));
    EXPECT_EQ(all[4].apiKey, "gsk-first");
    EXPECT_EQ(store.selected(), builtIn("apple")) << "saving without select keeps the selection";

    const Store::Store stored = document();
    ASSERT_EQ(stored.profiles.size(), 1);
    const Store::Profile profile = stored.profiles[0];
    EXPECT_EQ(profile.configuration.apiKey, "");
    EXPECT_FALSE(QUuid::fromString(profile.keyVersion).isNull());
    EXPECT_EQ(profile.keyVersion, profile.keyVersion.toUpper());
    EXPECT_EQ(keychainNames(), QStringList({"speechKey.groq." + profile.keyVersion}));
    EXPECT_EQ(keychain.items.value({service, profile.keyName()}), "gsk-first");

    // A new save writes a new key version and drops the old one.
    ASSERT_EQ(store.save(builtIn("groq", "  gsk-second \r\n"), true), std::nullopt);
    const Store::Profile resaved = document().profiles.value(0);
    EXPECT_NE(resaved.keyVersion, profile.keyVersion);
    EXPECT_EQ(keychainNames(), QStringList({resaved.keyName()}));
    EXPECT_EQ(store.selected()->apiKey, "gsk-second") << "the white space a paste brings along is dropped";

    // A control character inside the key is refused, and the saved key stays.
    const auto refused = store.save(builtIn("groq", "gsk\r\nX-Injected: yes"), true);
    EXPECT_EQ(refused, SpeechConfigurationError(SpeechConfigurationError::Code::invalidKey));
    EXPECT_EQ(refused->errorDescription(), "Remove line breaks and control characters from the API key.");
    EXPECT_EQ(store.selected()->apiKey, "gsk-second");
}

TEST_F(SpeechConfigurationStoreTest, CustomServicesFollowTheBuiltInsInSavingOrder)
{
    ASSERT_EQ(store.save(custom("A"), false), std::nullopt);
    ASSERT_EQ(store.save(custom("B"), true), std::nullopt);
    ASSERT_EQ(store.save(custom("A", "sk-new"), false), std::nullopt);
    const QList<SpeechConfiguration> all = store.configurations();
    EXPECT_EQ(ids(all).mid(5), QStringList({"B", "A"}));
    EXPECT_EQ(all.constLast().apiKey, "sk-new");
    EXPECT_EQ(store.selected()->id, "B");
    EXPECT_EQ(keychain.items.size(), 2);

    keychain.readAccounts.clear();
    EXPECT_EQ(store.selected()->apiKey, "sk-custom");
    EXPECT_EQ(keychain.readAccounts, QStringList({document().profiles.constFirst().keyName()}))
        << "only the selected service's key is read";

    // A document naming one id twice: the selection is the copy the list shows.
    Store::Store twice = document();
    Store::Profile older = twice.profiles.constFirst();
    older.configuration.name = QStringLiteral("Older");
    twice.profiles.prepend(older);
    defaults.setData(Store::storeKey, twice.encoded());
    EXPECT_EQ(store.selected(), store.configurations().value(5));
    EXPECT_EQ(store.selected()->name, "Custom B");
}

TEST_F(SpeechConfigurationStoreTest, SystemRecogniserIsSelectedButNeverStored)
{
    ASSERT_EQ(store.save(builtIn("apple-on-device"), true), std::nullopt);
    const Store::Store stored = document();
    EXPECT_EQ(stored.selectedID, "apple-on-device");
    EXPECT_TRUE(stored.profiles.isEmpty());
    EXPECT_TRUE(keychain.items.isEmpty());
    EXPECT_EQ(store.selected(), builtIn("apple-on-device"));

    // A stored profile under a system-recogniser id is dropped with its key at the next save of it.
    Store::Store legacy = stored;
    SpeechConfiguration renamed = builtIn("apple");
    renamed.name = QStringLiteral("Renamed");
    legacy.profiles.append({renamed, QStringLiteral("V1")});
    defaults.setData(Store::storeKey, legacy.encoded());
    keychain.items.insert({service, QStringLiteral("speechKey.apple.V1")}, QStringLiteral("x"));
    EXPECT_EQ(store.configurations().constFirst().name, "Renamed");
    ASSERT_EQ(store.save(builtIn("apple"), false), std::nullopt);
    EXPECT_TRUE(document().profiles.isEmpty());
    EXPECT_TRUE(keychain.items.isEmpty());
}

TEST_F(SpeechConfigurationStoreTest, DeletingRemovesEveryKeyVersionOfThatServiceOnly)
{
    ASSERT_EQ(store.save(custom("A"), false), std::nullopt);
    ASSERT_EQ(store.save(custom("A.sub"), false), std::nullopt);
    ASSERT_EQ(store.save(custom("B"), true), std::nullopt);
    keychain.items.insert({service, QStringLiteral("speechKey.B.STALE")}, QStringLiteral("old"));
    keychain.items.insert({QStringLiteral("Other"), QStringLiteral("speechKey.B.ELSEWHERE")}, QStringLiteral("kept"));
    defaults.setString(QStringLiteral("speechKey.B.LEGACY"), QStringLiteral("older"));
    defaults.setString(QStringLiteral("speechKey.BB.LEGACY"), QStringLiteral("kept"));

    store.remove(QStringLiteral("B"));
    EXPECT_EQ(ids(store.configurations()).mid(5), QStringList({"A", "A.sub"}));
    EXPECT_EQ(store.selected(), builtIn("apple")) << "deleting the selected service selects the system recogniser";
    EXPECT_FALSE(keychainNames().join(' ').contains("speechKey.B.")) << keychainNames().join(' ').toStdString();
    EXPECT_TRUE(keychain.items.contains({QStringLiteral("Other"), QStringLiteral("speechKey.B.ELSEWHERE")}));
    EXPECT_FALSE(defaults.contains(QStringLiteral("speechKey.B.LEGACY")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("speechKey.BB.LEGACY")));

    store.remove(QStringLiteral("A"));
    EXPECT_EQ(ids(store.configurations()).mid(5), QStringList({"A.sub"}));
    EXPECT_EQ(store.configurations().constLast().apiKey, "sk-custom") << "a service whose id begins with A. keeps its key";

    const QByteArray before = defaults.data(Store::storeKey).value();
    const int keys = keychain.items.size();
    store.remove(QStringLiteral("never-saved"));
    store.remove(QStringLiteral("groq"));
    EXPECT_EQ(defaults.data(Store::storeKey), before);
    EXPECT_EQ(keychain.items.size(), keys);
}

TEST_F(SpeechConfigurationStoreTest, UnreadableDocumentIsNeverOverwritten)
{
    ASSERT_EQ(store.save(custom("A", "sk-keep"), true), std::nullopt);
    QJsonObject object = QJsonDocument::fromJson(defaults.data(Store::storeKey).value()).object();
    QJsonArray profiles = object["profiles"].toArray();
    QJsonObject profile = profiles[0].toObject();
    QJsonObject configuration = profile["configuration"].toObject();
    configuration["provider"] = "whisperLocal";
    profile["configuration"] = configuration;
    profiles[0] = profile;
    object["profiles"] = profiles;
    const QByteArray unknownProvider = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QJsonObject withoutVersion = object;
    profile = object["profiles"].toArray()[0].toObject();
    configuration["provider"] = "openAI";
    profile["configuration"] = configuration;
    profile.remove("keyVersion");
    withoutVersion["profiles"] = QJsonArray{profile};
    const QByteArray missingVersion = QJsonDocument(withoutVersion).toJson(QJsonDocument::Compact);

    const QList<std::pair<const char*, std::function<void()>>> unreadable = {
        {"unknown provider", [&] { defaults.setData(Store::storeKey, unknownProvider); }},
        {"not JSON", [&] { defaults.setData(Store::storeKey, "{\"selectedID\":"); }},
        {"a string, not data", [&] { defaults.setString(Store::storeKey, QString::fromUtf8(unknownProvider)); }},
        {"missing key version", [&] { defaults.setData(Store::storeKey, missingVersion); }},
    };
    const auto keysBefore = keychain.items;
    for (const auto& [name, storeIt] : unreadable) {
        SCOPED_TRACE(name);
        storeIt();
        const auto stored = defaults.json(Store::storeKey);
        EXPECT_EQ(store.selected(), std::nullopt);
        EXPECT_EQ(store.configurations(), SpeechConfiguration::builtIns());
        const auto error = store.save(custom("C"), true);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, SpeechConfigurationError::Code::invalidStore);
        EXPECT_EQ(error->message(), "Saved speech profiles could not be read. Restore the app preferences from a backup "
                                    "before editing profiles.");
        EXPECT_EQ(store.remove(QStringLiteral("A")), SpeechConfigurationError(SpeechConfigurationError::Code::invalidStore));
        EXPECT_EQ(defaults.json(Store::storeKey), stored) << "the stored value is untouched";
        EXPECT_EQ(keychain.items, keysBefore) << "no key was written or removed";
    }
}

TEST_F(SpeechConfigurationStoreTest, FailedSaveChangesNothing)
{
    SpeechConfiguration keyless = custom("A", QStringLiteral(" "));
    EXPECT_EQ(store.save(keyless, true), SpeechConfigurationError(SpeechConfigurationError::Code::missingKey));
    EXPECT_FALSE(defaults.contains(Store::storeKey));

    ASSERT_EQ(store.save(custom("A", "sk-one"), true), std::nullopt);
    const QByteArray before = defaults.data(Store::storeKey).value();
    keychain.failWrites = Keychain::Error::unavailable;
    const auto error = store.save(custom("A", "sk-two"), true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, SpeechConfigurationError::Code::keychainFailure);
    EXPECT_EQ(error->message(), Keychain::message(Keychain::Error::unavailable));
    EXPECT_EQ(defaults.data(Store::storeKey), before) << "the document must not name a key that was never stored";
    EXPECT_EQ(store.selected()->apiKey, "sk-one");
}

TEST_F(SpeechConfigurationStoreTest, LegacyKeyMovesIntoTheKeychainOnlyOnceStored)
{
    const Store::Store stored{QStringLiteral("A"), {{custom("A", {}), QStringLiteral("V1")}}};
    defaults.setData(Store::storeKey, stored.encoded());
    const QString name = QStringLiteral("speechKey.A.V1");
    defaults.setString(name, QStringLiteral("sk-legacy"));

    keychain.failWrites = Keychain::Error::unavailable;
    EXPECT_EQ(store.selected()->apiKey, "sk-legacy");
    EXPECT_EQ(defaults.string(name), "sk-legacy") << "the old value stays until the keychain holds it";
    EXPECT_TRUE(keychain.items.isEmpty());

    keychain.failWrites.reset();
    EXPECT_EQ(store.configurations().constLast().apiKey, "sk-legacy");
    EXPECT_EQ(keychain.items.value({service, name}), "sk-legacy");
    EXPECT_FALSE(defaults.contains(name));
    EXPECT_EQ(store.selected()->apiKey, "sk-legacy") << "now read from the keychain";

    keychain.items.clear();
    EXPECT_EQ(store.selected()->apiKey, "") << "a key found nowhere reads as empty";
    EXPECT_EQ(store.selected()->validate(), SpeechConfigurationError(SpeechConfigurationError::Code::missingKey));
}

TEST(SpeechConfigurationStoreSecrets, NoKeyInTheSettingsFileOrTheLog)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    UserDefaults defaults(path);
    FakeKeychain keychain;
    Store store(defaults, keychain);
    QStringList lines;
    Log::setSink([&](Log::Level, const QString& line) { lines.append(line); });

    const QString secret = QStringLiteral("sk-live-7f3e9a1c5b");
    const QString legacySecret = QStringLiteral("sk-legacy-44d2b8e0");
    ASSERT_EQ(store.save(custom("A", secret), true), std::nullopt);
    // The paths that log: a keychain that refuses a key on save and while moving a legacy key.
    keychain.failWrites = Keychain::Error::failed;
    EXPECT_TRUE(store.save(custom("A", secret), true));
    Store::Store legacy = Store::Store::decode(defaults.data(Store::storeKey).value()).value();
    legacy.profiles.append({custom("L", {}), QStringLiteral("V")});
    defaults.setData(Store::storeKey, legacy.encoded());
    defaults.setString(QStringLiteral("speechKey.L.V"), legacySecret);
    EXPECT_EQ(store.configurations().constLast().apiKey, legacySecret);
    keychain.failWrites.reset();
    EXPECT_EQ(store.configurations().constLast().apiKey, legacySecret);
    Log::setSink(nullptr);

    EXPECT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        EXPECT_FALSE(line.contains(legacySecret)) << line.toStdString();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains(secret.toUtf8()));
    EXPECT_FALSE(text.contains(legacySecret.toUtf8())) << "the legacy key left the settings once moved";
    EXPECT_FALSE(defaults.data(Store::storeKey)->contains(secret.toUtf8())) << "the stored document holds no key";
}
