#include "Features/Agents/AgentConnection.h"

#include "Features/Agents/ACPConnection.h"
#include "Features/Agents/AgentProcess.h"
#include "Features/Agents/ClaudeConnection.h"
#include "Features/Agents/CodexConnection.h"
#include "Features/Agents/PiConnection.h"
#include "Features/Agents/BaseAgentAdapter.h"
#include "Features/Localization/L10n.h"
#include "Platform/Scheduler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>

AgentConnection::AgentConnection(AgentProviderKind provider, QString workspace, AgentPermissionMode permission,
                                 std::optional<QString> sessionID, Scheduler& scheduler)
    : scheduler(scheduler)
    , providerKind(provider)
    , workspacePath(std::move(workspace))
    , permissionMode(permission == AgentPermissionMode::askEachTime ? AgentPermissionMode(AgentPermissionMode::readOnly) : permission)
    , currentSessionID(std::move(sessionID))
{
}

std::unique_ptr<AgentConnection> AgentConnection::make(AgentProviderKind provider, const QString& workspace,
                                                       AgentPermissionMode permission,
                                                       const std::optional<QString>& sessionID, Scheduler& scheduler)
{
    switch (provider) {
    case AgentProviderKind::claudeCode:
        return std::make_unique<ClaudeConnection>(workspace, permission, sessionID,
                                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(),
                                                  scheduler);
    case AgentProviderKind::codex:
        return std::make_unique<CodexConnection>(workspace, permission, sessionID, scheduler);
    case AgentProviderKind::antigravity:
        return std::make_unique<ACPConnection>(workspace, permission, sessionID, scheduler);
    case AgentProviderKind::pi:
        break;
    }
    return std::make_unique<PiConnection>(workspace, permission, sessionID, scheduler);
}

AgentConnection::Factory AgentConnection::mainFactory()
{
    return [](AgentProviderKind provider, const QString& workspace, AgentPermissionMode permission,
              const std::optional<QString>& sessionID) {
        return make(provider, workspace, permission, sessionID, MainScheduler::shared());
    };
}

AgentConnection::~AgentConnection()
{
    deadline.cancel();
    idleDeadline.cancel();
    for (auto& [id, pending] : requests)
        pending.timer.cancel();
    for (WorkItem& timer : replyTimers)
        timer.cancel();
    if (process) {
        process->onLine = nullptr;
        process->onFinish = nullptr;
        process->onWriteError = nullptr;
        process->cancel();
    }
}

QJsonObject AgentConnection::object(const QJsonObject& message, const QString& key)
{
    return message.value(key).toObject();
}

QString AgentConnection::text(const QJsonObject& message, const QString& key)
{
    return message.value(key).toString();
}

QList<QJsonObject> AgentConnection::objects(const QJsonValue& value)
{
    QList<QJsonObject> list;
    for (const QJsonValue& element : value.toArray())
        if (element.isObject())
            list.append(element.toObject());
    return list;
}

AgentInteraction AgentConnection::question(const QJsonObject& question)
{
    AgentInteraction interaction;
    interaction.id = QUuid::createUuid();
    interaction.title = text(question, QStringLiteral("header"));
    interaction.detail = text(question, QStringLiteral("question"));
    for (const QJsonObject& option : objects(question.value(QStringLiteral("options"))))
        interaction.choices.append({ text(option, QStringLiteral("label")), text(option, QStringLiteral("label")) });
    interaction.acceptsText = true;
    return interaction;
}

void AgentConnection::notifyChange()
{
    if (onChange)
        onChange();
}

void AgentConnection::start(const QString& prompt)
{
    if (active || configuring || currentState == AgentConnectionState::connecting
        || currentState == AgentConnectionState::failed)
        return;
    idleDeadline.cancel();
    active = true;
    turnToken = QUuid::createUuid();
    emittedText.clear();
    errorText.reset();
    pendingPrompt = prompt;
    scheduleDeadline(turnTimeout, L10n::key("Agent turn timed out. Its outcome is uncertain; the prompt was not resent."));
    if (currentState == AgentConnectionState::ready) {
        const QString text = *std::exchange(pendingPrompt, std::nullopt);
        submit(text);
    } else {
        launch();
    }
}

