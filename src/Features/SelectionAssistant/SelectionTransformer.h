#pragma once

#include "Features/Localization/AppLanguage.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ChatCompletionStream;

// Streams the answer to one selection-assistant conversation: an instruction (and follow-ups) about
// a text selected in another application, or about a screenshot of its window. Only the newest
// request of an instance reports; a new request or cancel silences the previous one.
// Used on the main thread; the callbacks run there.
class SelectionTransformer final : public QObject
{
    Q_OBJECT
public:
    // One turn of the conversation: the first instruction, then answers and further instructions.
    struct Turn {
        enum class Role { user, assistant };
        Role role;
        QString text;
        bool operator==(const Turn&) const = default;
    };

    struct TransformError {
        enum class Kind { httpStatus, invalidInput, invalidResponse, visionModelRequired };
        static TransformError httpStatus(int status) { return { Kind::httpStatus, status }; }
        static TransformError invalidInput() { return { Kind::invalidInput }; }
        static TransformError invalidResponse() { return { Kind::invalidResponse }; }
        static TransformError visionModelRequired() { return { Kind::visionModelRequired }; }

        Kind kind;
        int statusCode = 0; // httpStatus
        // The fixed English text.
        QString message() const;
        // The text in the interface language.
        QString errorDescription() const;
        bool operator==(const TransformError&) const = default;

    private:
        QString text(AppLanguage language) const;
    };

    // Besides the transformer's own errors: the session's transport failures and time-outs, and
    // configurations the request builder refuses.
    using Error = std::variant<TransformError, ServiceError, LLMRefiner::RefinerError>;
    static QString errorDescription(const Error& error);

    using Update = std::function<void(const QString& piece)>;
    using Completion = std::function<void(const Result<QString, Error>& result)>;

    static const QString textPrompt;
    static const QString screenshotPrompt;
    static constexpr qsizetype maximumSelectionCharacters = 20000;
    static constexpr qsizetype maximumInstructionCharacters = 4000;
    static constexpr qsizetype maximumImageBytes = 8000000;
    static constexpr double requestTimeout = 45;

    // The session of requests: 45 seconds without data, 55 seconds for a whole answer.
    static ServiceHTTP::Session makeSession(ServiceHTTP& http);

    // Without a session, one of makeSession on the shared service connection.
    explicit SelectionTransformer(std::optional<ServiceHTTP::Session> session = std::nullopt, QObject* parent = nullptr);
    ~SelectionTransformer() override;

    // Transforms the selected text. Pieces of the answer go to onUpdate as they arrive, untrimmed;
    // completion then receives the trimmed answer or an error, once. Inputs that fail the limits
    // and configurations that cannot make a request complete before this returns.
    void transform(const QString& selection, const QList<Turn>& turns, const LLMRefiner::Configuration& configuration,
        Update onUpdate, Completion completion);
    // The same about a JPEG screenshot of the application's window; it goes with every request.
    void transform(const QByteArray& imageData, const QString& applicationName, const QList<Turn>& turns,
        const LLMRefiner::Configuration& configuration, Update onUpdate, Completion completion);
    // Silences the current request: neither its pieces nor its completion arrive any more.
    void cancel();

    const ServiceHTTP::Session session;

    // The message lists sent; none when the inputs fail the limits.
    static std::optional<QJsonArray> messages(const QString& selection, const QList<Turn>& turns);
    static std::optional<QJsonArray> messages(
        const QByteArray& imageData, const QString& applicationName, const QList<Turn>& turns);

private:
    void start(const QJsonArray& messages, const LLMRefiner::Configuration& configuration, bool vision,
        Update onUpdate, Completion completion);

    std::shared_ptr<ChatCompletionStream> task;
    std::optional<QUuid> requestID;
};
