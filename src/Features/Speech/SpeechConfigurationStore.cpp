#include "Features/Speech/SpeechConfigurationStore.h"

#include "Platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace {

const QString component = QStringLiteral("SpeechConfigurationStore");
const QString appleID = QStringLiteral("apple");

QString keyNamePrefixOf(const QString& id)
{
    return SpeechConfigurationStore::keyNamePrefix + id + QLatin1Char('.');
}

// A key name of the service id: the prefix and one key version. Key versions hold no dot, so the
// keys of a service whose id merely begins with "id." are not taken for this one's.
bool isKeyNameOf(const QString& name, const QString& id)
{
    const QString prefix = keyNamePrefixOf(id);
    return name.startsWith(prefix) && name.size() > prefix.size() && !name.mid(prefix.size()).contains(QLatin1Char('.'));
}

} // namespace

QString SpeechConfigurationStore::Profile::keyName() const
{
    return keyNamePrefixOf(configuration.id) + keyVersion;
}

QByteArray SpeechConfigurationStore::Store::encoded() const
{
    QJsonArray profileArray;
    for (const Profile& profile : profiles)
        profileArray.append(QJsonObject{
            {QStringLiteral("configuration"), profile.configuration.toJson()},
            {QStringLiteral("keyVersion"), profile.keyVersion},
        });
    const QJsonObject document{
        {QStringLiteral("selectedID"), selectedID},
        {QStringLiteral("profiles"), profileArray},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

std::optional<SpeechConfigurationStore::Store> SpeechConfigurationStore::Store::decode(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue selectedID = object.value(QLatin1String("selectedID"));
    const QJsonValue profiles = object.value(QLatin1String("profiles"));
    if (!selectedID.isString() || !profiles.isArray())
        return std::nullopt;

    Store store{selectedID.toString(), {}};
    for (const QJsonValue& element : profiles.toArray()) {
        const QJsonObject profile = element.toObject();
        const QJsonValue keyVersion = profile.value(QLatin1String("keyVersion"));
        auto configuration = SpeechConfiguration::fromJson(profile.value(QLatin1String("configuration")));
        if (!keyVersion.isString() || !configuration)
            return std::nullopt;
        store.profiles.append({std::move(*configuration), keyVersion.toString()});
    }
    return store;
}

SpeechConfigurationStore::SpeechConfigurationStore(UserDefaults& defaults, Keychain& keychain, QObject* parent)
    : QObject(parent), defaults(defaults), keychain(keychain)
{
}

std::optional<SpeechConfigurationStore::Store> SpeechConfigurationStore::read() const
{
    const auto data = defaults.data(storeKey);
    if (!data)
        return std::nullopt;
    return Store::decode(*data);
}

QString SpeechConfigurationStore::key(const Profile& profile) const
{
    const QString name = profile.keyName();
    const auto stored = keychain.read(keychainService, name);
    if (stored.ok() && stored.value())
        return *stored.value();
    if (!stored.ok())
        Log::error(component, QStringLiteral("Unable to read the key of speech service %1: %2")
                                  .arg(profile.configuration.id, Keychain::message(stored.error())));

    // Earlier versions kept keys in the defaults; the value leaves them only once the keychain holds it.
    const auto legacy = defaults.string(name);
    if (!legacy)
        return {};
    if (const auto error = keychain.write(keychainService, name, *legacy)) {
        Log::error(component, QStringLiteral("Unable to move the key of speech service %1 to the keychain: %2")
                                  .arg(profile.configuration.id, Keychain::message(*error)));
    } else {
        defaults.remove(name);
        Log::info(component, QStringLiteral("Moved the key of speech service %1 to the keychain")
                                 .arg(profile.configuration.id));
    }
    return *legacy;
}

QList<SpeechConfiguration> SpeechConfigurationStore::configurations() const
{
    QList<SpeechConfiguration> result = SpeechConfiguration::builtIns();
    const auto store = read();
    if (!store)
        return result;
    for (const Profile& profile : store->profiles) {
        SpeechConfiguration configuration = profile.configuration;
        configuration.apiKey = key(profile);
        auto existing = std::find_if(result.begin(), result.end(),
                                     [&](const SpeechConfiguration& c) { return c.id == configuration.id; });
        if (existing != result.end())
            *existing = std::move(configuration);
        else
            result.append(std::move(configuration));
    }
    return result;
}

std::optional<SpeechConfiguration> SpeechConfigurationStore::selected() const
{
    if (!defaults.contains(storeKey))
        return SpeechConfiguration::builtIns().constFirst();
    const auto store = read();
    if (!store)
        return std::nullopt;
    // Only the selected service's key is read: every key is a round trip to the keychain, and this
    // runs at each press of the dictation key. The last saved copy of an id is the one that counts.
    for (auto profile = store->profiles.crbegin(); profile != store->profiles.crend(); ++profile) {
        if (profile->configuration.id != store->selectedID)
            continue;
        SpeechConfiguration configuration = profile->configuration;
        configuration.apiKey = key(*profile);
        return configuration;
    }
    for (const SpeechConfiguration& configuration : SpeechConfiguration::builtIns())
        if (configuration.id == store->selectedID)
            return configuration;
    return std::nullopt;
}

std::optional<SpeechConfigurationError> SpeechConfigurationStore::save(const SpeechConfiguration& configuration,
                                                                        bool select)
{
    if (auto error = configuration.validate())
        return error;
    auto stored = read();
    if (!stored && defaults.contains(storeKey))
        return SpeechConfigurationError::Code::invalidStore;
    Store store = stored.value_or(Store{appleID, {}});

    QStringList previousKeyNames;
    for (const Profile& profile : store.profiles)
        if (profile.configuration.id == configuration.id)
            previousKeyNames.append(profile.keyName());

    Profile profile{configuration, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
    profile.configuration.apiKey.clear();
    store.profiles.removeIf([&](const Profile& p) { return p.configuration.id == configuration.id; });
    const bool stores = !SpeechConfiguration::usesAppleSpeech(configuration.provider);
    if (stores)
        store.profiles.append(profile);
    if (select)
        store.selectedID = configuration.id;
    const QByteArray encoded = store.encoded();

    // The key goes in under its new name before the document names it, and the old name goes only
    // after: an interruption leaves at worst an unused keychain item, never a service without its key.
    // A key pasted with a line break after it would otherwise fail every request as a network error.
    if (stores) {
        if (auto error = keychain.write(keychainService, profile.keyName(), configuration.apiKey.trimmed())) {
            Log::error(component, QStringLiteral("Unable to store the key of speech service %1: %2")
                                      .arg(configuration.id, Keychain::message(*error)));
            return SpeechConfigurationError::keychainFailure(*error);
        }
    }
    defaults.setData(storeKey, encoded);
    for (const QString& name : previousKeyNames)
        removeKey(name);
    return std::nullopt;
}

std::optional<SpeechConfigurationError> SpeechConfigurationStore::remove(const QString& id)
{
    auto store = read();
    if (!store)
        return defaults.contains(storeKey) ? std::optional(SpeechConfigurationError(SpeechConfigurationError::Code::invalidStore))
                                           : std::nullopt;
    const auto removed = store->profiles.removeIf([&](const Profile& p) { return p.configuration.id == id; });
    if (removed == 0)
        return std::nullopt;
    if (store->selectedID == id)
        store->selectedID = appleID;
    defaults.setData(storeKey, store->encoded());

    QStringList names;
    for (const QString& name : defaults.keys(keyNamePrefixOf(id)))
        if (isKeyNameOf(name, id))
            names.append(name);
    const auto accounts = keychain.accounts(keychainService);
    if (accounts.ok()) {
        for (const QString& name : accounts.value())
            if (isKeyNameOf(name, id) && !names.contains(name))
                names.append(name);
    } else {
        Log::error(component, QStringLiteral("Unable to list the keys of speech service %1: %2")
                                  .arg(id, Keychain::message(accounts.error())));
    }
    for (const QString& name : names)
        removeKey(name);
    return std::nullopt;
}

void SpeechConfigurationStore::removeKey(const QString& keyName)
{
    if (auto error = keychain.remove(keychainService, keyName))
        Log::error(component, QStringLiteral("Unable to remove an old speech service key: %1").arg(Keychain::message(*error)));
    defaults.remove(keyName);
}
