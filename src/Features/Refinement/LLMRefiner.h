#pragma once

#include "Features/Refinement/TextRefining.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Keychain.h"
#include "Platform/Result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class UserDefaults;

// The application's one client of chat-completions services: the saved services (profiles in the
// user defaults, keys in the keychain, plus the single service of earlier versions), the prompts,
// the request every feature sends, and the dictation's refinement call. Used on the main thread.
class LLMRefiner : public QObject, public TextRefining
{
    Q_OBJECT
public:
    enum class Provider { compatible, qwen, deepseek, groq, cloudflare, gemini };
    static QList<Provider> allProviders();
    static QString rawValue(Provider provider);
    static std::optional<Provider> providerFromRawValue(const QString& rawValue);
    static bool supportsThinking(Provider provider);
    // The provider needs a key whatever the configuration says.
    static bool requiresAPIKey(Provider provider);

    struct RefinerError {
        enum class Kind {
            httpStatus,
            invalidURL,
            emptyAPIKey,
            emptyModel,
            invalidResponse,
            invalidStore,
            invalidCloudflareConfiguration,
            invalidGatewayID,
            invalidMaxOutputTokens,
            // The keychain refused to store a key; nothing else was written.
            keyNotSaved,
        };
        Kind kind;
        int statusCode = 0; // httpStatus
        Keychain::Error keychainError = Keychain::Error::failed; // keyNotSaved

        static RefinerError httpStatus(int code) { return { Kind::httpStatus, code }; }
        static RefinerError keyNotSaved(Keychain::Error error) { return { Kind::keyNotSaved, 0, error }; }
        // The fixed English text.
        QString message() const;
        // The text in the interface language.
        QString errorDescription() const;
        bool operator==(const RefinerError&) const = default;
    };

    struct Configuration {
        enum class MaxTokenParameter { maxTokens, maxCompletionTokens };
        static QString rawValue(MaxTokenParameter parameter);
        static std::optional<MaxTokenParameter> maxTokenParameterFromRawValue(const QString& rawValue);

        // The empty configuration: nothing set, compatible, key required, 8192 tokens.
        Configuration() = default;
        // Trims the texts and the additional models, dropping empty and repeated models.
        Configuration(QString apiBaseURL, QString apiKey, QString model, Provider provider, QString gatewayID,
            QStringList additionalModels, bool fullEndpoint, bool requiresAPIKey, bool thinking, qint64 maxOutputTokens,
            MaxTokenParameter maxTokenParameter);

        static Configuration groq();
        static Configuration cloudflare();
        static Configuration gemini();

        // The key counts as required by the configuration or by its provider.
        bool keyRequired() const;
        // The chat-completions address.
        Result<QUrl, RefinerError> endpoint() const;
        // Where the provider lists its models; none for Cloudflare and complete addresses.
        std::optional<QUrl> modelsEndpoint() const;
        std::optional<RefinerError> validate(bool requiresAPIKey) const;

        bool operator==(const Configuration&) const = default;

        QString apiBaseURL;
        QString apiKey;
        QString model;
        Provider provider = Provider::compatible;
        QString gatewayID;
        QStringList additionalModels;
        bool fullEndpoint = false;
        bool requiresAPIKey = true;
        bool thinking = false;
        qint64 maxOutputTokens = 8192;
        MaxTokenParameter maxTokenParameter = MaxTokenParameter::maxTokens;
    };

    // One saved service as stored in the profile document; the key is never part of it.
    struct Profile {
        QString id;
        QString name;
        QString apiBaseURL;
        QString model;
        Provider provider = Provider::compatible;
        bool fullEndpoint = false;
        bool requiresAPIKey = true;
        bool thinking = false;
        std::optional<qint64> maxOutputTokens;
        std::optional<Configuration::MaxTokenParameter> maxTokenParameter;
        std::optional<QString> gatewayID;
        std::optional<QStringList> additionalModels;
        QString keyVersion;

        static std::optional<Profile> fromJson(const QJsonValue& value);
        QJsonObject toJson() const;
        bool operator==(const Profile&) const = default;
    };

    struct ProfileStore {
        QString selectedID;
        QList<Profile> profiles;

        // None when the document cannot be decoded as a whole.
        static std::optional<ProfileStore> decode(const QByteArray& data);
        QByteArray encode() const;
        bool operator==(const ProfileStore&) const = default;
    };

    struct SavedService {
        QString id;
        std::optional<QString> name;
        Configuration configuration;
        bool operator==(const SavedService&) const = default;
    };

    enum class PromptPreset { standard, written, custom };
    enum class PolishPromptPreset { light, fluent, concise, custom };
    static QList<PromptPreset> allPromptPresets();
    static QList<PolishPromptPreset> allPolishPromptPresets();
    static QString rawValue(PromptPreset preset);
    static QString rawValue(PolishPromptPreset preset);
    static std::optional<PromptPreset> promptPresetFromRawValue(const QString& rawValue);
    static std::optional<PolishPromptPreset> polishPromptPresetFromRawValue(const QString& rawValue);
    // The built-in texts; the custom presets have none (an empty text).
    static QString builtInPrompt(PromptPreset preset);
    static QString builtInPrompt(PolishPromptPreset preset);

