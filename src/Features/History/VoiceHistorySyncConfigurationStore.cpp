#include "Features/History/VoiceHistorySyncConfigurationStore.h"

#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

VoiceHistorySyncConfigurationStore::VoiceHistorySyncConfigurationStore(UserDefaults& defaults, QString enabledKey,
    QString endpointKey, QString apiKeyKey, Keychain& keychain)
    : defaults(&defaults)
    , enabledKey(std::move(enabledKey))
    , endpointKey(std::move(endpointKey))
    , apiKeyKey(std::move(apiKeyKey))
    , keychain(&keychain)
{
}

VoiceHistorySyncConfiguration VoiceHistorySyncConfigurationStore::configuration() const
{
    VoiceHistorySyncConfiguration configuration;
    const std::optional<QJsonValue> enabled = defaults->json(enabledKey);
    configuration.enabled = enabled && enabled->isBool() && enabled->toBool();
    configuration.endpoint = defaults->string(endpointKey).value_or(defaultEndpoint);
    configuration.apiKey = apiKey();
    return configuration;
}

std::optional<Keychain::Error> VoiceHistorySyncConfigurationStore::setConfiguration(
    const VoiceHistorySyncConfiguration& configuration) const
{
    // The key first: when the keychain refuses it, nothing of the configuration changes.
    const std::optional<Keychain::Error> error = configuration.apiKey.isEmpty()
        ? keychain->remove(keychainService, keychainAccount)
        : keychain->write(keychainService, keychainAccount, configuration.apiKey);
    if (error) {
        Log::error(QStringLiteral("VoiceHistorySync"),
            QStringLiteral("Unable to store the API key: ") + Keychain::message(*error));
        return error;
    }
    defaults->setBool(enabledKey, configuration.enabled);
    defaults->setString(endpointKey, configuration.endpoint);
    // A key left over from an earlier version would otherwise be moved over the one just saved.
    defaults->remove(apiKeyKey);
    return std::nullopt;
}

QString VoiceHistorySyncConfigurationStore::apiKey() const
{
    if (const std::optional<QString> legacy = defaults->string(apiKeyKey)) {
        if (legacy->isEmpty()) {
            defaults->remove(apiKeyKey);
        } else if (const auto error = keychain->write(keychainService, keychainAccount, *legacy)) {
            // The entry stays until the keychain takes the key, so the key is never lost; this run
            // goes on with it.
            Log::error(QStringLiteral("VoiceHistorySync"),
                QStringLiteral("Unable to move the API key into the keychain: ") + Keychain::message(*error));
            return *legacy;
        } else {
            defaults->remove(apiKeyKey);
            return *legacy;
        }
    }
    const auto stored = keychain->read(keychainService, keychainAccount);
    if (!stored.ok())
        return QString();
    return stored.value().value_or(QString());
}
