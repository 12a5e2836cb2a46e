#include "Features/Agents/PiConnection.h"

#include "Features/Agents/AgentProcess.h"
#include "Features/Localization/L10n.h"

#include <QJsonArray>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

const QString readTools = QStringLiteral("read,grep,find,ls");
const QString writeTools = QStringLiteral("read,grep,find,ls,bash,edit,write");
constexpr double defaultQuestionTimeout = 120.0;

QStringList texts(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& element : value.toArray())
        if (element.isString())
            list.append(element.toString());
    return list;
}

// A whole number other than zero; a fraction or another type counts as none.
bool isNonZeroInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number == std::trunc(number) && number != 0;
}

} // namespace

PiConnection::PiConnection(QString workspace, AgentPermissionMode permission, std::optional<QString> sessionID,
                           Scheduler& scheduler)
    : AgentConnection(AgentProviderKind::pi, std::move(workspace), permission, std::move(sessionID), scheduler)
{
}

Result<AgentCommand, AgentAdapterError> PiConnection::command()
{
    const bool writes = permission() == AgentPermissionMode::workspaceWrite;
    QStringList arguments { QStringLiteral("--mode"), QStringLiteral("rpc"), QStringLiteral("--tools"),
                            writes ? writeTools : readTools };
    const auto session = parser.commandValue(sessionID().value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()));
    if (!session)
        return session.error();
    arguments << (sessionID() ? QStringLiteral("--session") : QStringLiteral("--session-id")) << session.value();
    if (!writes)
        arguments << QStringLiteral("--no-approve");
    return parser.command(arguments, workspace());
}

bool PiConnection::withinTurn() const
{
    return isActive() && state() == AgentConnectionState::ready;
}

void PiConnection::initialize()
{
    QPointer<PiConnection> weak(this);
    call(QStringLiteral("get_state"), {}, std::nullopt, [weak](const QJsonObject& data) {
        if (!weak)
            return;
        const QString session = text(data, QStringLiteral("sessionId"));
        const QJsonObject model = object(data, QStringLiteral("model"));
        if (!weak->defaultReasoningEffort && data.value(QStringLiteral("thinkingLevel")).isString())
            weak->defaultReasoningEffort = text(data, QStringLiteral("thinkingLevel"));
        if (!text(model, QStringLiteral("id")).isEmpty())
            weak->currentModelID = text(model, QStringLiteral("provider")) + QLatin1Char('/') + text(model, QStringLiteral("id"));
        if (weak->isDiscoveringModels()) {
            weak->listModels();
            return;
        }
        if (weak->sessionID() && *weak->sessionID() != session) {
            weak->fail(L10n::string("Pi resumed a different session. The prompt was not sent."));
            return;
        }
        if (data.value(QStringLiteral("isStreaming")).toBool(false) || data.value(QStringLiteral("isCompacting")).toBool(false)
            || isNonZeroInteger(data.value(QStringLiteral("pendingMessageCount")))) {
            weak->fail(L10n::string("Pi is not idle. The prompt was not sent."));
            return;
        }
        weak->ready(session);
    });
}

void PiConnection::listModels()
{
    QPointer<PiConnection> weak(this);
    call(QStringLiteral("get_available_models"), {}, std::nullopt, [weak](const QJsonObject& data) {
        if (!weak)
            return;
        const AgentModelDirectory directory
            = AgentModelDirectory::pi(data.value(QStringLiteral("models")).toArray(), weak->currentModelID);
        const std::optional<QString> requested = weak->discoveryModelID();
        if (requested && (!weak->currentModelID || *weak->currentModelID != *requested)) {
            weak->applyModel(*requested, [weak, directory, requested](std::optional<AgentConnectionError> error) {
                if (!weak)
                    return;
                if (error)
                    weak->fail(error->message);
                else
                    weak->discoverReasoning(directory, requested);
            });
            return;
        }
        weak->discoverReasoning(directory, weak->currentModelID);
    });
}

void PiConnection::discoverReasoning(AgentModelDirectory directory, const std::optional<QString>& modelID)
{
    QPointer<PiConnection> weak(this);
    call(QStringLiteral("get_available_thinking_levels"), {}, std::nullopt,
         [weak, directory, modelID](const QJsonObject& levels) mutable {
             if (!weak)
                 return;
             weak->call(QStringLiteral("get_state"), {}, std::nullopt,
                        [weak, directory, modelID, levels](const QJsonObject& state) mutable {
                            if (!weak)
                                return;
                            const auto found = std::find_if(directory.models.begin(), directory.models.end(),
                                                            [&](const AgentModelOption& option) { return modelID && option.id == *modelID; });
                            if (found != directory.models.end()) {
                                AgentReasoningOptions reasoning;
                                reasoning.levels = texts(levels.value(QStringLiteral("levels")));
                                if (state.value(QStringLiteral("thinkingLevel")).isString())
                                    reasoning.defaultLevel = text(state, QStringLiteral("thinkingLevel"));
                                found->reasoning = reasoning;
                            }
                            weak->completeModelDiscovery(directory);
                        });
         });
}

void PiConnection::submit(const QString& prompt)
{
    runError.reset();
    aborted = false;
    messagePrefix.clear();
    const QJsonObject message { { QStringLiteral("message"), prompt } };
    if (!reasoningEffort) {
        call(QStringLiteral("prompt"), message);
        return;
    }
    const QString effort = *reasoningEffort;
    QPointer<PiConnection> weak(this);
    call(QStringLiteral("get_available_thinking_levels"), {}, std::nullopt, [weak, effort, message](const QJsonObject& data) {
        if (!weak)
            return;
        if (texts(data.value(QStringLiteral("levels"))).contains(effort)) {
            weak->call(QStringLiteral("set_thinking_level"), { { QStringLiteral("level"), effort } }, std::nullopt,
                       [weak, message](const QJsonObject&) {
                           if (weak)
                               weak->call(QStringLiteral("prompt"), message);
                       });
        } else if (weak->reasoningEffort) {
            weak->fail(L10n::string("The selected reasoning effort is unavailable for this model."));
        } else {
            weak->call(QStringLiteral("prompt"), message);
        }
    });
}