    // What a refinement request can fail with: the client's own error, or the session's transport
    // failure (time-outs and cancellation included).
    using RequestError = std::variant<RefinerError, ServiceError>;
    static QString message(const RequestError& error);
    static QString errorDescription(const RequestError& error);
    using RequestCompletion = std::function<void(const Result<QString, RequestError>& result)>;

    // A refinement request on its way.
    class RequestTask
    {
    public:
        // Stops the request; its completion then receives the transport error, later on the main thread.
        void cancel();

    private:
        friend class LLMRefiner;
        void deliver(const Result<QString, RequestError>& result);

        std::shared_ptr<ServiceHTTP::Task> task;
        RequestCompletion completion;
    };

    static inline const QString legacyID = QStringLiteral("legacy");
    static inline const QString enabledKey = QStringLiteral("llmEnabled");
    static inline const QString promptPresetKey = QStringLiteral("refinementPromptPreset");
    static inline const QString customPromptKey = QStringLiteral("refinementCustomPrompt");
    static inline const QString polishPromptPresetKey = QStringLiteral("refinedDictationPromptPreset");
    static inline const QString polishCustomPromptKey = QStringLiteral("refinedDictationCustomPrompt");
    // The keychain service under which every key item is stored; items are found by their name.
    static inline const QString keychainService = QStringLiteral("Tolvane");

    // The process's client: the standard defaults, the system keychain and the shared service session.
    static LLMRefiner& shared();

    LLMRefiner(UserDefaults& defaults, Keychain& keychain, ServiceHTTP::Session session, QObject* parent = nullptr);
    ~LLMRefiner() override;

    UserDefaults& defaults;
    const ServiceHTTP::Session session;
    const QString storeKey = QStringLiteral("refinementProfiles.v1");

    // Saved services. Reading a key may move one that an earlier version left in the defaults
    // into the keychain. loadConfiguration is the selected service; the dictation session reaches
    // the same through TextRefining.
    Configuration loadConfiguration();
    Configuration legacyConfiguration() const;
    std::optional<ProfileStore> loadStore() const;
    Configuration configuration(const Profile& profile) const;
    QList<SavedService> services() const;
    std::optional<RefinerError> saveProfile(
        const QString& id, const QString& name, const Configuration& configuration, bool isEnabled, bool select);
    std::optional<RefinerError> deleteProfile(const QString& id);
    std::optional<RefinerError> save(const Configuration& configuration, bool isEnabled);
    std::optional<RefinerError> setEnabled(bool enabled);
    bool isEnabled() const;

    // Prompts, read from the defaults on every call.
    PromptPreset promptPreset() const;
    PolishPromptPreset polishPromptPreset() const;
    void setPolishPromptPreset(PolishPromptPreset preset);
    QString systemPrompt() const override;
    QString polishSystemPrompt() const override;

    // The chat-completions request for messages (JSON objects passed through unchanged), with a
    // time-out in seconds between received data; sends nothing.
    static Result<ServiceHTTP::Request, RefinerError> makeRequest(
        const QJsonArray& messages, const Configuration& configuration, bool stream, double timeout);
    // One non-streamed request of text under systemPrompt, 8 seconds. The completion runs later on
    // the main thread, exactly once, also after RequestTask::cancel. No task when the request
    // cannot be built; its error still reaches the completion.
    std::shared_ptr<RequestTask> request(const QString& text, const Configuration& configuration,
        const QString& systemPrompt, RequestCompletion completion);
    // Abandons any earlier refinement, then refines text; without a system prompt the correction
    // prompt is used. With refinement switched off and not ignored, the completion runs at once
    // with the text unchanged. Without a configuration it fails as the empty configuration does.
    void refine(const QString& text, const std::optional<Configuration>& configuration,
        const std::optional<QString>& systemPrompt, bool ignoreEnabledSwitch, RequestCompletion completion);
    // Stops waiting for the refinement answer and cancels its request.
    void cancel() override;

private:
    TextRefining::Configuration loadConfiguration() const override;
    void refine(const QString& text, const TextRefining::Configuration& configuration,
        const std::optional<QString>& systemPrompt, bool ignoreEnabledSwitch,
        TextRefining::Completion completion) override;

    Configuration selectedConfiguration() const;
    QString readKey(const QString& name) const;
    std::optional<Keychain::Error> writeKey(const QString& name, const QString& value);
    void removeKeys(const QString& prefix);

    Keychain& keychain;
    std::shared_ptr<RequestTask> currentTask;
    std::optional<QUuid> requestID;
};
