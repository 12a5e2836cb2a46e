#include "Features/Speech/SpeechConfiguration.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Provider = SpeechConfiguration::Provider;
using Code = SpeechConfigurationError::Code;

SpeechConfiguration upload(Provider provider, const QString& endpoint)
{
    return {QStringLiteral("custom"), QStringLiteral("Custom"), provider, endpoint, QStringLiteral("whisper-1"),
            QStringLiteral("sk-test"), true, std::nullopt};
}

SpeechConfiguration streaming(std::optional<QStringList> hints)
{
    return {QStringLiteral("qwen"), QStringLiteral("Qwen"), Provider::qwen, QStringLiteral("wss://asr.example.com/ws"),
            QStringLiteral("qwen-asr"), QStringLiteral("key"), true, std::move(hints)};
}

std::optional<Code> codeOf(const SpeechConfiguration& configuration)
{
    const auto error = configuration.validate();
    return error ? std::optional<Code>(error->code) : std::nullopt;
}

} // namespace

TEST(SpeechConfiguration, EndpointRulesPerKind)
{
    struct Case {
        Provider provider;
        const char* endpoint;
        bool valid;
    };
    const Case cases[] = {
        {Provider::openAI, "https://api.example.com/v1/audio/transcriptions", true},
        {Provider::openAI, "HTTPS://api.example.com/v1/audio", true},
        {Provider::openAI, "http://127.0.0.1:8080/asr", true},
        {Provider::openAI, "  https://api.example.com/asr \n", true},
        {Provider::groq, "https://api.example.com", true},
        {Provider::qwen, "wss://dashscope.example.com/api-ws/v1/inference", true},
        {Provider::qwen, "WS://localhost:9000", true},
        {Provider::deepseek, "wss://api.example.com/asr", false},
        {Provider::qwen, "https://dashscope.example.com/ws", false},
        {Provider::openAI, "ftp://api.example.com/asr", false},
        {Provider::openAI, "", false},
        {Provider::openAI, "api.example.com/asr", false},
        {Provider::openAI, "https:///asr", false},
        {Provider::openAI, "https://user@api.example.com/asr", false},
        {Provider::openAI, "https://user:secret@api.example.com/asr", false},
        {Provider::openAI, "https://:secret@api.example.com/asr", false},
        {Provider::openAI, "https://@api.example.com/asr", false},
        {Provider::openAI, "https://api.example.com/asr?key=1", false},
        {Provider::openAI, "https://api.example.com/asr?", false},
        {Provider::openAI, "https://api.example.com/asr#part", false},
        {Provider::openAI, "https://api.example.com/asr#", false},
        {Provider::openAI, "https://api.example .com/asr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(codeOf(upload(c.provider, QString::fromUtf8(c.endpoint))), c.valid ? std::nullopt : std::optional<Code>(Code::invalidEndpoint));
    }
}

TEST(SpeechConfiguration, LanguageHintsOnlyMatterForStreaming)
{
    struct Case {
        std::optional<QStringList> hints;
        bool valid;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {QStringList{}, true},
        {QStringList{"zh", "en"}, true},
        {SpeechConfiguration::supportedLanguageHints, true},
        {QStringList{"ZH"}, false},
        {QStringList{" zh"}, false},
        {QStringList{"zh", "cn"}, false},
        {QStringList{""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hints ? c.hints->join(',').toStdString() : "absent");
        EXPECT_EQ(codeOf(streaming(c.hints)), c.valid ? std::nullopt : std::optional<Code>(Code::invalidLanguage));
        SpeechConfiguration groq = upload(Provider::groq, "https://api.example.com/asr");
        groq.languageHints = c.hints;
        EXPECT_EQ(codeOf(groq), std::nullopt) << "upload kinds ignore hints";
    }
}

TEST(SpeechConfiguration, KeyAndModelRulesInCheckOrder)
{
    SpeechConfiguration noKey = upload(Provider::groq, "https://api.example.com/asr");
    noKey.apiKey = QStringLiteral(" \n\t");
    EXPECT_EQ(codeOf(noKey), Code::missingKey);
    noKey.requiresAPIKey = false;
    EXPECT_EQ(codeOf(noKey), std::nullopt) << "the key is not looked at when none is required";

    // The key goes into a header line: nothing inside it may end the line.
    const std::pair<const char*, std::optional<Code>> keys[] = {
        {"sk-test\n", std::nullopt},
        {"  sk-test \r\n", std::nullopt},
        {"sk\r\nX-Injected: yes", Code::invalidKey},
        {"sk\ttest", Code::invalidKey},
        {"sk\x7ftest", Code::invalidKey},
        {"sk\u2028test", Code::invalidKey},
        {"sk-密钥", std::nullopt},
    };
    for (const auto& [key, code] : keys) {
        SpeechConfiguration keyed = upload(Provider::groq, "https://api.example.com/asr");
        keyed.apiKey = QString::fromUtf8(key);
        EXPECT_EQ(codeOf(keyed), code) << key;
        keyed.requiresAPIKey = false;
        EXPECT_EQ(codeOf(keyed), std::nullopt) << key;
    }

    for (Provider provider : {Provider::qwen, Provider::groq, Provider::openAI}) {
        SpeechConfiguration noModel = provider == Provider::qwen ? streaming(std::nullopt)
                                                                 : upload(provider, "https://api.example.com/asr");
        noModel.model = QStringLiteral("  ");
        EXPECT_EQ(codeOf(noModel), Code::missingModel) << SpeechConfiguration::rawValue(provider).toStdString();
    }
    SpeechConfiguration deepseek = upload(Provider::deepseek, "https://api.example.com/asr");
    deepseek.model.clear();
    EXPECT_EQ(codeOf(deepseek), std::nullopt);

    // Endpoint before key, key before model, model before hints.
    SpeechConfiguration everythingWrong = streaming(QStringList{"xx"});
    everythingWrong.endpoint = QStringLiteral("https://x.example.com");
    everythingWrong.apiKey.clear();
    everythingWrong.model.clear();
    EXPECT_EQ(codeOf(everythingWrong), Code::invalidEndpoint);
    everythingWrong.endpoint = QStringLiteral("wss://x.example.com");
    EXPECT_EQ(codeOf(everythingWrong), Code::missingKey);
    everythingWrong.apiKey = QStringLiteral("k");
    EXPECT_EQ(codeOf(everythingWrong), Code::missingModel);
    everythingWrong.model = QStringLiteral("m");
    EXPECT_EQ(codeOf(everythingWrong), Code::invalidLanguage);

    SpeechConfiguration system = SpeechConfiguration::builtIns().at(1);
    system.endpoint = QStringLiteral("not a url");
    system.requiresAPIKey = true;
    EXPECT_EQ(codeOf(system), std::nullopt) << "the system recogniser needs nothing";
}

TEST(SpeechConfiguration, MessagesOfEveryError)
{
    const std::pair<SpeechConfigurationError, const char*> cases[] = {
        {Code::invalidEndpoint, "Enter a valid endpoint without credentials, query, or fragment."},
        {Code::missingKey, "Enter an API key."},
        {Code::invalidKey, "Remove line breaks and control characters from the API key."},
        {Code::missingModel, "Enter a model name."},
        {Code::invalidLanguage,
         "Use supported language hints: zh, en, ja, ko, de, fr, ru, es, pt, it; leave empty for automatic detection."},
        {Code::invalidStore,
         "Saved speech profiles could not be read. Restore the app preferences from a backup before editing profiles."},
        {SpeechConfigurationError::keychainFailure(Keychain::Error::unavailable),
         "The system keyring is not available. Start a Secret Service (such as GNOME Keyring) and try again."},
    };
    for (const auto& [error, message] : cases)
        EXPECT_EQ(error.message(), QString::fromUtf8(message));
}

TEST(SpeechConfiguration, BuiltInsInOrderAndValidOnceKeyed)
{
    const QList<SpeechConfiguration> builtIns = SpeechConfiguration::builtIns();
    QStringList ids;
    for (const SpeechConfiguration& c : builtIns) {
        ids.append(c.id);
        EXPECT_TRUE(c.apiKey.isEmpty());
        EXPECT_FALSE(c.languageHints);
        EXPECT_EQ(c.requiresAPIKey, !SpeechConfiguration::usesAppleSpeech(c.provider));
    }
    EXPECT_EQ(ids, QStringList({"apple", "apple-on-device", "qwen", "deepseek", "groq"}));
    EXPECT_EQ(builtIns[0].provider, Provider::apple);
    EXPECT_EQ(builtIns[1].provider, Provider::appleOnDevice);
    EXPECT_TRUE(builtIns[3].endpoint.endsWith("/v1/tools/asr"));
    EXPECT_TRUE(builtIns[4].endpoint.endsWith("/openai/v1/audio/transcriptions"));

    for (SpeechConfiguration c : builtIns) {
        if (c.provider == Provider::qwen)
            continue; // its endpoint is composed in the settings
        c.apiKey = QStringLiteral("key");
        EXPECT_EQ(c.validate(), std::nullopt) << c.id.toStdString();
    }
}

TEST(SpeechConfiguration, JsonRoundTripAndStrictReading)
{
    SpeechConfiguration withHints = streaming(QStringList{"zh", "en"});
    EXPECT_EQ(SpeechConfiguration::fromJson(withHints.toJson()), withHints);
    const SpeechConfiguration withoutHints = upload(Provider::openAI, "https://a.example.com");
    EXPECT_FALSE(withoutHints.toJson().contains("languageHints"));
    EXPECT_EQ(SpeechConfiguration::fromJson(withoutHints.toJson()), withoutHints);

    for (Provider provider : SpeechConfiguration::allProviders())
        EXPECT_EQ(SpeechConfiguration::providerFromRawValue(SpeechConfiguration::rawValue(provider)), provider);
    EXPECT_EQ(SpeechConfiguration::rawValue(Provider::appleOnDevice), "appleOnDevice");
    EXPECT_EQ(SpeechConfiguration::rawValue(Provider::openAI), "openAI");

    const QJsonObject good = withHints.toJson();
    const std::pair<const char*, QJsonValue> breakages[] = {
        {"provider", "whisperLocal"},
        {"provider", "Apple"},
        {"requiresAPIKey", "true"},
        {"endpoint", QJsonValue::Null},
        {"languageHints", "zh"},
        {"languageHints", QJsonArray{"zh", 1}},
    };
    for (const auto& [key, value] : breakages) {
        QJsonObject broken = good;
        broken.insert(key, value);
        EXPECT_EQ(SpeechConfiguration::fromJson(broken), std::nullopt) << key;
    }
    for (const char* key : {"id", "name", "provider", "endpoint", "model", "apiKey", "requiresAPIKey"}) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_EQ(SpeechConfiguration::fromJson(missing), std::nullopt) << key;
    }
}