void AgentConnection::launch()
{
    currentState = AgentConnectionState::connecting;
    notifyChange();
    AgentCommand launched;
    if (commandOverride) {
        launched = *commandOverride;
    } else {
        const auto built = command();
        if (!built) {
            fail(built.error().errorDescription());
            return;
        }
        launched = built.value();
    }
    process = std::make_unique<AgentProcess>(launched, true);
    QPointer<AgentConnection> weak(this);
    process->onLine = [weak](const QString& line) {
        if (weak)
            weak->read(line);
    };
    process->onFinish = [weak](const AgentProcess::EndResult& result) {
        if (!weak)
            return;
        if (result)
            weak->processEnded(false, {}, result.value());
        else
            weak->processEnded(true, result.error().localizedDescription(), 0);
    };
    process->onWriteError = [weak](const ProcessError& error) {
        if (weak)
            weak->fail(error.localizedDescription());
    };
    if (const auto error = process->start()) {
        fail(error->localizedDescription());
        return;
    }
    initialize();
}

void AgentConnection::processEnded(bool isError, const QString& description, int status)
{
    if (currentState != AgentConnectionState::connecting && currentState != AgentConnectionState::ready)
        return;
    if (isError)
        fail(description);
    else
        fail(L10n::format("Agent connection exited (%d). The prompt was not resent.", status));
}

void AgentConnection::ready(const QString& sessionID)
{
    if (sessionID.isEmpty()) {
        fail(L10n::string("Agent did not return a session ID."));
        return;
    }
    currentSessionID = sessionID;
    AgentParseResult update;
    update.sessionID = sessionID;
    if (onUpdate)
        onUpdate(update);
    if (!initialModelApplied && modelID) {
        initialModelApplied = true;
        const QString model = *modelID;
        QPointer<AgentConnection> weak(this);
        applyModel(model, [weak, model, sessionID](std::optional<AgentConnectionError> error) {
            if (!weak)
                return;
            if (error) {
                weak->fail(error->message);
                return;
            }
            weak->currentModelID = model;
            weak->ready(sessionID);
        });
        return;
    }
    currentState = AgentConnectionState::ready;
    notifyChange();
    if (pendingPrompt) {
        const QString text = *std::exchange(pendingPrompt, std::nullopt);
        submit(text);
    }
}

void AgentConnection::emit(const AgentParseResult& result)
{
    if (!active)
        return;
    for (const AgentEvent& event : result.events)
        if (event.kind == AgentEvent::Kind::assistantText)
            emittedText += event.text;
    if (result.finalText)
        emittedText = *result.finalText;
    if (onUpdate)
        onUpdate(result);
}

void AgentConnection::finishTurn(AgentRunStatus status, const std::optional<QString>& error)
{
    if (!active)
        return;
    if (interrupting)
        status = AgentRunStatus::canceled;
    active = false;
    interrupting = false;
    pendingPrompt.reset();
    deadline.cancel();
    deadline = {};
    clearInteractions();
    for (auto it = requests.begin(); it != requests.end();) {
        if (it->second.token == turnToken) {
            it->second.timer.cancel();
            it = requests.erase(it);
        } else {
            ++it;
        }
    }
    turnToken = QUuid::createUuid();
    QPointer<AgentConnection> weak(this);
    if (onTurnEnd)
        onTurnEnd(status, error);
    if (!weak)
        return;
    notifyChange();
    if (weak)
        scheduleIdleClose();
}

void AgentConnection::scheduleIdleClose()
{
    if (currentState != AgentConnectionState::ready || active || configuring)
        return;
    idleDeadline.cancel();
    QPointer<AgentConnection> weak(this);
    idleDeadline = scheduler.after(idleTimeout, [weak] {
        if (weak)
            weak->close();
    });
}

