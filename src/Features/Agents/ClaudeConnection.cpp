#include "Features/Agents/ClaudeConnection.h"

#include "Features/Localization/L10n.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <QPointer>

namespace {

const QString deniedMessage = QStringLiteral("Denied by Tolvane");
const QString dismissedMessage = QStringLiteral("User dismissed the question");

QJsonObject refusal(const QString& message)
{
    return { { QStringLiteral("behavior"), QStringLiteral("deny") }, { QStringLiteral("message"), message } };
}

} // namespace

ClaudeConnection::ClaudeConnection(QString workspace, AgentPermissionMode permission, std::optional<QString> sessionID,
                                   QString initialSessionID, Scheduler& scheduler)
    : AgentConnection(AgentProviderKind::claudeCode, std::move(workspace), permission, std::move(sessionID), scheduler)
    , initialSessionID(std::move(initialSessionID))
{
}

Result<AgentCommand, AgentAdapterError> ClaudeConnection::command()
{
    QStringList arguments { "-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
                            "--include-partial-messages", "--replay-user-messages", "--permission-prompts", "host" };
    const auto session = parser.commandValue(sessionID().value_or(initialSessionID));
    if (!session)
        return session.error();
    arguments << (sessionID() ? QStringLiteral("--resume") : QStringLiteral("--session-id")) << session.value();
    arguments << parser.permissionArguments(permission());
    if (reasoningEffort) {
        const auto effort = parser.commandValue(*reasoningEffort);
        if (!effort)
            return effort.error();
        arguments << QStringLiteral("--effort") << effort.value();
    }
    return parser.command(arguments, workspace());
}

void ClaudeConnection::initialize()
{
    QPointer<ClaudeConnection> weak(this);
    call(QStringLiteral("initialize"), {}, std::nullopt, [weak](const QJsonObject& response) {
        if (!weak)
            return;
        if (weak->isDiscoveringModels()) {
            weak->completeModelDiscovery(AgentModelDirectory::claude(response.value(QStringLiteral("models")).toArray()));
            return;
        }
        weak->ready(weak->sessionID().value_or(weak->initialSessionID));
    });
}

void ClaudeConnection::submit(const QString& prompt)
{
    permissionRequests.clear();
    send({ { QStringLiteral("type"), QStringLiteral("user") },
           { QStringLiteral("uuid"), turnToken.toString(QUuid::WithoutBraces).toUpper() },
           { QStringLiteral("session_id"), sessionID().value_or(QString()) },
           { QStringLiteral("message"),
             QJsonObject { { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("content"), prompt } } },
           { QStringLiteral("parent_tool_use_id"), QJsonValue::Null } });
}

void ClaudeConnection::interruptTurn()
{
    call(QStringLiteral("interrupt"), {});
}

void ClaudeConnection::applyModel(const QString& id, ModelChangeCompletion completion)
{
    callModel(QStringLiteral("set_model"), { { QStringLiteral("model"), id } }, std::move(completion));
}

void ClaudeConnection::receive(const QJsonObject& message)
{
    const QString type = text(message, QStringLiteral("type"));
    if (type == QLatin1String("control_request")) {
        handleControlRequest(message);
        return;
    }
    if (type == QLatin1String("control_cancel_request")) {
        const auto interaction = permissionRequests.take(text(message, QStringLiteral("request_id")));
        if (!interaction.isNull())
            withdrawInteraction(interaction);
        return;
    }
    if (!isActive())
        return;
    if (type == QLatin1String("system") && text(message, QStringLiteral("subtype")) == QLatin1String("init"))
        currentModelID = text(message, QStringLiteral("model"));
    if (message.contains(QStringLiteral("parent_tool_use_id")) && !message.value(QStringLiteral("parent_tool_use_id")).isNull())
        return;
    const QString session = text(message, QStringLiteral("session_id"));
    if (!session.isEmpty() && session != sessionID()) {
        fail(L10n::string("Claude resumed a different session. The prompt was not resent."));
        return;
    }
    QPointer<ClaudeConnection> weak(this);
    emit(parser.parse(message, emittedText));
    if (!weak || type != QLatin1String("result"))
        return;
    const bool isError = message.value(QStringLiteral("is_error")).toBool(false)
        || text(message, QStringLiteral("subtype")).startsWith(QLatin1String("error"));
    if (!isError) {
        finishTurn(AgentRunStatus::completed, std::nullopt);
        return;
    }
    QString error = text(message, QStringLiteral("result"));
    const QJsonValue errors = message.value(QStringLiteral("errors"));
    const QJsonArray list = errors.toArray();
    if (errors.isArray() && std::all_of(list.begin(), list.end(), [](const QJsonValue& value) { return value.isString(); })) {
        QStringList lines;
        for (const QJsonValue& value : list)
            lines.append(value.toString());
        error = lines.join(QLatin1Char('\n'));
    }
    finishTurn(AgentRunStatus::failed, error);
}

