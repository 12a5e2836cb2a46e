#include "Features/Agents/CodexConnection.h"

#include "Features/Localization/L10n.h"
#include "Platform/JSONFields.h"

#include <QJsonArray>
#include <QPointer>

namespace {

// The model listing stops here even when the tool announces more pages.
constexpr int modelListLimit = 2000;

const QStringList toolItemTypes { "commandExecution", "fileChange", "mcpToolCall", "dynamicToolCall", "webSearch" };

bool isNonZeroInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return number == double(qint64(number)) && number != 0;
}

} // namespace

CodexConnection::CodexConnection(QString workspace, AgentPermissionMode permission, std::optional<QString> sessionID,
                                 Scheduler& scheduler)
    : AgentConnection(AgentProviderKind::codex, std::move(workspace), permission, std::move(sessionID), scheduler)
{
}

Result<AgentCommand, AgentAdapterError> CodexConnection::command()
{
    return parser.command(QStringList { "app-server", "--listen", "stdio://" }, workspace());
}

void CodexConnection::initialize()
{
    QPointer<CodexConnection> weak(this);
    const QJsonObject clientInfo { { QStringLiteral("name"), QStringLiteral("tolvane") },
                                   { QStringLiteral("title"), QStringLiteral("Tolvane") },
                                   { QStringLiteral("version"), QStringLiteral("1.0") } };
    call(QStringLiteral("initialize"), { { QStringLiteral("clientInfo"), clientInfo } }, std::nullopt,
         [weak](const QJsonObject&) {
             if (!weak)
                 return;
             weak->send({ { QStringLiteral("method"), QStringLiteral("initialized") } });
             if (!weak || weak->state() == AgentConnectionState::failed)
                 return;
             if (weak->isDiscoveringModels())
                 weak->loadModelPage(std::nullopt, {}, {});
             else
                 weak->openThread();
         });
}

void CodexConnection::openThread()
{
    const bool writes = permission() == AgentPermissionMode::workspaceWrite;
    QJsonObject params { { QStringLiteral("cwd"), workspace() },
                         { QStringLiteral("sandbox"), writes ? QStringLiteral("workspace-write") : QStringLiteral("read-only") },
                         { QStringLiteral("approvalPolicy"), writes ? QStringLiteral("on-request") : QStringLiteral("never") },
                         { QStringLiteral("approvalsReviewer"), writes ? QStringLiteral("auto_review") : QStringLiteral("user") } };
    if (sessionID())
        params.insert(QStringLiteral("threadId"), *sessionID());
    QPointer<CodexConnection> weak(this);
    call(sessionID() ? QStringLiteral("thread/resume") : QStringLiteral("thread/start"), params, std::nullopt,
         [weak](const QJsonObject& result) {
             if (weak)
                 weak->threadOpened(result);
         });
}

void CodexConnection::threadOpened(const QJsonObject& result)
{
    const QJsonObject thread = object(result, QStringLiteral("thread"));
    for (const QJsonObject& turn : objects(thread.value(QStringLiteral("turns"))))
        if (text(turn, QStringLiteral("status")) == QLatin1String("inProgress")) {
            fail(L10n::string("The saved Codex thread is still running. The prompt was not sent."));
            return;
        }
    const QString id = text(thread, QStringLiteral("id"));
    if (sessionID() && *sessionID() != id) {
        fail(L10n::string("Codex resumed a different session."));
        return;
    }
    const QString model = text(thread, QStringLiteral("model"));
    QPointer<CodexConnection> weak(this);
    call(QStringLiteral("model/list"), { { QStringLiteral("limit"), 20 } }, std::nullopt,
         [weak, model, id](const QJsonObject& list) {
             if (!weak)
                 return;
             if (!model.isEmpty()) {
                 weak->currentModelID = model;
             } else {
                 weak->currentModelID.reset();
                 for (const QJsonObject& entry : objects(list.value(QStringLiteral("data"))))
                     if (entry.value(QStringLiteral("isDefault")).toBool(false)) {
                         if (entry.value(QStringLiteral("model")).isString())
                             weak->currentModelID = entry.value(QStringLiteral("model")).toString();
                         break;
                     }
             }
             weak->ready(id);
         });
}