void AgentConnection::interrupt()
{
    if (!active || interrupting)
        return;
    interrupting = true;
    clearInteractions();
    notifyChange();
    if (currentState == AgentConnectionState::ready && !pendingPrompt) {
        scheduleDeadline(interruptTimeout, L10n::key("Agent did not acknowledge interruption; the connection was closed."));
        interruptTurn();
    } else {
        close();
    }
}

void AgentConnection::scheduleDeadline(double timeout, const QString& message)
{
    deadline.cancel();
    QPointer<AgentConnection> weak(this);
    deadline = scheduler.after(timeout, [weak, message] {
        if (weak)
            weak->fail(L10n::string(message));
    });
}

void AgentConnection::close()
{
    ModelDiscoveryCompletion discovery = std::exchange(modelDiscovery, nullptr);
    currentState = AgentConnectionState::disconnected;
    tearDown();
    QPointer<AgentConnection> weak(this);
    finishTurn(AgentRunStatus::canceled, std::nullopt);
    if (!weak)
        return;
    notifyChange();
    if (discovery)
        discovery(AgentConnectionError { L10n::string("Loading models was cancelled.") });
}

void AgentConnection::fail(const QString& message)
{
    if (currentState == AgentConnectionState::failed
        || (currentState == AgentConnectionState::disconnected && !active))
        return;
    QString full = message;
    if (process) {
        const QString tail = process->diagnostics();
        if (!tail.isEmpty() && !full.contains(tail))
            full += QLatin1Char('\n') + tail;
    }
    errorText = full;
    currentState = AgentConnectionState::failed;
    ModelDiscoveryCompletion discovery = std::exchange(modelDiscovery, nullptr);
    tearDown();
    QPointer<AgentConnection> weak(this);
    finishTurn(AgentRunStatus::failed, full);
    if (!weak)
        return;
    notifyChange();
    if (discovery)
        discovery(AgentConnectionError { full });
}

void AgentConnection::tearDown()
{
    if (modelChange)
        finishModelChange(AgentConnectionError {
            errorText.value_or(L10n::string("The Agent connection closed before the model change completed.")) });
    idleDeadline.cancel();
    idleDeadline = {};
    configuring = false;
    deadline.cancel();
    deadline = {};
    for (auto& [id, pending] : requests)
        pending.timer.cancel();
    requests.clear();
    clearInteractions();
    if (process) {
        process->onLine = nullptr;
        process->onFinish = nullptr;
        process->onWriteError = nullptr;
        process->cancel();
        process.reset();
    }
}

void AgentConnection::send(const QJsonObject& object)
{
    if (!process)
        return;
    if (const auto error = process->send(object))
        fail(error->message);
}

QString AgentConnection::request(const QString& method, const QJsonObject& params, std::optional<double> timeout,
                                 std::function<void(const QString&)> failure,
                                 std::function<void(const QJsonObject&)> completion)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QPointer<AgentConnection> weak(this);
    Pending pending;
    pending.token = turnToken;
    pending.completion = std::move(completion);
    pending.failure = std::move(failure);
    pending.timer = scheduler.after(timeout.value_or(requestTimeout), [weak, id, method] {
        if (weak)
            weak->requestTimedOut(id, method);
    });
    requests.insert_or_assign(id, std::move(pending));

    QJsonObject message;
    switch (providerKind) {
    case AgentProviderKind::claudeCode: {
        QJsonObject body = params;
        body.insert(QStringLiteral("subtype"), method);
        message.insert(QStringLiteral("type"), QStringLiteral("control_request"));
        message.insert(QStringLiteral("request_id"), id);
        message.insert(QStringLiteral("request"), body);
        break;
    }
    case AgentProviderKind::codex:
    case AgentProviderKind::antigravity:
        message.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
        message.insert(QStringLiteral("id"), id);
        message.insert(QStringLiteral("method"), method);
        message.insert(QStringLiteral("params"), params);
        break;
    case AgentProviderKind::pi:
        message = params;
        message.insert(QStringLiteral("type"), method);
        message.insert(QStringLiteral("id"), id);
        break;
    }
    send(message);
    return id;
}

