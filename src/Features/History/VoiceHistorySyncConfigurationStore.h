#pragma once

#include "Features/History/VoiceHistorySyncConfiguration.h"
#include "Platform/Keychain.h"

#include <QString>

#include <optional>

class UserDefaults;

// The stored sync settings: the switch and the endpoint in the user defaults, the API key in the
// keychain. Nothing is cached; every read goes to the defaults and the keychain. Cheap to copy.
class VoiceHistorySyncConfigurationStore {
public:
    static inline const QString keychainService = QStringLiteral("Tolvane");
    static inline const QString keychainAccount = QStringLiteral("voiceHistorySync.apiKey");
    static inline const QString defaultEndpoint = QStringLiteral("http://127.0.0.1:8090");

    // apiKeyKey names the defaults entry where earlier versions kept the key in the clear; it is
    // only ever read to move the key into the keychain.
    VoiceHistorySyncConfigurationStore(UserDefaults& defaults, QString enabledKey, QString endpointKey,
        QString apiKeyKey, Keychain& keychain = Keychain::shared());

    // Never fails: absent or mistyped values give the defaults, an unreadable keychain an empty key.
    VoiceHistorySyncConfiguration configuration() const;
    // Stores as given, without validating. The key is written to the keychain (an empty key removes
    // the item); the keychain's error, if the key could not be stored.
    std::optional<Keychain::Error> setConfiguration(const VoiceHistorySyncConfiguration& configuration) const;

    UserDefaults* defaults;
    QString enabledKey;
    QString endpointKey;
    QString apiKeyKey;
    Keychain* keychain;

private:
    QString apiKey() const;
};