void CodexConnection::loadModelPage(const std::optional<QString>& cursor, QJsonArray accumulated, QSet<QString> seen)
{
    QJsonObject params { { QStringLiteral("limit"), 100 } };
    if (cursor)
        params.insert(QStringLiteral("cursor"), *cursor);
    QPointer<CodexConnection> weak(this);
    call(QStringLiteral("model/list"), params, std::nullopt, [weak, accumulated, seen](const QJsonObject& reply) mutable {
        if (!weak)
            return;
        for (const QJsonValue& entry : reply.value(QStringLiteral("data")).toArray())
            accumulated.append(entry);
        const QString next = text(reply, QStringLiteral("nextCursor"));
        if (next.isEmpty()) {
            weak->completeModelDiscovery(AgentModelDirectory::codex(accumulated));
            return;
        }
        if (seen.contains(next) || accumulated.size() >= modelListLimit) {
            weak->fail(L10n::string("The model list could not be fully loaded."));
            return;
        }
        seen.insert(next);
        weak->loadModelPage(next, accumulated, seen);
    });
}

void CodexConnection::submit(const QString& prompt)
{
    if (!sessionID())
        return;
    turnID.reset();
    messages.clear();
    finalAnswer.reset();
    QJsonObject params {
        { QStringLiteral("threadId"), *sessionID() },
        { QStringLiteral("input"),
          QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), prompt } } } },
        { QStringLiteral("clientUserMessageId"), turnToken.toString(QUuid::WithoutBraces).toUpper() },
    };
    if (modelID)
        params.insert(QStringLiteral("model"), *modelID);
    if (reasoningEffort)
        params.insert(QStringLiteral("effort"), *reasoningEffort);
    QPointer<CodexConnection> weak(this);
    call(QStringLiteral("turn/start"), params, std::nullopt, [weak](const QJsonObject& result) {
        if (!weak)
            return;
        weak->turnID = text(object(result, QStringLiteral("turn")), QStringLiteral("id"));
        if (weak->isInterrupting())
            weak->interruptTurn();
    });
}

void CodexConnection::interruptTurn()
{
    if (!sessionID() || !turnID || turnID->isEmpty())
        return;
    call(QStringLiteral("turn/interrupt"), { { QStringLiteral("threadId"), *sessionID() }, { QStringLiteral("turnId"), *turnID } });
}

void CodexConnection::emitEvent(AgentEvent::Kind kind, const QString& text)
{
    AgentParseResult result;
    result.events.append(AgentEvent(kind, text));
    emit(result);
}

void CodexConnection::receive(const QJsonObject& message)
{
    const QString method = text(message, QStringLiteral("method"));
    const QJsonObject params = object(message, QStringLiteral("params"));
    const QString thread = text(params, QStringLiteral("threadId"));
    if (!thread.isEmpty() && (!sessionID() || *sessionID() != thread))
        return;
    if (message.contains(QStringLiteral("id"))) {
        handleRequest(method, params, message);
        return;
    }
    if (!isActive())
        return;
    if (method == QLatin1String("turn/started")) {
        const QString id = text(object(params, QStringLiteral("turn")), QStringLiteral("id"));
        if (!(previousTurnID && *previousTurnID == id))
            turnID = id;
    }
    if (params.value(QStringLiteral("turnId")).isString() && (!turnID || *turnID != text(params, QStringLiteral("turnId"))))
        return;
    if (method == QLatin1String("item/agentMessage/delta")) {
        const QString delta = text(params, QStringLiteral("delta"));
        messages[text(params, QStringLiteral("itemId"))] += delta;
        emitEvent(AgentEvent::Kind::assistantText, delta);
    } else if (method == QLatin1String("item/started") || method == QLatin1String("item/completed")) {
        handleItem(method, params);
    } else if (method == QLatin1String("turn/completed")) {
        turnCompleted(params);
    } else if (method == QLatin1String("error")) {
        const QString error = text(object(params, QStringLiteral("error")), QStringLiteral("message"));
        QPointer<CodexConnection> weak(this);
        emitEvent(AgentEvent::Kind::error, error);
        if (weak && !params.value(QStringLiteral("willRetry")).toBool(false))
            finishTurn(AgentRunStatus::failed, error);
    }
}

