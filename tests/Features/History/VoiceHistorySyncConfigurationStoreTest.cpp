#include "Features/History/VoiceHistorySyncConfigurationStore.h"

#include "Fakes/FakeKeychain.h"
#include "Platform/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Store = VoiceHistorySyncConfigurationStore;

class VoiceHistorySyncConfigurationStoreTest : public ::testing::Test {
protected:
    QByteArray settingsFile() const
    {
        QFile file(defaults.path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::optional<QString> keychainItem() const
    {
        const auto found = keychain.items.constFind({Store::keychainService, Store::keychainAccount});
        return found == keychain.items.cend() ? std::nullopt : std::optional(*found);
    }

    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath("settings.json")};
    FakeKeychain keychain;
    Store store {defaults, "voiceHistorySync.enabled", "voiceHistorySync.endpoint", "voiceHistorySync.apiKey",
        keychain};
};

TEST_F(VoiceHistorySyncConfigurationStoreTest, NothingStoredGivesSyncOffOnTheLocalServiceWithoutAKey)
{
    const VoiceHistorySyncConfiguration configuration = store.configuration();
    EXPECT_FALSE(configuration.enabled);
    EXPECT_EQ(configuration.endpoint, "http://127.0.0.1:8090");
    EXPECT_EQ(configuration.apiKey, "");
    EXPECT_EQ(configuration.validate(), std::nullopt);
}

TEST_F(VoiceHistorySyncConfigurationStoreTest, MistypedValuesTakeTheDefaults)
{
    defaults.setString("voiceHistorySync.enabled", "true");
    defaults.setInteger("voiceHistorySync.endpoint", 8090);
    EXPECT_FALSE(store.configuration().enabled);
    EXPECT_EQ(store.configuration().endpoint, "http://127.0.0.1:8090");
    defaults.setInteger("voiceHistorySync.enabled", 1);
    EXPECT_FALSE(store.configuration().enabled) << "only a Boolean switches sync on";
}

TEST_F(VoiceHistorySyncConfigurationStoreTest, TheKeyGoesToTheKeychainAndNeverToTheSettingsFile)
{
    EXPECT_EQ(store.setConfiguration({true, "https://sync.example.com", "sk-sync-7f3a"}), std::nullopt);
    EXPECT_EQ(store.configuration(), VoiceHistorySyncConfiguration({true, "https://sync.example.com", "sk-sync-7f3a"}));
    EXPECT_EQ(keychainItem(), "sk-sync-7f3a");
    EXPECT_EQ(defaults.optionalBool("voiceHistorySync.enabled"), true);
    EXPECT_FALSE(settingsFile().contains("sk-sync-7f3a"));

    // An empty key removes the item.
    EXPECT_EQ(store.setConfiguration({false, "https://sync.example.com", ""}), std::nullopt);
    EXPECT_EQ(keychainItem(), std::nullopt);
    EXPECT_EQ(store.configuration().apiKey, "");
}

TEST_F(VoiceHistorySyncConfigurationStoreTest, AKeychainThatRefusesTheKeyLeavesEverythingAsItWas)
{
    ASSERT_EQ(store.setConfiguration({true, "https://old.example.com", "old-key"}), std::nullopt);
    keychain.failWrites = Keychain::Error::denied;
    EXPECT_EQ(store.setConfiguration({true, "https://new.example.com", "new-key"}), Keychain::Error::denied);
    EXPECT_EQ(store.configuration(), VoiceHistorySyncConfiguration({true, "https://old.example.com", "old-key"}));
}

TEST_F(VoiceHistorySyncConfigurationStoreTest, ALegacyKeyMovesIntoTheKeychainOnce)
{
    defaults.setString("voiceHistorySync.apiKey", "legacy-key");
    EXPECT_EQ(store.configuration().apiKey, "legacy-key");
    EXPECT_EQ(keychainItem(), "legacy-key");
    EXPECT_FALSE(defaults.contains("voiceHistorySync.apiKey"));
    EXPECT_FALSE(settingsFile().contains("legacy-key"));
    EXPECT_EQ(store.configuration().apiKey, "legacy-key");
}

TEST_F(VoiceHistorySyncConfigurationStoreTest, ALegacyKeyStaysWhereItIsUntilTheKeychainTakesIt)
{
    defaults.setString("voiceHistorySync.apiKey", "legacy-key");
    keychain.failWrites = Keychain::Error::unavailable;
    EXPECT_EQ(store.configuration().apiKey, "legacy-key");
    EXPECT_EQ(defaults.string("voiceHistorySync.apiKey"), "legacy-key");

    keychain.failWrites.reset();
    EXPECT_EQ(store.configuration().apiKey, "legacy-key");
    EXPECT_EQ(keychainItem(), "legacy-key");
    EXPECT_FALSE(defaults.contains("voiceHistorySync.apiKey"));
}

TEST_F(VoiceHistorySyncConfigurationStoreTest, ASavedKeyIsNotOverwrittenByALegacyOne)
{
    defaults.setString("voiceHistorySync.apiKey", "legacy-key");
    ASSERT_EQ(store.setConfiguration({true, "https://sync.example.com", "new-key"}), std::nullopt);
    EXPECT_EQ(store.configuration().apiKey, "new-key");
    EXPECT_FALSE(defaults.contains("voiceHistorySync.apiKey"));
}

TEST_F(VoiceHistorySyncConfigurationStoreTest, AnUnreadableKeychainGivesAnEmptyKey)
{
    ASSERT_EQ(store.setConfiguration({true, "https://sync.example.com", "sk"}), std::nullopt);
    keychain.failReads = Keychain::Error::unavailable;
    EXPECT_EQ(store.configuration().apiKey, "");
    EXPECT_TRUE(store.configuration().enabled);
}

} // namespace