void ClaudeConnection::sendDecision(const QString& requestID, const QJsonObject& decision)
{
    send({ { QStringLiteral("type"), QStringLiteral("control_response") },
           { QStringLiteral("response"), QJsonObject { { QStringLiteral("subtype"), QStringLiteral("success") },
                                                       { QStringLiteral("request_id"), requestID },
                                                       { QStringLiteral("response"), decision } } } });
}

void ClaudeConnection::handleControlRequest(const QJsonObject& message)
{
    const QJsonObject request = object(message, QStringLiteral("request"));
    const QString requestID = text(message, QStringLiteral("request_id"));
    if (text(request, QStringLiteral("subtype")) != QLatin1String("can_use_tool")) {
        send({ { QStringLiteral("type"), QStringLiteral("control_response") },
               { QStringLiteral("response"),
                 QJsonObject { { QStringLiteral("subtype"), QStringLiteral("error") },
                               { QStringLiteral("request_id"), requestID },
                               { QStringLiteral("error"), QStringLiteral("Unsupported host control request") } } } });
        return;
    }
    const QJsonObject input = object(request, QStringLiteral("input"));
    if (text(request, QStringLiteral("tool_name")) == QLatin1String("AskUserQuestion")) {
        askQuestions(objects(input.value(QStringLiteral("questions"))), message, {});
        return;
    }
    QPointer<ClaudeConnection> weak(this);
    auto reply = [weak, requestID, input](const std::optional<QString>& answer) {
        if (!weak)
            return;
        weak->permissionRequests.remove(requestID);
        if (answer == QStringLiteral("allow"))
            weak->sendDecision(requestID, { { QStringLiteral("behavior"), QStringLiteral("allow") },
                                            { QStringLiteral("updatedInput"), input } });
        else
            weak->sendDecision(requestID, refusal(deniedMessage));
    };
    if (permission() != AgentPermissionMode::workspaceWrite || !isActive()) {
        reply(std::nullopt);
        return;
    }
    AgentInteraction interaction;
    interaction.id = QUuid::createUuid();
    interaction.title = text(request, QStringLiteral("tool_name"));
    interaction.detail = BaseAgentAdapter::formatted(request.value(QStringLiteral("input"))).value_or(QString());
    interaction.choices = { { QStringLiteral("deny"), L10n::string("Deny") },
                            { QStringLiteral("allow"), L10n::string("Allow once") } };
    permissionRequests.insert(requestID, interaction.id);
    ask(interaction, 120, reply);
}

void ClaudeConnection::askQuestions(QList<QJsonObject> questions, const QJsonObject& message, QJsonObject answers)
{
    const QString requestID = text(message, QStringLiteral("request_id"));
    if (questions.isEmpty()) {
        QJsonObject input = object(object(message, QStringLiteral("request")), QStringLiteral("input"));
        input.insert(QStringLiteral("answers"), answers);
        sendDecision(requestID, { { QStringLiteral("behavior"), QStringLiteral("allow") },
                                  { QStringLiteral("updatedInput"), input } });
        permissionRequests.remove(requestID);
        return;
    }
    const QJsonObject asked = questions.takeFirst();
    const AgentInteraction interaction = question(asked);
    permissionRequests.insert(requestID, interaction.id);
    QPointer<ClaudeConnection> weak(this);
    ask(interaction, 120, [weak, questions, message, answers, asked, requestID](const std::optional<QString>& answer) mutable {
        if (!weak)
            return;
        if (!answer) {
            weak->permissionRequests.remove(requestID);
            weak->sendDecision(requestID, refusal(dismissedMessage));
            return;
        }
        answers.insert(text(asked, QStringLiteral("question")), *answer);
        weak->askQuestions(questions, message, answers);
    });
}