void CodexConnection::handleItem(const QString& method, const QJsonObject& params)
{
    const QJsonObject item = object(params, QStringLiteral("item"));
    const QString type = text(item, QStringLiteral("type"));
    const bool completed = method == QLatin1String("item/completed");
    if (type == QLatin1String("agentMessage")) {
        if (!completed)
            return;
        const QString itemText = text(item, QStringLiteral("text"));
        const QString id = text(item, QStringLiteral("id"));
        QPointer<CodexConnection> weak(this);
        if (messages.value(id).isEmpty() && !itemText.isEmpty())
            emitEvent(AgentEvent::Kind::assistantText, itemText);
        if (!weak)
            return;
        messages[id] = itemText;
        if (text(item, QStringLiteral("phase")) != QLatin1String("commentary"))
            finalAnswer = itemText;
        return;
    }
    if (!toolItemTypes.contains(type))
        return;
    AgentRunStatus status = completed ? AgentRunStatus::completed : AgentRunStatus::running;
    if (text(item, QStringLiteral("status")) == QLatin1String("failed") || isNonZeroInteger(item.value(QStringLiteral("exitCode"))))
        status = AgentRunStatus::failed;
    const QString tool = text(item, QStringLiteral("tool"));
    AgentParseResult result;
    result.tools.append(parser.toolUpdate(item, method, std::nullopt, tool.isEmpty() ? type : tool,
                                          JSONFields::firstPresent(item, { "command", "arguments", "changes", "query" }),
                                          JSONFields::firstPresent(item, { "aggregatedOutput", "result", "error" }), status));
    if (type == QLatin1String("fileChange") && status == AgentRunStatus::completed)
        result.fileChanges = parser.fileChangeUpdates(item.value(QStringLiteral("changes")));
    emit(result);
}

void CodexConnection::turnCompleted(const QJsonObject& params)
{
    const QJsonObject turn = object(params, QStringLiteral("turn"));
    if (!turnID || text(turn, QStringLiteral("id")) != *turnID)
        return;
    previousTurnID = turnID;
    if (finalAnswer && !finalAnswer->isEmpty()) {
        AgentParseResult result;
        result.finalText = finalAnswer;
        QPointer<CodexConnection> weak(this);
        emit(result);
        if (!weak)
            return;
    }
    const QString status = text(turn, QStringLiteral("status"));
    std::optional<QString> error;
    const QString message = text(object(turn, QStringLiteral("error")), QStringLiteral("message"));
    if (!message.isEmpty())
        error = message;
    if (status == QLatin1String("interrupted")) {
        finishTurn(AgentRunStatus::canceled, error);
    } else if (status == QLatin1String("failed")) {
        finishTurn(AgentRunStatus::failed, error.value_or(L10n::string("Codex turn failed.")));
    } else {
        finishTurn(AgentRunStatus::completed, error);
    }
}

void CodexConnection::handleRequest(const QString& method, const QJsonObject& params, const QJsonObject& request)
{
    const QJsonObject decline { { QStringLiteral("decision"), QStringLiteral("decline") } };
    if (method == QLatin1String("item/commandExecution/requestApproval") || method == QLatin1String("item/fileChange/requestApproval"))
        respond(request, decline);
    else if (method == QLatin1String("item/permissions/requestApproval"))
        respond(request, QJsonObject { { QStringLiteral("permissions"), QJsonObject() }, { QStringLiteral("scope"), QStringLiteral("turn") } });
    else if (method == QLatin1String("item/tool/requestUserInput"))
        askQuestions(objects(params.value(QStringLiteral("questions"))), request, {});
    else if (method == QLatin1String("mcpServer/elicitation/request"))
        respond(request, QJsonObject { { QStringLiteral("action"), QStringLiteral("decline") } });
    else
        respond(request, std::nullopt);
}

void CodexConnection::askQuestions(QList<QJsonObject> questions, const QJsonObject& request, QJsonObject answers)
{
    if (questions.isEmpty()) {
        respond(request, QJsonObject { { QStringLiteral("answers"), answers } });
        return;
    }
    const QJsonObject asked = questions.takeFirst();
    const AgentInteraction interaction = question(asked);
    QPointer<CodexConnection> weak(this);
    const QString id = text(asked, QStringLiteral("id"));
    ask(interaction, 120, [weak, questions, request, answers, id](const std::optional<QString>& answer) mutable {
        if (!weak)
            return;
        answers.insert(id, QJsonObject { { QStringLiteral("answers"), answer ? QJsonArray { *answer } : QJsonArray() } });
        if (answer)
            weak->askQuestions(questions, request, answers);
        else
            weak->respond(request, QJsonObject { { QStringLiteral("answers"), answers } });
    });
}
