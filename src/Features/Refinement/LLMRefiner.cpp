#include "Features/Refinement/LLMRefiner.h"

#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <QJsonDocument>

#include <cmath>

namespace
{

const QString component = QStringLiteral("Refinement");

const QString legacyBaseURLKey = QStringLiteral("llmAPIBaseURL");
const QString legacyKeyName = QStringLiteral("llmAPIKey");
const QString legacyModelKey = QStringLiteral("llmModel");
const QString legacyMaxOutputTokensKey = QStringLiteral("llmMaxOutputTokens");
const QString legacyMaxTokenParameterKey = QStringLiteral("llmMaxTokenParameter");
const QString legacyDefaultBaseURL = QStringLiteral("https://api.openai.com/v1");
const QString legacyDefaultModel = QStringLiteral("gpt-4o-mini");
constexpr qint64 defaultMaxOutputTokens = 8192;

QString profileKeyPrefix(const QString& id)
{
    return QStringLiteral("refinementKey.") + id + QLatin1Char('.');
}

QString profileKeyName(const QString& id, const QString& keyVersion)
{
    return profileKeyPrefix(id) + keyVersion;
}

// Key versions are UUIDs, so a name under the prefix with a further "." belongs to another
// profile whose id merely begins with this one's ("a" and "a.b").
bool isKeyOf(const QString& name, const QString& prefix)
{
    return name.startsWith(prefix) && !name.mid(prefix.size()).contains(QLatin1Char('.'));
}

std::optional<QString> requiredString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> requiredBool(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

// A present key must have the right type; null counts as absent.
bool isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

std::optional<LLMRefiner::Profile> LLMRefiner::Profile::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Profile profile;
    const auto id = requiredString(object, "id");
    const auto name = requiredString(object, "name");
    const auto apiBaseURL = requiredString(object, "apiBaseURL");
    const auto model = requiredString(object, "model");
    const auto provider = requiredString(object, "provider");
    const auto keyVersion = requiredString(object, "keyVersion");
    const auto fullEndpoint = requiredBool(object, "fullEndpoint");
    const auto requiresAPIKey = requiredBool(object, "requiresAPIKey");
    const auto thinking = requiredBool(object, "thinking");
    if (!id || !name || !apiBaseURL || !model || !provider || !keyVersion || !fullEndpoint || !requiresAPIKey
        || !thinking)
        return std::nullopt;
    const auto providerValue = providerFromRawValue(*provider);
    if (!providerValue)
        return std::nullopt;
    profile.id = *id;
    profile.name = *name;
    profile.apiBaseURL = *apiBaseURL;
    profile.model = *model;
    profile.provider = *providerValue;
    profile.keyVersion = *keyVersion;
    profile.fullEndpoint = *fullEndpoint;
    profile.requiresAPIKey = *requiresAPIKey;
    profile.thinking = *thinking;

    const QJsonValue tokens = object.value(QLatin1String("maxOutputTokens"));
    if (!isAbsent(tokens)) {
        const double number = tokens.toDouble(NAN);
        // Integers only, within the range a double holds exactly.
        if (!tokens.isDouble() || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
            return std::nullopt;
        profile.maxOutputTokens = qint64(number);
    }
    const QJsonValue parameter = object.value(QLatin1String("maxTokenParameter"));
    if (!isAbsent(parameter)) {
        const auto parsed
            = parameter.isString() ? Configuration::maxTokenParameterFromRawValue(parameter.toString()) : std::nullopt;
        if (!parsed)
            return std::nullopt;
        profile.maxTokenParameter = parsed;
    }
    const QJsonValue gateway = object.value(QLatin1String("gatewayID"));
    if (!isAbsent(gateway)) {
        if (!gateway.isString())
            return std::nullopt;
        profile.gatewayID = gateway.toString();
    }
    const QJsonValue models = object.value(QLatin1String("additionalModels"));
    if (!isAbsent(models)) {
        if (!models.isArray())
            return std::nullopt;
        QStringList list;
        for (const QJsonValue& entry : models.toArray()) {
            if (!entry.isString())
                return std::nullopt;
            list.append(entry.toString());
        }
        profile.additionalModels = list;
    }
    return profile;
}

QJsonObject LLMRefiner::Profile::toJson() const
{
    QJsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("name"), name },
        { QStringLiteral("apiBaseURL"), apiBaseURL },
        { QStringLiteral("model"), model },
        { QStringLiteral("provider"), rawValue(provider) },
        { QStringLiteral("fullEndpoint"), fullEndpoint },
        { QStringLiteral("requiresAPIKey"), requiresAPIKey },
        { QStringLiteral("thinking"), thinking },
        { QStringLiteral("keyVersion"), keyVersion },
    };
    if (maxOutputTokens)
        object.insert(QStringLiteral("maxOutputTokens"), *maxOutputTokens);
    if (maxTokenParameter)
        object.insert(QStringLiteral("maxTokenParameter"), Configuration::rawValue(*maxTokenParameter));
    if (gatewayID)
        object.insert(QStringLiteral("gatewayID"), *gatewayID);
    if (additionalModels)
        object.insert(QStringLiteral("additionalModels"), QJsonArray::fromStringList(*additionalModels));
    return object;
}

