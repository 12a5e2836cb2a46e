#include "Features/Refinement/LLMRefiner.h"

#include "Features/Localization/L10n.h"
#include "Infrastructure/Networking/ChatStreamParser.h"
#include "Platform/Keychain.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"

#include <QJsonDocument>
#include <QPointer>

namespace
{

constexpr double refinementTimeout = 8;
// A corrected dictation is a few kilobytes; a larger answer is no refinement.
constexpr qint64 maximumRefinementBytes = 1024 * 1024;

using RequestError = LLMRefiner::RequestError;
using RefinerError = LLMRefiner::RefinerError;

Result<QString, RequestError> failure(RequestError error)
{
    return Result<QString, RequestError>(std::move(error));
}

// The refined text of a finished refinement request. Nothing of the answer is logged.
Result<QString, RequestError> refinedText(const Result<ServiceHTTP::Response, ServiceError>& outcome)
{
    const RefinerError invalidResponse { RefinerError::Kind::invalidResponse };
    if (!outcome.ok()) {
        // The session reports an answer over the size limit as an invalid response; every other
        // failure of the exchange is a transport failure here.
        if (outcome.error().kind == ServiceError::Kind::invalidResponse)
            return failure(invalidResponse);
        return failure(ServiceError::transport());
    }
    const ServiceHTTP::Response& response = outcome.value();
    if (!response.isSuccess())
        return failure(RefinerError::httpStatus(response.statusCode));

    // A cut-off answer is never used, however complete it looks.
    const auto answer = ChatStreamParser::plainAnswer(response.body);
    const QString text = answer.ok() ? answer.value().trimmed() : QString();
    if (text.isEmpty())
        return failure(invalidResponse);
    return text;
}

} // namespace

LLMRefiner& LLMRefiner::shared()
{
    static LLMRefiner* instance
        = new LLMRefiner(UserDefaults::standard(), Keychain::shared(), ServiceHTTP::shared().session());
    return *instance;
}

QString LLMRefiner::message(const RequestError& error)
{
    return std::visit([](const auto& e) { return e.message(); }, error);
}

QString LLMRefiner::errorDescription(const RequestError& error)
{
    return std::visit([](const auto& e) { return e.errorDescription(); }, error);
}

Result<ServiceHTTP::Request, LLMRefiner::RefinerError> LLMRefiner::makeRequest(
    const QJsonArray& messages, const Configuration& configuration, bool stream, double timeout)
{
    const bool keyRequired = configuration.keyRequired();
    if (auto error = configuration.validate(keyRequired))
        return *error;
    const auto address = configuration.endpoint();
    if (!address)
        return address.error();

    ServiceHTTP::Request request;
    request.url = address.value();
    request.method = "POST";
    request.headers.append(ServiceHTTP::Header("Content-Type", "application/json"));
    if (keyRequired)
        request.headers.append(ServiceHTTP::Header("Authorization", "Bearer " + configuration.apiKey.toUtf8()));
    if (configuration.provider == Provider::cloudflare && !configuration.gatewayID.isEmpty())
        request.headers.append(ServiceHTTP::Header("cf-aig-gateway-id", configuration.gatewayID.toUtf8()));
    request.timeout = timeout;

    QJsonObject body { { QStringLiteral("model"), configuration.model }, { QStringLiteral("messages"), messages } };
    if (stream)
        body.insert(QStringLiteral("stream"), true);
    switch (configuration.provider) {
    case Provider::qwen:
        body.insert(QStringLiteral("enable_thinking"), configuration.thinking);
        break;
    case Provider::deepseek:
        body.insert(QStringLiteral("thinking"),
            QJsonObject { { QStringLiteral("type"),
                configuration.thinking ? QStringLiteral("enabled") : QStringLiteral("disabled") } });
        break;
    default:
        body.insert(QStringLiteral("temperature"), 0.3);
        break;
    }
    body.insert(Configuration::rawValue(configuration.maxTokenParameter), configuration.maxOutputTokens);
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

void LLMRefiner::RequestTask::cancel()
{
    if (task)
        task->cancel();
    deliver(Result<QString, RequestError>(RequestError(ServiceError::transport())));
}

void LLMRefiner::RequestTask::deliver(const Result<QString, RequestError>& result)
{
    if (!completion)
        return;
    RequestCompletion handOver = std::move(completion);
    completion = nullptr;
    // Dropping the exchange here also ends the cycle through its handlers, which hold this task.
    task.reset();
    MainQueue::async([handOver, result] { handOver(result); });
}

std::shared_ptr<LLMRefiner::RequestTask> LLMRefiner::request(
    const QString& text, const Configuration& configuration, const QString& systemPrompt, RequestCompletion completion)
{
    const QJsonArray messages {
        QJsonObject {
            { QStringLiteral("role"), QStringLiteral("system") }, { QStringLiteral("content"), systemPrompt } },
        QJsonObject { { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("content"), text } },
    };
    auto built = makeRequest(messages, configuration, false, refinementTimeout);
    if (!built) {
        const RequestError error = built.error();
        MainQueue::async([completion, error] { completion(Result<QString, RequestError>(error)); });
        return nullptr;
    }
    ServiceHTTP::Request request = built.value();
    request.maximumResponseBytes = maximumRefinementBytes;

    auto handle = std::make_shared<RequestTask>();
    handle->completion = std::move(completion);
    ServiceHTTP::Handlers handlers;
    handlers.onComplete = [handle](const Result<ServiceHTTP::Response, ServiceError>& outcome) {
        handle->deliver(refinedText(outcome));
    };
    handle->task = session.send(std::move(request), std::move(handlers));
    return handle;
}

void LLMRefiner::refine(const QString& text, const std::optional<Configuration>& configuration,
    const std::optional<QString>& systemPrompt, bool ignoreEnabledSwitch, RequestCompletion completion)
{
    cancel();
    if (!ignoreEnabledSwitch && !isEnabled()) {
        completion(text);
        return;
    }
    const QUuid id = QUuid::createUuid();
    requestID = id;
    const QString prompt = systemPrompt.value_or(this->systemPrompt());
    QPointer<LLMRefiner> self(this);
    currentTask = request(text, configuration.value_or(Configuration()), prompt,
        [self, id, completion](const Result<QString, RequestError>& result) {
            // An answer to an abandoned or replaced request is dropped.
            if (!self || self->requestID != id)
                return;
            self->currentTask.reset();
            self->requestID.reset();
            completion(result);
        });
}

void LLMRefiner::cancel()
{
    requestID.reset();
    if (auto task = std::exchange(currentTask, nullptr))
        task->cancel();
}

TextRefining::Configuration LLMRefiner::loadConfiguration() const
{
    const Configuration configuration = selectedConfiguration();
    const bool valid = !configuration.validate(configuration.keyRequired());
    return TextRefining::Configuration(configuration, valid);
}

void LLMRefiner::refine(const QString& text, const TextRefining::Configuration& configuration,
    const std::optional<QString>& systemPrompt, bool ignoreEnabledSwitch, TextRefining::Completion completion)
{
    const Configuration* service = configuration.as<Configuration>();
    refine(text, service ? std::optional<Configuration>(*service) : std::nullopt, systemPrompt, ignoreEnabledSwitch,
        [completion](const Result<QString, RequestError>& result) {
            if (result.ok())
                completion(result.value());
            else
                completion(TextRefining::Failure { errorDescription(result.error()) });
        });
}