void AgentConnection::call(const QString& method, const QJsonObject& params, std::optional<double> timeout,
                           std::function<void(const QJsonObject&)> completion)
{
    request(method, params, timeout, nullptr, completion ? std::move(completion) : [](const QJsonObject&) { });
}

void AgentConnection::callModel(const QString& method, const QJsonObject& params, ModelChangeCompletion completion)
{
    request(
        method, params, std::nullopt,
        [completion](const QString& error) { completion(AgentConnectionError { error }); },
        [completion](const QJsonObject&) { completion(std::nullopt); });
}

void AgentConnection::requestTimedOut(const QString& id, const QString& method)
{
    const auto found = requests.find(id);
    if (found == requests.end())
        return;
    Pending pending = std::move(found->second);
    requests.erase(found);
    if (pending.token != turnToken)
        return;
    const QString message = L10n::format("Agent request timed out: %@. The prompt was not resent.", method);
    if (pending.failure) {
        QPointer<AgentConnection> weak(this);
        pending.failure(message);
        if (weak)
            close();
    } else {
        fail(message);
    }
}

void AgentConnection::respond(const QJsonObject& request, const std::optional<QJsonObject>& result)
{
    if (!request.contains(QStringLiteral("id")))
        return;
    QJsonObject answer { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
                         { QStringLiteral("id"), request.value(QStringLiteral("id")) } };
    if (result)
        answer.insert(QStringLiteral("result"), *result);
    else
        answer.insert(QStringLiteral("error"), QJsonObject { { QStringLiteral("code"), -32601 },
                                                             { QStringLiteral("message"), QStringLiteral("Unsupported client request") } });
    send(answer);
}

QString AgentConnection::errorReplyText(const QJsonValue& error) const
{
    const auto formatted = BaseAgentAdapter::formatted(error);
    return formatted && !formatted->isEmpty() ? *formatted : L10n::string("Agent request failed.");
}

void AgentConnection::read(const QString& line)
{
    if (currentState != AgentConnectionState::connecting && currentState != AgentConnectionState::ready)
        return;
    if (line.isEmpty())
        return;
    const auto parsed = BaseAgentAdapter::jsonObject(line);
    if (!parsed) {
        fail(L10n::string("Invalid JSON from the agent connection."));
        return;
    }
    const QJsonObject& message = *parsed;
    const QString type = text(message, QStringLiteral("type"));

    QString requestID;
    QJsonObject result;
    std::optional<QString> error;
    if (type == QLatin1String("control_response")) {
        const QJsonObject response = object(message, QStringLiteral("response"));
        requestID = text(response, QStringLiteral("request_id"));
        result = object(response, QStringLiteral("response"));
        if (text(response, QStringLiteral("subtype")) == QLatin1String("error"))
            error = text(response, QStringLiteral("error"));
    } else if (type == QLatin1String("response")) {
        requestID = text(message, QStringLiteral("id"));
        result = object(message, QStringLiteral("data"));
        const QJsonValue success = message.value(QStringLiteral("success"));
        if (success.isBool() && !success.toBool())
            error = text(message, QStringLiteral("error"));
    } else if (message.contains(QStringLiteral("id")) && !message.contains(QStringLiteral("method"))) {
        requestID = text(message, QStringLiteral("id"));
        result = object(message, QStringLiteral("result"));
        if (message.contains(QStringLiteral("error")))
            error = errorReplyText(message.value(QStringLiteral("error")));
    } else {
        receive(message);
        return;
    }

    const auto found = requests.find(requestID);
    if (requestID.isEmpty() || found == requests.end())
        return;
    Pending pending = std::move(found->second);
    requests.erase(found);
    pending.timer.cancel();
    if (pending.token != turnToken)
        return;
    if (error) {
        if (pending.failure)
            pending.failure(*error);
        else
            fail(*error);
    } else if (pending.completion) {
        pending.completion(result);
    }
}

