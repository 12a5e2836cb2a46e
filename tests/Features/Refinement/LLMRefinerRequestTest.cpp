#include "Features/Refinement/LLMRefiner.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

using Configuration = LLMRefiner::Configuration;
using Provider = LLMRefiner::Provider;

const QString cloudflareBase
    = QStringLiteral("https://api.cloudflare.com/client/v4/accounts/0123456789abcdef0123456789abcdef/ai/v1");

Configuration make(Provider provider, bool requiresKey, bool thinking, const QString& gateway = QString(),
    Configuration::MaxTokenParameter parameter = Configuration::MaxTokenParameter::maxTokens, qint64 tokens = 8192)
{
    const QString base = provider == Provider::cloudflare ? cloudflareBase : QStringLiteral("https://llm.example/v1");
    return Configuration(base, QStringLiteral("sk-test"), QStringLiteral("vendor/model"), provider, gateway, {}, false,
        requiresKey, thinking, tokens, parameter);
}

std::optional<QByteArray> header(const ServiceHTTP::Request& request, const QByteArray& name)
{
    std::optional<QByteArray> found;
    for (const auto& [key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            EXPECT_FALSE(found) << "repeated header " << name.toStdString();
            found = value;
        }
    return found;
}

struct Case {
    const char* label;
    Configuration configuration;
    bool stream;
    // The body's fields beside "model" and "messages".
    QJsonObject extras;
    std::optional<QByteArray> authorization;
    std::optional<QByteArray> gateway;
};

} // namespace

TEST(LLMRefinerRequest, BodyAndHeadersPerProvider)
{
    using P = Configuration::MaxTokenParameter;
    const QJsonObject temperature { { "temperature", 0.3 }, { "max_tokens", 8192 } };
    const QList<Case> cases = {
        { "compatible without a required key sends none", make(Provider::compatible, false, false), false, temperature,
            std::nullopt, std::nullopt },
        { "compatible with a required key", make(Provider::compatible, true, true), false, temperature,
            "Bearer sk-test", std::nullopt },
        { "streamed", make(Provider::groq, true, false), true,
            QJsonObject { { "stream", true }, { "temperature", 0.3 }, { "max_tokens", 8192 } }, "Bearer sk-test",
            std::nullopt },
        { "qwen thinking off", make(Provider::qwen, true, false), false,
            QJsonObject { { "enable_thinking", false }, { "max_tokens", 8192 } }, "Bearer sk-test", std::nullopt },
        { "qwen thinking on", make(Provider::qwen, false, true), false,
            QJsonObject { { "enable_thinking", true }, { "max_tokens", 8192 } }, std::nullopt, std::nullopt },
        { "deepseek thinking on", make(Provider::deepseek, true, true), false,
            QJsonObject { { "thinking", QJsonObject { { "type", "enabled" } } }, { "max_tokens", 8192 } },
            "Bearer sk-test", std::nullopt },
        { "deepseek thinking off", make(Provider::deepseek, true, false), true,
            QJsonObject {
                { "stream", true }, { "thinking", QJsonObject { { "type", "disabled" } } }, { "max_tokens", 8192 } },
            "Bearer sk-test", std::nullopt },
        { "cloudflare with gateway, key required by the provider", make(Provider::cloudflare, false, true, "gw-1"),
            false, temperature, "Bearer sk-test", "gw-1" },
        { "cloudflare without gateway", make(Provider::cloudflare, true, false), false, temperature, "Bearer sk-test",
            std::nullopt },
        { "gemini always sends its key", make(Provider::gemini, false, false), false, temperature, "Bearer sk-test",
            std::nullopt },
        { "gateway ignored for other providers", make(Provider::compatible, true, false, "gw-1"), false, temperature,
            "Bearer sk-test", std::nullopt },
        { "completion-token limit", make(Provider::compatible, true, false, {}, P::maxCompletionTokens, 4096), false,
            QJsonObject { { "temperature", 0.3 }, { "max_completion_tokens", 4096 } }, "Bearer sk-test", std::nullopt },
    };
    const QJsonArray messages { QJsonObject { { "role", "system" }, { "content", "be brief" } },
        QJsonObject { { "role", "user" }, { "content", QJsonArray { QJsonObject { { "type", "text" } } } } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto built = LLMRefiner::makeRequest(messages, c.configuration, c.stream, 45);
        ASSERT_TRUE(built.ok()) << built.error().message().toStdString();
        const ServiceHTTP::Request& request = built.value();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, c.configuration.endpoint().value());
        EXPECT_EQ(request.timeout, 45.0);
        EXPECT_EQ(header(request, "Content-Type"), "application/json");
        EXPECT_EQ(header(request, "Authorization"), c.authorization);
        EXPECT_EQ(header(request, "cf-aig-gateway-id"), c.gateway);

        QJsonParseError error;
        const QJsonDocument body = QJsonDocument::fromJson(request.body, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        QJsonObject expected = c.extras;
        expected.insert("model", "vendor/model");
        expected.insert("messages", messages);
        EXPECT_EQ(body.object(), expected) << request.body.toStdString();
    }
}

TEST(LLMRefinerRequest, InvalidConfigurationBuildsNothing)
{
    Configuration gemini = make(Provider::gemini, false, false);
    gemini.apiKey.clear();
    EXPECT_EQ(LLMRefiner::makeRequest({}, gemini, false, 8).error().kind, LLMRefiner::RefinerError::Kind::emptyAPIKey);
    Configuration compatible = make(Provider::compatible, false, false);
    compatible.apiKey.clear();
    EXPECT_TRUE(LLMRefiner::makeRequest({}, compatible, false, 8).ok());
    compatible.apiBaseURL = "https://host/v1?debug=1";
    EXPECT_EQ(
        LLMRefiner::makeRequest({}, compatible, false, 8).error().kind, LLMRefiner::RefinerError::Kind::invalidURL);
}
