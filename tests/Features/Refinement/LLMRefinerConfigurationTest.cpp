#include "Features/Refinement/LLMRefiner.h"

#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace
{

using Configuration = LLMRefiner::Configuration;
using Kind = LLMRefiner::RefinerError::Kind;
using Provider = LLMRefiner::Provider;

const QString account = QStringLiteral("0123456789abcdef0123456789ABCDEF");
const QString cloudflareBase = QStringLiteral("https://api.cloudflare.com/client/v4/accounts/") + account + "/ai/v1";

Configuration make(Provider provider, const QString& base, const QString& model = QStringLiteral("m"),
    bool fullEndpoint = false, const QString& gateway = QString())
{
    return Configuration(base, QStringLiteral("key"), model, provider, gateway, {}, fullEndpoint, true, false, 8192,
        Configuration::MaxTokenParameter::maxTokens);
}

struct EndpointCase {
    const char* label;
    Configuration configuration;
    std::optional<QString> address; // the request address, or none when an error is expected
    Kind error = Kind::invalidURL;
};

} // namespace

TEST(LLMRefinerConfiguration, EndpointFromBaseAddressOrFullEndpoint)
{
    const Provider compatible = Provider::compatible, cloudflare = Provider::cloudflare;
    const QList<EndpointCase> cases = {
        { "base with version", make(compatible, "https://host/v1"), "https://host/v1/chat/completions" },
        { "trailing slashes", make(compatible, "https://host/v1//"), "https://host/v1/chat/completions" },
        { "already complete", make(compatible, "https://host/v1/chat/completions"),
            "https://host/v1/chat/completions" },
        { "complete with slash", make(compatible, "https://host/v1/chat/completions/"),
            "https://host/v1/chat/completions" },
        { "host only", make(compatible, "https://host"), "https://host/chat/completions" },
        { "plain http with port", make(compatible, "http://127.0.0.1:8080/api"),
            "http://127.0.0.1:8080/api/chat/completions" },
        { "upper-case scheme", make(compatible, "HTTPS://host/v1"), "https://host/v1/chat/completions" },
        { "full endpoint kept", make(compatible, "https://host/custom/path/", "m", true), "https://host/custom/path/" },
        { "ftp", make(compatible, "ftp://host/v1"), std::nullopt },
        { "no scheme", make(compatible, "host/v1"), std::nullopt },
        { "no host", make(compatible, "https:///v1"), std::nullopt },
        { "empty", make(compatible, ""), std::nullopt },
        { "user name", make(compatible, "https://user@host/v1"), std::nullopt },
        { "user and password", make(compatible, "https://user:secret@host/v1"), std::nullopt },
        { "empty user info", make(compatible, "https://@host/v1"), std::nullopt },
        { "query", make(compatible, "https://host/v1?key=1"), std::nullopt },
        { "empty query", make(compatible, "https://host/v1?"), std::nullopt },
        { "fragment", make(compatible, "https://host/v1#x"), std::nullopt },
        { "space inside", make(compatible, "https://ho st/v1"), std::nullopt },
        { "gateway ignored elsewhere", make(compatible, "https://host/v1", "m", false, "a\nb"),
            "https://host/v1/chat/completions" },

        { "cloudflare account", make(cloudflare, cloudflareBase, "@cf/meta/llama"),
            cloudflareBase + "/chat/completions" },
        { "cloudflare full", make(cloudflare, cloudflareBase + "/chat/completions", "openai/gpt", true),
            cloudflareBase + "/chat/completions" },
        { "cloudflare full, other path", make(cloudflare, cloudflareBase + "/other/path", "openai/gpt", true),
            std::nullopt },
        { "cloudflare over http", make(cloudflare, QString(cloudflareBase).replace("https:", "http:"), "a/b"),
            std::nullopt, Kind::invalidCloudflareConfiguration },
        { "cloudflare other host", make(cloudflare, QString(cloudflareBase).replace("api.", "www."), "a/b"),
            std::nullopt, Kind::invalidCloudflareConfiguration },
        { "cloudflare short account", make(cloudflare, QString(cloudflareBase).remove(50, 1), "a/b"), std::nullopt,
            Kind::invalidCloudflareConfiguration },
        { "cloudflare long account", make(cloudflare, QString(cloudflareBase).insert(50, "0"), "a/b"), std::nullopt,
            Kind::invalidCloudflareConfiguration },
        { "cloudflare non-hex account", make(cloudflare, QString(cloudflareBase).replace(50, 1, "g"), "a/b"),
            std::nullopt, Kind::invalidCloudflareConfiguration },
        { "cloudflare missing ai/v1", make(cloudflare, cloudflareBase.chopped(6), "a/b"), std::nullopt,
            Kind::invalidCloudflareConfiguration },
        { "cloudflare model without provider", make(cloudflare, cloudflareBase, "llama"), std::nullopt,
            Kind::invalidCloudflareConfiguration },
        { "cloudflare model empty piece", make(cloudflare, cloudflareBase, "a//b"), std::nullopt,
            Kind::invalidCloudflareConfiguration },
        { "cloudflare model trailing slash", make(cloudflare, cloudflareBase, "a/"), std::nullopt,
            Kind::invalidCloudflareConfiguration },
        { "cloudflare model with space", make(cloudflare, cloudflareBase, "a/b c"), std::nullopt,
            Kind::invalidCloudflareConfiguration },
        { "cloudflare gateway line break", make(cloudflare, cloudflareBase, "a/b", false, "gw\u2028x"), std::nullopt,
            Kind::invalidGatewayID },
        { "cloudflare gateway", make(cloudflare, cloudflareBase, "a/b", false, "my-gateway"),
            cloudflareBase + "/chat/completions" },
    };
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto endpoint = c.configuration.endpoint();
        if (c.address) {
            ASSERT_TRUE(endpoint.ok()) << endpoint.error().message().toStdString();
            EXPECT_EQ(endpoint.value().toString(), *c.address);
        } else {
            ASSERT_FALSE(endpoint.ok()) << endpoint.value().toString().toStdString();
            EXPECT_EQ(endpoint.error().kind, c.error);
            EXPECT_EQ(c.configuration.validate(false), endpoint.error());
        }
    }
}