void AgentConnection::receive(const QJsonObject&) { }

void AgentConnection::applyModel(const QString&, ModelChangeCompletion completion)
{
    completion(std::nullopt);
}

void AgentConnection::additionalInput(const QString&, AgentAdditionalInput, std::function<void()>) { }

void AgentConnection::ask(const AgentInteraction& interaction, double timeout,
                          std::function<void(std::optional<QString>)> reply)
{
    if (!active || interrupting) {
        reply(std::nullopt);
        return;
    }
    waitingInteractions.append(interaction);
    replies.insert(interaction.id, std::move(reply));
    QPointer<AgentConnection> weak(this);
    const QUuid id = interaction.id;
    replyTimers.insert(id, scheduler.after(timeout, [weak, id] {
        if (weak)
            weak->answer(id, std::nullopt);
    }));
    notifyChange();
}

void AgentConnection::answer(const QUuid& id, const std::optional<QString>& value)
{
    const auto found = replies.find(id);
    if (found == replies.end())
        return;
    auto reply = std::move(found.value());
    replies.erase(found);
    replyTimers.take(id).cancel();
    waitingInteractions.removeIf([&](const AgentInteraction& interaction) { return interaction.id == id; });
    QPointer<AgentConnection> weak(this);
    reply(value);
    if (weak)
        notifyChange();
}

void AgentConnection::withdrawInteraction(const QUuid& id)
{
    replies.remove(id);
    replyTimers.take(id).cancel();
    waitingInteractions.removeIf([&](const AgentInteraction& interaction) { return interaction.id == id; });
    notifyChange();
}

void AgentConnection::clearInteractions()
{
    const auto taken = std::exchange(replies, {});
    for (WorkItem& timer : replyTimers)
        timer.cancel();
    replyTimers.clear();
    waitingInteractions.clear();
    for (const auto& reply : taken)
        reply(std::nullopt);
}

void AgentConnection::discoverModels(const std::optional<QString>& modelID, ModelDiscoveryCompletion completion)
{
    if (currentState != AgentConnectionState::disconnected)
        return;
    discoveryModel = modelID;
    modelDiscovery = std::move(completion);
    scheduleDeadline(20.0, L10n::key("Loading models timed out."));
    launch();
}

void AgentConnection::completeModelDiscovery(const AgentModelDirectory& directory)
{
    ModelDiscoveryCompletion discovery = std::exchange(modelDiscovery, nullptr);
    close();
    if (discovery)
        discovery(directory);
}

void AgentConnection::selectModel(const QString& id, ModelChangeCompletion completion)
{
    if (currentState != AgentConnectionState::ready || active || configuring) {
        completion(AgentConnectionError { L10n::string("Wait until the Agent is idle before changing models.") });
        return;
    }
    idleDeadline.cancel();
    configuring = true;
    modelChange = std::make_pair(id, std::move(completion));
    notifyChange();
    QPointer<AgentConnection> weak(this);
    applyModel(id, [weak](std::optional<AgentConnectionError> error) {
        if (weak)
            weak->finishModelChange(std::move(error));
    });
}

void AgentConnection::finishModelChange(std::optional<AgentConnectionError> error)
{
    if (!modelChange)
        return;
    auto [id, completion] = std::move(*modelChange);
    modelChange.reset();
    if (!error) {
        modelID = id;
        currentModelID = id;
    }
    configuring = false;
    QPointer<AgentConnection> weak(this);
    completion(error);
    if (!weak)
        return;
    notifyChange();
    if (weak)
        scheduleIdleClose();
}