void PiConnection::additionalInput(const QString& text, AgentAdditionalInput mode, std::function<void()> accepted)
{
    if (!withinTurn() || isInterrupting())
        return;
    call(mode == AgentAdditionalInput::steer ? QStringLiteral("steer") : QStringLiteral("follow_up"),
         { { QStringLiteral("message"), text } }, std::nullopt, [accepted = std::move(accepted)](const QJsonObject&) {
             if (accepted)
                 accepted();
         });
}

void PiConnection::interruptTurn()
{
    QPointer<PiConnection> weak(this);
    call(QStringLiteral("clear_queue"), {}, std::nullopt, [weak](const QJsonObject&) {
        if (weak)
            weak->call(QStringLiteral("abort"), {});
    });
}

void PiConnection::applyModel(const QString& id, ModelChangeCompletion completion)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == id.size() - 1) {
        completion(AgentConnectionError { L10n::string("Pi model must use provider/model-id.") });
        return;
    }
    callModel(QStringLiteral("set_model"),
              { { QStringLiteral("provider"), id.left(slash) }, { QStringLiteral("modelId"), id.mid(slash + 1) } },
              std::move(completion));
}

void PiConnection::receive(const QJsonObject& message)
{
    const QString type = text(message, QStringLiteral("type"));
    if (type == QLatin1String("extension_ui_request")) {
        extensionRequest(message);
        return;
    }
    if (!withinTurn())
        return;
    const bool fromAssistant = text(object(message, QStringLiteral("message")), QStringLiteral("role")) == QLatin1String("assistant");
    QPointer<PiConnection> weak(this);
    if (type == QLatin1String("message_start") && fromAssistant) {
        if (!emittedText.isEmpty()) {
            AgentParseResult paragraph;
            paragraph.events.append(AgentEvent(AgentEvent::Kind::assistantText, QStringLiteral("\n\n")));
            emit(paragraph);
            if (!weak)
                return;
        }
        messagePrefix = emittedText;
    }
    if (type == QLatin1String("message_end") && fromAssistant) {
        const QJsonObject ended = object(message, QStringLiteral("message"));
        const QString reason = text(ended, QStringLiteral("stopReason"));
        if (reason == QLatin1String("error"))
            runError = text(ended, QStringLiteral("errorMessage"));
        else
            runError.reset();
        aborted = reason == QLatin1String("aborted");
    }
    if (type == QLatin1String("auto_retry_start"))
        runError.reset();
    if (type == QLatin1String("agent_settled")) {
        finishTurn(aborted ? AgentRunStatus::canceled : runError ? AgentRunStatus::failed : AgentRunStatus::completed, runError);
        return;
    }
    AgentParseResult result = parser.parse(message, emittedText);
    if (result.finalText) {
        if (type == QLatin1String("agent_end") && emittedText.endsWith(*result.finalText))
            result.finalText.reset();
        else
            result.finalText = messagePrefix + *result.finalText;
    }
    result.sessionID.reset();
    emit(result);
}

void PiConnection::extensionRequest(const QJsonObject& message)
{
    const QString method = text(message, QStringLiteral("method"));
    if (method == QLatin1String("notify")) {
        AgentParseResult result;
        result.events.append(AgentEvent(AgentEvent::Kind::status, text(message, QStringLiteral("message"))));
        emit(result);
        return;
    }
    if (method != QLatin1String("select") && method != QLatin1String("confirm") && method != QLatin1String("input")
        && method != QLatin1String("editor"))
        return;
    AgentInteraction interaction;
    interaction.id = QUuid::createUuid();
    interaction.title = text(message, QStringLiteral("title"));
    interaction.detail = text(message, QStringLiteral("message"));
    const bool confirm = method == QLatin1String("confirm");
    if (confirm)
        interaction.choices = { { QStringLiteral("yes"), L10n::string("Allow once") }, { QStringLiteral("no"), L10n::string("Deny") } };
    else
        for (const QString& option : texts(message.value(QStringLiteral("options"))))
            interaction.choices.append({ option, option });
    interaction.acceptsText = method == QLatin1String("input") || method == QLatin1String("editor");
    // A number of milliseconds; anything else, or nothing, gives the usual two minutes.
    const QJsonValue given = message.value(QStringLiteral("timeout"));
    const double timeout = given.isDouble() && std::isfinite(given.toDouble())
        ? std::max(given.toDouble() / 1000.0, 0.001)
        : defaultQuestionTimeout;
    const QString requestID = text(message, QStringLiteral("id"));
    QPointer<PiConnection> weak(this);
    ask(interaction, timeout, [weak, requestID, confirm](const std::optional<QString>& answer) {
        if (!weak)
            return;
        QJsonObject response { { QStringLiteral("type"), QStringLiteral("extension_ui_response") },
                               { QStringLiteral("id"), requestID } };
        if (!answer)
            response.insert(QStringLiteral("cancelled"), true);
        else if (confirm)
            response.insert(QStringLiteral("confirmed"), *answer == QLatin1String("yes"));
        else
            response.insert(QStringLiteral("value"), *answer);
        weak->send(response);
    });
}