TEST(LLMRefinerConfiguration, ModelsEndpoint)
{
    EXPECT_EQ(make(Provider::compatible, "https://host/v1").modelsEndpoint(), QUrl("https://host/v1/models"));
    EXPECT_EQ(
        make(Provider::groq, "https://host/v1/chat/completions/").modelsEndpoint(), QUrl("https://host/v1/models"));
    EXPECT_EQ(make(Provider::compatible, "https://host/v1", "m", true).modelsEndpoint(), std::nullopt);
    EXPECT_EQ(make(Provider::cloudflare, cloudflareBase, "a/b").modelsEndpoint(), std::nullopt);
}

TEST(LLMRefinerConfiguration, ValidationOrderAndLimits)
{
    Configuration configuration = make(Provider::compatible, "https://host/v1");
    for (qint64 tokens : { 256, 131072 }) {
        configuration.maxOutputTokens = tokens;
        EXPECT_EQ(configuration.validate(true), std::nullopt) << tokens;
    }
    for (qint64 tokens : { 255, 131073, -1 }) {
        configuration.maxOutputTokens = tokens;
        EXPECT_EQ(configuration.validate(true), LLMRefiner::RefinerError { Kind::invalidMaxOutputTokens }) << tokens;
    }

    configuration.model.clear();
    configuration.apiKey.clear();
    EXPECT_EQ(configuration.validate(true)->kind, Kind::emptyModel);
    configuration.model = "m";
    EXPECT_EQ(configuration.validate(true)->kind, Kind::emptyAPIKey);
    configuration.maxOutputTokens = 8192;
    EXPECT_EQ(configuration.validate(false), std::nullopt);

    // A key that would break its header line is no usable key.
    configuration.apiKey = "sk-abc\r\nX-Injected: 1";
    EXPECT_EQ(configuration.validate(true)->kind, Kind::emptyAPIKey);

    // Gemini needs its key even when the configuration says it does not.
    Configuration gemini = Configuration::gemini();
    gemini.requiresAPIKey = false;
    EXPECT_TRUE(gemini.keyRequired());
    EXPECT_EQ(gemini.validate(gemini.keyRequired())->kind, Kind::emptyAPIKey);
    Configuration qwen = make(Provider::qwen, "https://host");
    qwen.requiresAPIKey = false;
    EXPECT_FALSE(qwen.keyRequired());
}

