#include "Features/Agents/ACPConnection.h"

#include "Features/Localization/L10n.h"

#include <QJsonArray>
#include <QPointer>

namespace {

QJsonObject outcome(const QJsonObject& value)
{
    return { { QStringLiteral("outcome"), value } };
}

const QJsonObject cancelled = outcome({ { QStringLiteral("outcome"), QStringLiteral("cancelled") } });

} // namespace

ACPConnection::ACPConnection(QString workspace, AgentPermissionMode permission, std::optional<QString> sessionID,
                             Scheduler& scheduler)
    : AgentConnection(AgentProviderKind::antigravity, std::move(workspace), permission, std::move(sessionID), scheduler)
{
}

Result<AgentCommand, AgentAdapterError> ACPConnection::command()
{
    return parser.command(QStringList { "acp", "--stdio", "--disable-telemetry" }, workspace());
}

QString ACPConnection::expectedMode() const
{
    return permission() == AgentPermissionMode::workspaceWrite ? QStringLiteral("accept-edits") : QStringLiteral("plan");
}

void ACPConnection::initialize()
{
    QPointer<ACPConnection> weak(this);
    const QJsonObject params { { QStringLiteral("protocolVersion"), 1 },
                               { QStringLiteral("clientCapabilities"), QJsonObject() },
                               { QStringLiteral("clientInfo"), QJsonObject { { QStringLiteral("name"), QStringLiteral("tolvane") },
                                                                             { QStringLiteral("version"), QStringLiteral("1.0") } } } };
    call(QStringLiteral("initialize"), params, std::nullopt, [weak](const QJsonObject& result) {
        if (!weak)
            return;
        // Only the whole number 1: a text "1" or a fraction is another protocol.
        const QJsonValue version = result.value(QStringLiteral("protocolVersion"));
        if (!version.isDouble() || version.toDouble() != 1.0) {
            weak->fail(L10n::string("Unsupported ACP protocol version."));
            return;
        }
        weak->openSession(object(result, QStringLiteral("agentCapabilities")));
    });
}

void ACPConnection::openSession(const QJsonObject& agentCapabilities)
{
    QJsonObject params { { QStringLiteral("cwd"), workspace() }, { QStringLiteral("mcpServers"), QJsonArray() } };
    QString method = QStringLiteral("session/new");
    if (sessionID()) {
        if (agentCapabilities.value(QStringLiteral("loadSession")) != QJsonValue(true)) {
            fail(L10n::string("This Antigravity version cannot restore ACP sessions. The prompt was not sent."));
            return;
        }
        params.insert(QStringLiteral("sessionId"), *sessionID());
        loadingHistory = true;
        method = QStringLiteral("session/load");
    }
    QPointer<ACPConnection> weak(this);
    call(method, params, std::nullopt, [weak](const QJsonObject& result) {
        if (weak)
            weak->sessionOpened(result);
    });
}

void ACPConnection::sessionOpened(const QJsonObject& result)
{
    loadingHistory = false;
    const QString session = sessionID().value_or(text(result, QStringLiteral("sessionId")));
    const QJsonObject models = object(result, QStringLiteral("models"));
    currentModelID = text(models, QStringLiteral("currentModelId"));
    if (isDiscoveringModels()) {
        completeModelDiscovery(AgentModelDirectory::acp(models));
        return;
    }
    modes.clear();
    for (const QJsonObject& mode : objects(object(result, QStringLiteral("modes")).value(QStringLiteral("availableModes"))))
        modes.insert(text(mode, QStringLiteral("id")));
    const QString mode = expectedMode();
    if (!modes.contains(mode)) {
        fail(L10n::string("Antigravity does not offer the requested permission mode."));
        return;
    }
    QPointer<ACPConnection> weak(this);
    call(QStringLiteral("session/set_mode"), { { QStringLiteral("sessionId"), session }, { QStringLiteral("modeId"), mode } },
         std::nullopt, [weak, session](const QJsonObject&) {
             if (weak)
                 weak->ready(session);
         });
}

void ACPConnection::submit(const QString& prompt)
{
    if (!sessionID())
        return;
    const QJsonObject params {
        { QStringLiteral("sessionId"), *sessionID() },
        { QStringLiteral("prompt"),
          QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), prompt } } } },
    };
    QPointer<ACPConnection> weak(this);
    call(QStringLiteral("session/prompt"), params, turnTimeout, [weak](const QJsonObject& result) {
        if (!weak)
            return;
        const QString reason = text(result, QStringLiteral("stopReason"));
        if (reason == QLatin1String("end_turn"))
            weak->finishTurn(AgentRunStatus::completed, std::nullopt);
        else if (reason == QLatin1String("cancelled"))
            weak->finishTurn(AgentRunStatus::canceled, std::nullopt);
        else
            weak->finishTurn(AgentRunStatus::failed, QStringLiteral("ACP stopped: ") + reason);
    });
}