std::optional<LLMRefiner::ProfileStore> LLMRefiner::ProfileStore::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue selected = object.value(QLatin1String("selectedID"));
    const QJsonValue profiles = object.value(QLatin1String("profiles"));
    if (!selected.isString() || !profiles.isArray())
        return std::nullopt;
    ProfileStore store;
    store.selectedID = selected.toString();
    for (const QJsonValue& entry : profiles.toArray()) {
        auto profile = Profile::fromJson(entry);
        if (!profile)
            return std::nullopt;
        store.profiles.append(*profile);
    }
    return store;
}

QByteArray LLMRefiner::ProfileStore::encode() const
{
    QJsonArray list;
    for (const Profile& profile : profiles)
        list.append(profile.toJson());
    const QJsonObject object { { QStringLiteral("selectedID"), selectedID }, { QStringLiteral("profiles"), list } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

LLMRefiner::LLMRefiner(UserDefaults& defaults, Keychain& keychain, ServiceHTTP::Session session, QObject* parent)
    : QObject(parent)
    , defaults(defaults)
    , session(session)
    , keychain(keychain)
{
}

LLMRefiner::~LLMRefiner() = default;

LLMRefiner::Configuration LLMRefiner::loadConfiguration()
{
    return selectedConfiguration();
}

LLMRefiner::Configuration LLMRefiner::selectedConfiguration() const
{
    if (!defaults.contains(storeKey))
        return legacyConfiguration();
    const auto store = loadStore();
    if (!store)
        return Configuration();
    if (store->selectedID == legacyID)
        return legacyConfiguration();
    for (const Profile& profile : store->profiles)
        if (profile.id == store->selectedID)
            return configuration(profile);
    return Configuration();
}

LLMRefiner::Configuration LLMRefiner::legacyConfiguration() const
{
    const auto parameter = defaults.string(legacyMaxTokenParameterKey);
    return Configuration(defaults.string(legacyBaseURLKey).value_or(legacyDefaultBaseURL), readKey(legacyKeyName),
        defaults.string(legacyModelKey).value_or(legacyDefaultModel), Provider::compatible, {}, {}, false, true, false,
        defaults.optionalInteger(legacyMaxOutputTokensKey).value_or(defaultMaxOutputTokens),
        parameter == QLatin1String("max_completion_tokens") ? Configuration::MaxTokenParameter::maxCompletionTokens
                                                            : Configuration::MaxTokenParameter::maxTokens);
}

std::optional<LLMRefiner::ProfileStore> LLMRefiner::loadStore() const
{
    const auto data = defaults.data(storeKey);
    if (!data)
        return std::nullopt;
    return ProfileStore::decode(*data);
}

LLMRefiner::Configuration LLMRefiner::configuration(const Profile& profile) const
{
    // Only Cloudflare has no model list to fetch, so only there the user's own list is used.
    const QStringList additionalModels
        = profile.provider == Provider::cloudflare ? profile.additionalModels.value_or(QStringList()) : QStringList();
    return Configuration(profile.apiBaseURL, readKey(profileKeyName(profile.id, profile.keyVersion)), profile.model,
        profile.provider, profile.gatewayID.value_or(QString()), additionalModels, profile.fullEndpoint,
        profile.requiresAPIKey, profile.thinking, profile.maxOutputTokens.value_or(defaultMaxOutputTokens),
        profile.maxTokenParameter.value_or(Configuration::MaxTokenParameter::maxTokens));
}

QList<LLMRefiner::SavedService> LLMRefiner::services() const
{
    QList<SavedService> list { { legacyID, std::nullopt, legacyConfiguration() } };
    if (const auto store = loadStore())
        for (const Profile& profile : store->profiles)
            list.append({ profile.id, profile.name, configuration(profile) });
    return list;
}

std::optional<LLMRefiner::RefinerError> LLMRefiner::saveProfile(
    const QString& id, const QString& name, const Configuration& configuration, bool isEnabled, bool select)
{
    if (auto error = configuration.validate(configuration.requiresAPIKey && isEnabled))
        return error;
    auto existing = loadStore();
    if (defaults.contains(storeKey) && !existing)
        return RefinerError { RefinerError::Kind::invalidStore };
    ProfileStore store = existing.value_or(ProfileStore { legacyID, {} });

    std::optional<Profile> previous;
    for (const Profile& profile : store.profiles)
        if (profile.id == id) {
            previous = profile;
            break;
        }

    Profile profile;
    profile.id = id;
    profile.name = name;
    profile.apiBaseURL = configuration.apiBaseURL;
    profile.model = configuration.model;
    profile.provider = configuration.provider;
    profile.fullEndpoint = configuration.fullEndpoint;
    profile.requiresAPIKey = configuration.requiresAPIKey;
    profile.thinking = configuration.thinking;
    profile.maxOutputTokens = configuration.maxOutputTokens;
    profile.maxTokenParameter = configuration.maxTokenParameter;
    if (!configuration.gatewayID.isEmpty())
        profile.gatewayID = configuration.gatewayID;
    if (!configuration.additionalModels.isEmpty())
        profile.additionalModels = configuration.additionalModels;
    profile.keyVersion = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    store.profiles.removeIf([&](const Profile& entry) { return entry.id == id; });
    store.profiles.append(profile);
    if (select)
        store.selectedID = id;
    const QByteArray document = store.encode();

    // The new key first, then the document naming it, then the old key: an interruption leaves
    // either the old document with its key or the new one with its key.
    if (auto error = writeKey(profileKeyName(id, profile.keyVersion), configuration.apiKey))
        return RefinerError::keyNotSaved(*error);
    defaults.setData(storeKey, document);
    defaults.setBool(enabledKey, isEnabled);
    if (previous) {
        const QString oldName = profileKeyName(id, previous->keyVersion);
        if (auto error = keychain.remove(keychainService, oldName))
            Log::error(component, QStringLiteral("could not remove a replaced key: %1").arg(Keychain::message(*error)));
        defaults.remove(oldName);
    }
    return std::nullopt;
}

std::optional<LLMRefiner::RefinerError> LLMRefiner::deleteProfile(const QString& id)
{
    auto store = loadStore();
    if (!store)
        return std::nullopt;
    if (std::none_of(
            store->profiles.begin(), store->profiles.end(), [&](const Profile& profile) { return profile.id == id; }))
        return std::nullopt;
    store->profiles.removeIf([&](const Profile& profile) { return profile.id == id; });
    const bool wasSelected = store->selectedID == id;
    if (wasSelected)
        store->selectedID = legacyID;
    defaults.setData(storeKey, store->encode());
    if (wasSelected)
        defaults.setBool(enabledKey, false);
    removeKeys(profileKeyPrefix(id));
    return std::nullopt;
}

std::optional<LLMRefiner::RefinerError> LLMRefiner::save(const Configuration& configuration, bool isEnabled)
{
    if (auto error = configuration.validate(isEnabled))
        return error;
    auto store = loadStore();
    if (defaults.contains(storeKey) && !store)
        return RefinerError { RefinerError::Kind::invalidStore };
    if (auto error = writeKey(legacyKeyName, configuration.apiKey))
        return RefinerError::keyNotSaved(*error);
    defaults.setString(legacyBaseURLKey, configuration.apiBaseURL);
    defaults.setString(legacyModelKey, configuration.model);
    defaults.setInteger(legacyMaxOutputTokensKey, configuration.maxOutputTokens);
    defaults.setString(legacyMaxTokenParameterKey, Configuration::rawValue(configuration.maxTokenParameter));
    defaults.setBool(enabledKey, isEnabled);
    if (store) {
        store->selectedID = legacyID;
        defaults.setData(storeKey, store->encode());
    }
    return std::nullopt;
}

std::optional<LLMRefiner::RefinerError> LLMRefiner::setEnabled(bool enabled)
{
    if (enabled) {
        const Configuration configuration = loadConfiguration();
        if (auto error = configuration.validate(configuration.keyRequired()))
            return error;
    }
    cancel();
    defaults.setBool(enabledKey, enabled);
    return std::nullopt;
}

bool LLMRefiner::isEnabled() const
{
    return defaults.boolValue(enabledKey, false);
}

QString LLMRefiner::readKey(const QString& name) const
{
    const auto stored = keychain.read(keychainService, name);
    if (stored && stored.value())
        return *stored.value();
    const auto leftover = defaults.string(name);
    if (!leftover)
        return QString();
    // An earlier version kept keys in the defaults: move it, but drop the old copy only once the
    // keychain holds it.
    if (stored) {
        if (auto error = keychain.write(keychainService, name, *leftover))
            Log::error(component,
                QStringLiteral("could not move a stored key into the keychain: %1").arg(Keychain::message(*error)));
        else
            defaults.remove(name);
    }
    return *leftover;
}

std::optional<Keychain::Error> LLMRefiner::writeKey(const QString& name, const QString& value)
{
    if (auto error = keychain.write(keychainService, name, value))
        return error;
    defaults.remove(name);
    return std::nullopt;
}

void LLMRefiner::removeKeys(const QString& prefix)
{
    const auto names = keychain.accounts(keychainService);
    if (names) {
        for (const QString& name : names.value())
            if (isKeyOf(name, prefix))
                if (auto error = keychain.remove(keychainService, name))
                    Log::error(component, QStringLiteral("could not remove a key: %1").arg(Keychain::message(*error)));
    } else {
        Log::error(
            component, QStringLiteral("could not list the stored keys: %1").arg(Keychain::message(names.error())));
    }
    for (const QString& name : defaults.keys(prefix))
        if (isKeyOf(name, prefix))
            defaults.remove(name);
}