TEST(LLMRefinerConfiguration, InitialiserNormalisesAndPresets)
{
    const Configuration configuration(" https://host/v1\n", "\tkey ", " model ", Provider::cloudflare, " gw ",
        { " a ", "", "b", "a", "  ", "model" }, false, false, true, 512,
        Configuration::MaxTokenParameter::maxCompletionTokens);
    EXPECT_EQ(configuration.apiBaseURL, "https://host/v1");
    EXPECT_EQ(configuration.apiKey, "key");
    EXPECT_EQ(configuration.model, "model");
    EXPECT_EQ(configuration.gatewayID, "gw");
    EXPECT_EQ(configuration.additionalModels, QStringList({ "a", "b", "model" }));

    const Configuration empty;
    EXPECT_EQ(empty.provider, Provider::compatible);
    EXPECT_TRUE(empty.requiresAPIKey);
    EXPECT_EQ(empty.maxOutputTokens, 8192);
    EXPECT_EQ(empty.validate(false)->kind, Kind::invalidURL);

    EXPECT_EQ(Configuration::groq().endpoint().value().path(), "/openai/v1/chat/completions");
    EXPECT_EQ(Configuration::groq().model, "openai/gpt-oss-20b");
    EXPECT_EQ(Configuration::gemini().endpoint().value().path(), "/v1beta/openai/chat/completions");
    EXPECT_EQ(Configuration::gemini().model, "gemini-4-hydrogen");
    EXPECT_TRUE(Configuration::cloudflare().apiBaseURL.isEmpty());
    EXPECT_EQ(Configuration::cloudflare().provider, Provider::cloudflare);
}

TEST(LLMRefinerConfiguration, ProviderTraits)
{
    QStringList raw;
    for (Provider provider : LLMRefiner::allProviders()) {
        raw.append(LLMRefiner::rawValue(provider));
        EXPECT_EQ(LLMRefiner::providerFromRawValue(raw.last()), provider);
        EXPECT_EQ(LLMRefiner::supportsThinking(provider), provider == Provider::qwen || provider == Provider::deepseek);
        EXPECT_EQ(
            LLMRefiner::requiresAPIKey(provider), provider == Provider::cloudflare || provider == Provider::gemini);
    }
    EXPECT_EQ(raw, QStringList({ "compatible", "qwen", "deepseek", "groq", "cloudflare", "gemini" }));
    EXPECT_EQ(LLMRefiner::providerFromRawValue("Qwen"), std::nullopt);
}

TEST(LLMRefinerConfiguration, ErrorTexts)
{
    using Error = LLMRefiner::RefinerError;
    EXPECT_EQ(Error::httpStatus(401).message(), "The API returned HTTP 401. Check your endpoint, key, and model.");
    EXPECT_EQ(Error::httpStatus(402).message(),
        "The API returned HTTP 402. Check your account billing or available credits.");
    EXPECT_EQ(Error::httpStatus(503).message(),
        "The API returned HTTP 503. The model service is temporarily unavailable. Try again later.");
    EXPECT_EQ(
        Error { Kind::invalidMaxOutputTokens }.message(), "Maximum output tokens must be between 256 and 131072.");
    EXPECT_EQ(Error { Kind::invalidStore }.message(),
        "Saved refinement profiles could not be read. Restore the app "
        "preferences from a backup before editing profiles.");
    EXPECT_EQ(
        Error::keyNotSaved(Keychain::Error::unavailable).message(), Keychain::message(Keychain::Error::unavailable));

    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    const QString chinese = Error::httpStatus(429).errorDescription();
    UserDefaults::standard().remove("interfaceLanguage");
    EXPECT_TRUE(chinese.contains("429"));
    EXPECT_NE(chinese, Error::httpStatus(429).message());
}
