#include "Features/Speech/SpeechConfiguration.h"

#include "Infrastructure/Networking/ServiceURL.h"

#include <QJsonArray>

#include <algorithm>

namespace {

using Provider = SpeechConfiguration::Provider;

bool isValidEndpoint(const QString& endpoint, Provider provider)
{
    const QString trimmed = endpoint.trimmed();
    if (provider == Provider::qwen)
        return ServiceURL::parse(trimmed, {QLatin1String("wss"), QLatin1String("ws")}).has_value();
    return ServiceURL::parse(trimmed, {QLatin1String("https"), QLatin1String("http")}).has_value();
}

// The key is sent as a header line; a control character or a line break inside it would end the
// line early and let the rest of the key pass for headers of its own.
bool isHeaderSafe(const QString& key)
{
    return std::none_of(key.begin(), key.end(), [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
    });
}

std::optional<QString> stringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

const QStringList SpeechConfiguration::supportedLanguageHints = {
    QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("de"),
    QStringLiteral("fr"), QStringLiteral("ru"), QStringLiteral("es"), QStringLiteral("pt"), QStringLiteral("it"),
};

QString SpeechConfiguration::rawValue(Provider provider)
{
    switch (provider) {
    case Provider::apple:
        return QStringLiteral("apple");
    case Provider::appleOnDevice:
        return QStringLiteral("appleOnDevice");
    case Provider::qwen:
        return QStringLiteral("qwen");
    case Provider::deepseek:
        return QStringLiteral("deepseek");
    case Provider::groq:
        return QStringLiteral("groq");
    case Provider::openAI:
        break;
    }
    return QStringLiteral("openAI");
}

QList<SpeechConfiguration::Provider> SpeechConfiguration::allProviders()
{
    return {Provider::apple, Provider::appleOnDevice, Provider::qwen, Provider::deepseek, Provider::groq, Provider::openAI};
}

std::optional<SpeechConfiguration::Provider> SpeechConfiguration::providerFromRawValue(const QString& raw)
{
    for (const Provider provider : allProviders())
        if (rawValue(provider) == raw)
            return provider;
    return std::nullopt;
}

bool SpeechConfiguration::usesAppleSpeech(Provider provider)
{
    return provider == Provider::apple || provider == Provider::appleOnDevice;
}

QList<SpeechConfiguration> SpeechConfiguration::builtIns()
{
    // The system recogniser keeps its stored ids; only its display name speaks of this platform.
    return {
        {QStringLiteral("apple"), QStringLiteral("System Speech"), Provider::apple, {}, {}, {}, false, std::nullopt},
        {QStringLiteral("apple-on-device"), QStringLiteral("System Speech · On Device"), Provider::appleOnDevice, {}, {}, {},
         false, std::nullopt},
        {QStringLiteral("qwen"), QStringLiteral("Qwen"), Provider::qwen, {},
         QStringLiteral("qwen-audio-3.1-asr-flash-streaming"), {}, true, std::nullopt},
        {QStringLiteral("deepseek"), QStringLiteral("DeepSeek"), Provider::deepseek, deepseekEndpoint, {}, {}, true,
         std::nullopt},
        {QStringLiteral("groq"), QStringLiteral("Groq"), Provider::groq, groqEndpoint, QStringLiteral("whisper-large-v3-turbo"),
         {}, true, std::nullopt},
    };
}

std::optional<SpeechConfigurationError> SpeechConfiguration::validate() const
{
    using Code = SpeechConfigurationError::Code;
    if (usesAppleSpeech(provider))
        return std::nullopt;
    if (!isValidEndpoint(endpoint, provider))
        return Code::invalidEndpoint;
    if (requiresAPIKey && apiKey.trimmed().isEmpty())
        return Code::missingKey;
    if (requiresAPIKey && !isHeaderSafe(apiKey.trimmed()))
        return Code::invalidKey;
    if (provider != Provider::deepseek && model.trimmed().isEmpty())
        return Code::missingModel;
    if (provider == Provider::qwen && languageHints) {
        for (const QString& hint : *languageHints)
            if (!supportedLanguageHints.contains(hint))
                return Code::invalidLanguage;
    }
    return std::nullopt;
}

QByteArray SpeechConfiguration::authorization() const
{
    return "Bearer " + apiKey.trimmed().toUtf8();
}

QJsonObject SpeechConfiguration::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("provider"), rawValue(provider)},
        {QStringLiteral("endpoint"), endpoint},
        {QStringLiteral("model"), model},
        {QStringLiteral("apiKey"), apiKey},
        {QStringLiteral("requiresAPIKey"), requiresAPIKey},
    };
    if (languageHints)
        object.insert(QStringLiteral("languageHints"), QJsonArray::fromStringList(*languageHints));
    return object;
}

std::optional<SpeechConfiguration> SpeechConfiguration::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = stringMember(object, "id");
    const auto name = stringMember(object, "name");
    const auto providerName = stringMember(object, "provider");
    const auto endpoint = stringMember(object, "endpoint");
    const auto model = stringMember(object, "model");
    const auto apiKey = stringMember(object, "apiKey");
    const QJsonValue requiresAPIKey = object.value(QLatin1String("requiresAPIKey"));
    if (!id || !name || !providerName || !endpoint || !model || !apiKey || !requiresAPIKey.isBool())
        return std::nullopt;
    const auto provider = providerFromRawValue(*providerName);
    if (!provider)
        return std::nullopt;

    std::optional<QStringList> languageHints;
    const QJsonValue hints = object.value(QLatin1String("languageHints"));
    if (hints.isArray()) {
        languageHints.emplace();
        for (const QJsonValue& hint : hints.toArray()) {
            if (!hint.isString())
                return std::nullopt;
            languageHints->append(hint.toString());
        }
    } else if (!hints.isUndefined() && !hints.isNull()) {
        return std::nullopt;
    }
    return SpeechConfiguration{*id, *name, *provider, *endpoint, *model, *apiKey, requiresAPIKey.toBool(), languageHints};
}
