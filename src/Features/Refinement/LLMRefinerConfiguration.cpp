#include "Features/Refinement/LLMRefiner.h"

#include "Features/Localization/L10n.h"
#include "Infrastructure/Networking/ServiceURL.h"

#include <algorithm>

namespace
{

// The providers' hosts; the paths after them are what the services expect.
const QString groqBaseURL = QStringLiteral("https://api.groq.com/openai/v1");
const QString geminiBaseURL = QStringLiteral("https://generativelanguage.googleapis.com/v1beta/openai");
const QString cloudflareAPIHost = QStringLiteral("api.cloudflare.com");

constexpr qint64 minimumOutputTokens = 256;
constexpr qint64 maximumOutputTokens = 131072;

const QString chatCompletionsPath = QStringLiteral("/chat/completions");

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

QString withoutTrailingSlashes(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// A Cloudflare model is "provider/model": at least two pieces, none empty, no spaces.
bool isCloudflareModel(const QString& model)
{
    const QStringList pieces = model.split(QLatin1Char('/'));
    if (pieces.size() < 2)
        return false;
    for (const QString& piece : pieces) {
        if (piece.isEmpty())
            return false;
        for (QChar c : piece)
            if (c.isSpace() || isLineBreak(c))
                return false;
    }
    return true;
}

} // namespace

QList<LLMRefiner::Provider> LLMRefiner::allProviders()
{
    return { Provider::compatible, Provider::qwen, Provider::deepseek, Provider::groq, Provider::cloudflare,
        Provider::gemini };
}

QString LLMRefiner::rawValue(Provider provider)
{
    switch (provider) {
    case Provider::compatible:
        return QStringLiteral("compatible");
    case Provider::qwen:
        return QStringLiteral("qwen");
    case Provider::deepseek:
        return QStringLiteral("deepseek");
    case Provider::groq:
        return QStringLiteral("groq");
    case Provider::cloudflare:
        return QStringLiteral("cloudflare");
    case Provider::gemini:
        return QStringLiteral("gemini");
    }
    return {};
}

std::optional<LLMRefiner::Provider> LLMRefiner::providerFromRawValue(const QString& rawValue)
{
    for (Provider provider : allProviders())
        if (LLMRefiner::rawValue(provider) == rawValue)
            return provider;
    return std::nullopt;
}

bool LLMRefiner::supportsThinking(Provider provider)
{
    return provider == Provider::qwen || provider == Provider::deepseek;
}

bool LLMRefiner::requiresAPIKey(Provider provider)
{
    return provider == Provider::cloudflare || provider == Provider::gemini;
}

namespace
{

QString describe(const LLMRefiner::RefinerError& error, AppLanguage language)
{
    using Kind = LLMRefiner::RefinerError::Kind;
    switch (error.kind) {
    case Kind::httpStatus:
        if (error.statusCode == 402)
            return L10n::string(
                "The API returned HTTP 402. Check your account billing or available credits.", language);
        if (error.statusCode == 503)
            return L10n::string(
                "The API returned HTTP 503. The model service is temporarily unavailable. Try again later.", language);
        return L10n::format(
            language, "The API returned HTTP %ld. Check your endpoint, key, and model.", qint64(error.statusCode));
    case Kind::invalidURL:
        return L10n::string(
            "Enter an HTTP or HTTPS API base URL without credentials, query parameters, or fragments.", language);
    case Kind::emptyAPIKey:
        return L10n::string("Enter an API key before enabling or testing refinement.", language);
    case Kind::emptyModel:
        return L10n::string("Enter a model name.", language);
    case Kind::invalidResponse:
        return L10n::string("The API returned an invalid response.", language);
    case Kind::invalidStore:
        // clang-format off
        return L10n::string("Saved refinement profiles could not be read. Restore the app preferences from a backup before editing profiles.", language);
        // clang-format on
    case Kind::invalidCloudflareConfiguration:
        return L10n::string("Enter a Cloudflare account API URL and a provider/model name.", language);
    case Kind::invalidGatewayID:
        return L10n::string("Enter a Gateway ID without line breaks.", language);
    case Kind::invalidMaxOutputTokens:
        return L10n::format(
            language, "Maximum output tokens must be between %ld and %ld.", minimumOutputTokens, maximumOutputTokens);
    case Kind::keyNotSaved:
        return L10n::string(Keychain::message(error.keychainError), language);
    }
    return {};
}

} // namespace

QString LLMRefiner::RefinerError::message() const
{
    return describe(*this, AppLanguage::english);
}

QString LLMRefiner::RefinerError::errorDescription() const
{
    return describe(*this, L10n::currentLanguage());
}

QString LLMRefiner::Configuration::rawValue(MaxTokenParameter parameter)
{
    return parameter == MaxTokenParameter::maxCompletionTokens ? QStringLiteral("max_completion_tokens")
                                                               : QStringLiteral("max_tokens");
}

std::optional<LLMRefiner::Configuration::MaxTokenParameter> LLMRefiner::Configuration::maxTokenParameterFromRawValue(
    const QString& rawValue)
{
    if (rawValue == QLatin1String("max_tokens"))
        return MaxTokenParameter::maxTokens;
    if (rawValue == QLatin1String("max_completion_tokens"))
        return MaxTokenParameter::maxCompletionTokens;
    return std::nullopt;
}

LLMRefiner::Configuration::Configuration(QString apiBaseURL, QString apiKey, QString model, Provider provider,
    QString gatewayID, QStringList additionalModels, bool fullEndpoint, bool requiresAPIKey, bool thinking,
    qint64 maxOutputTokens, MaxTokenParameter maxTokenParameter)
    : apiBaseURL(apiBaseURL.trimmed())
    , apiKey(apiKey.trimmed())
    , model(model.trimmed())
    , provider(provider)
    , gatewayID(gatewayID.trimmed())
    , fullEndpoint(fullEndpoint)
    , requiresAPIKey(requiresAPIKey)
    , thinking(thinking)
    , maxOutputTokens(maxOutputTokens)
    , maxTokenParameter(maxTokenParameter)
{
    for (const QString& entry : additionalModels) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty() && !this->additionalModels.contains(trimmed))
            this->additionalModels.append(trimmed);
    }
}