void ACPConnection::interruptTurn()
{
    if (!sessionID())
        return;
    send({ { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
           { QStringLiteral("method"), QStringLiteral("session/cancel") },
           { QStringLiteral("params"), QJsonObject { { QStringLiteral("sessionId"), *sessionID() } } } });
}

void ACPConnection::applyModel(const QString& id, ModelChangeCompletion completion)
{
    callModel(QStringLiteral("session/set_model"),
              { { QStringLiteral("sessionId"), sessionID().value_or(QString()) }, { QStringLiteral("modelId"), id } },
              std::move(completion));
}

void ACPConnection::receive(const QJsonObject& message)
{
    const QJsonObject params = object(message, QStringLiteral("params"));
    const QString session = text(params, QStringLiteral("sessionId"));
    if (!session.isEmpty() && (!sessionID() || *sessionID() != session))
        return;
    if (message.contains(QStringLiteral("id"))) {
        if (text(message, QStringLiteral("method")) == QLatin1String("session/request_permission"))
            permissionRequest(message);
        else
            respond(message, std::nullopt);
        return;
    }
    if (text(message, QStringLiteral("method")) != QLatin1String("session/update"))
        return;
    if (!isActive() || loadingHistory || state() != AgentConnectionState::ready)
        return;
    const QJsonObject update = object(params, QStringLiteral("update"));
    const QString kind = text(update, QStringLiteral("sessionUpdate"));
    if (kind == QLatin1String("agent_message_chunk")) {
        const QJsonObject content = object(update, QStringLiteral("content"));
        if (text(content, QStringLiteral("type")) == QLatin1String("text")) {
            AgentParseResult result;
            result.events.append(AgentEvent(AgentEvent::Kind::assistantText, text(content, QStringLiteral("text"))));
            emit(result);
        }
    } else if (kind == QLatin1String("tool_call") || kind == QLatin1String("tool_call_update")) {
        toolCall(kind, update);
    } else if (kind == QLatin1String("current_mode_update")) {
        if (text(update, QStringLiteral("currentModeId")) != expectedMode())
            fail(L10n::string("Antigravity changed the permission mode unexpectedly."));
    }
}

void ACPConnection::toolCall(const QString& kind, const QJsonObject& update)
{
    const QString statusText = text(update, QStringLiteral("status"));
    const AgentRunStatus status = statusText == QLatin1String("completed") ? AgentRunStatus::completed
        : statusText == QLatin1String("failed")                           ? AgentRunStatus::failed
                                                                          : AgentRunStatus::running;
    const QList<QJsonObject> content = objects(update.value(QStringLiteral("content")));
    QStringList texts;
    for (const QJsonObject& element : content) {
        const QJsonObject inner = object(element, QStringLiteral("content"));
        if (text(inner, QStringLiteral("type")) == QLatin1String("text"))
            texts.append(text(inner, QStringLiteral("text")));
    }
    QJsonValue output = update.value(QStringLiteral("rawOutput"));
    if (!update.contains(QStringLiteral("rawOutput")))
        output = texts.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(texts.join(QLatin1Char('\n')));
    AgentToolUpdate tool = parser.toolUpdate(update, kind, text(update, QStringLiteral("toolCallId")),
                                             text(update, QStringLiteral("title")), update.value(QStringLiteral("rawInput")),
                                             output, status);
    if (!update.contains(QStringLiteral("title")))
        tool.name.reset();
    AgentParseResult result;
    result.tools.append(tool);
    if (status == AgentRunStatus::completed)
        for (const QJsonObject& element : content)
            if (text(element, QStringLiteral("type")) == QLatin1String("diff"))
                result.fileChanges += parser.fileChangeUpdates(element);
    emit(result);
}

void ACPConnection::permissionRequest(const QJsonObject& request)
{
    const QJsonObject params = object(request, QStringLiteral("params"));
    QList<AgentInteraction::Choice> choices;
    for (const QJsonObject& option : objects(params.value(QStringLiteral("options")))) {
        const QString kind = text(option, QStringLiteral("kind"));
        if (kind == QLatin1String("allow_once") || kind == QLatin1String("reject_once"))
            choices.append({ text(option, QStringLiteral("optionId")), text(option, QStringLiteral("name")) });
    }
    if (permission() != AgentPermissionMode::workspaceWrite || !isActive() || loadingHistory) {
        respond(request, cancelled);
        return;
    }
    const QJsonObject toolCall = object(params, QStringLiteral("toolCall"));
    AgentInteraction interaction;
    interaction.id = QUuid::createUuid();
    interaction.title = text(toolCall, QStringLiteral("title"));
    interaction.detail = BaseAgentAdapter::formatted(toolCall.contains(QStringLiteral("rawInput"))
                                                         ? toolCall.value(QStringLiteral("rawInput"))
                                                         : QJsonValue(toolCall))
                             .value_or(QString());
    interaction.choices = choices;
    QPointer<ACPConnection> weak(this);
    ask(interaction, 120, [weak, request](const std::optional<QString>& answer) {
        if (!weak)
            return;
        if (answer)
            weak->respond(request, outcome({ { QStringLiteral("outcome"), QStringLiteral("selected") },
                                             { QStringLiteral("optionId"), *answer } }));
        else
            weak->respond(request, cancelled);
    });
}

QString ACPConnection::errorReplyText(const QJsonValue& error) const
{
    return AntigravityAdapter::errorText(error).value_or(AgentConnection::errorReplyText(error));
}
