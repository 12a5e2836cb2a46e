#pragma once

#include "Features/Speech/SpeechConfigurationError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One speech service that dictation can use. The key is a secret: it is never logged, and the
// store writes it to the keychain only.
struct SpeechConfiguration {
    enum class Provider {
        apple, // the system recogniser, server-assisted recognition allowed
        appleOnDevice, // the system recogniser, on-device only
        qwen, // streaming recognition over a WebSocket
        deepseek, // upload transcription without a model part
        groq, // upload transcription with model and language parts
        openAI, // upload transcription with a model part; the kind of custom services
    };

    // The stored names of the kinds ("apple", "appleOnDevice", "qwen", "deepseek", "groq", "openAI").
    static QString rawValue(Provider provider);
    static std::optional<Provider> providerFromRawValue(const QString& rawValue);
    static QList<Provider> allProviders();
    // The system recogniser: no endpoint, key or model, never stored, needs the speech permission.
    static bool usesAppleSpeech(Provider provider);

    // Default transcription endpoints of the two upload services that ship built in.
    static inline const QString deepseekEndpoint = QStringLiteral("https://api.deepseek.com/v1/tools/asr");
    static inline const QString groqEndpoint = QStringLiteral("https://api.groq.com/openai/v1/audio/transcriptions");
    // The language hints the streaming service understands.
    static const QStringList supportedLanguageHints;

    // The five services that ship with the application, in display order: "apple",
    // "apple-on-device", "qwen", "deepseek", "groq".
    static QList<SpeechConfiguration> builtIns();

    // The first problem that keeps the configuration from being used, or none.
    std::optional<SpeechConfigurationError> validate() const;

    // The value of the Authorization header of a service that requires a key: the key without the
    // white space that pasting tends to bring along.
    QByteArray authorization() const;

    // The JSON object of the stored document; "languageHints" only when present.
    QJsonObject toJson() const;
    // Every key but "languageHints" is required and typed; an unknown provider is unreadable.
    static std::optional<SpeechConfiguration> fromJson(const QJsonValue& value);

    bool operator==(const SpeechConfiguration&) const = default;

    QString id;
    QString name;
    Provider provider = Provider::apple;
    QString endpoint;
    QString model;
    QString apiKey;
    bool requiresAPIKey = false;
    // Absent means automatic language detection.
    std::optional<QStringList> languageHints;
};