LLMRefiner::Configuration LLMRefiner::Configuration::groq()
{
    return Configuration(groqBaseURL, {}, QStringLiteral("openai/gpt-oss-20b"), Provider::groq, {}, {}, false, true,
        false, 8192, MaxTokenParameter::maxTokens);
}

LLMRefiner::Configuration LLMRefiner::Configuration::cloudflare()
{
    return Configuration(
        {}, {}, {}, Provider::cloudflare, {}, {}, false, true, false, 8192, MaxTokenParameter::maxTokens);
}

LLMRefiner::Configuration LLMRefiner::Configuration::gemini()
{
    return Configuration(geminiBaseURL, {}, QStringLiteral("gemini-4-hydrogen"), Provider::gemini, {}, {}, false, true,
        false, 8192, MaxTokenParameter::maxTokens);
}

bool LLMRefiner::Configuration::keyRequired() const
{
    return requiresAPIKey || LLMRefiner::requiresAPIKey(provider);
}

Result<QUrl, LLMRefiner::RefinerError> LLMRefiner::Configuration::endpoint() const
{
    const RefinerError invalidURL { RefinerError::Kind::invalidURL };
    const RefinerError invalidCloudflare { RefinerError::Kind::invalidCloudflareConfiguration };
    std::optional<QUrl> parsed = ServiceURL::parse(apiBaseURL, { QLatin1String("https"), QLatin1String("http") });
    if (!parsed)
        return invalidURL;
    QUrl url = *parsed;

    if (provider == Provider::cloudflare) {
        const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const bool modelPasses = isCloudflareModel(model);
        const qsizetype expectedCount = fullEndpoint ? 8 : 6;
        if (url.scheme().toLower() != QLatin1String("https"))
            return invalidCloudflare;
        if (url.host() != cloudflareAPIHost)
            return invalidCloudflare;
        if (components.size() != expectedCount || components[0] != QLatin1String("client")
            || components[1] != QLatin1String("v4") || components[2] != QLatin1String("accounts")
            || components[3].size() != 32 || !std::all_of(components[3].begin(), components[3].end(), isHexDigit)
            || components[4] != QLatin1String("ai") || components[5] != QLatin1String("v1") || !modelPasses)
            return invalidCloudflare;
        if (std::any_of(gatewayID.begin(), gatewayID.end(), isLineBreak))
            return RefinerError { RefinerError::Kind::invalidGatewayID };
        if (fullEndpoint && (components[6] != QLatin1String("chat") || components[7] != QLatin1String("completions")))
            return invalidURL;
    }

    if (!fullEndpoint) {
        QString path = withoutTrailingSlashes(url.path(QUrl::FullyEncoded));
        if (!path.endsWith(chatCompletionsPath))
            path += chatCompletionsPath;
        url.setPath(path, QUrl::StrictMode);
    }
    if (!url.isValid())
        return invalidURL;
    return url;
}

std::optional<QUrl> LLMRefiner::Configuration::modelsEndpoint() const
{
    if (provider == Provider::cloudflare || fullEndpoint)
        return std::nullopt;
    QUrl url(apiBaseURL, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QString path = withoutTrailingSlashes(url.path(QUrl::FullyEncoded));
    if (path.endsWith(chatCompletionsPath))
        path.chop(chatCompletionsPath.size());
    url.setPath(path + QStringLiteral("/models"), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<LLMRefiner::RefinerError> LLMRefiner::Configuration::validate(bool requiresAPIKey) const
{
    const auto address = endpoint();
    if (!address)
        return address.error();
    if (model.isEmpty())
        return RefinerError { RefinerError::Kind::emptyModel };
    // A key is sent as a header line, where a control character would end the line early.
    if (requiresAPIKey && (apiKey.isEmpty() || std::any_of(apiKey.begin(), apiKey.end(), [](QChar c) {
            return c.category() == QChar::Other_Control || isLineBreak(c);
        })))
        return RefinerError { RefinerError::Kind::emptyAPIKey };
    if (maxOutputTokens < minimumOutputTokens || maxOutputTokens > maximumOutputTokens)
        return RefinerError { RefinerError::Kind::invalidMaxOutputTokens };
    return std::nullopt;
}
