#include "Features/Agents/AgentSession.h"

#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentProcess.h"
#include "Features/Agents/BaseAgentAdapter.h"
#include "Features/Localization/L10n.h"
#include "Platform/MainQueue.h"

#include <QDir>

#include <algorithm>

namespace
{

QString text(const char* key)
{
    return L10n::string(QString::fromUtf8(key));
}

bool isBlank(const QString& value)
{
    return value.trimmed().isEmpty();
}

// The connection may still be inside the call that led here; it goes once that has returned.
void release(std::unique_ptr<AgentConnection> connection)
{
    if (connection)
        connection.release()->deleteLater();
}

} // namespace

AgentSession::AgentSession(const AgentTask& task, AdapterFactory makeAdapter, AgentConnection::Factory makeConnection,
    AgentModelPreferences modelPreferences, AgentModelCatalog& modelCatalog, bool useModelPreferences)
    : taskID(task.id)
    , currentProvider(task.provider)
    , currentWorkspace(task.workspace)
    , currentPermission(task.permission == AgentPermissionMode::askEachTime
              ? AgentPermissionMode(AgentPermissionMode::readOnly)
              : task.permission)
    , currentTitle(task.title)
    , runState(task.state)
    , modelPreferences(modelPreferences)
    , modelCatalog(modelCatalog)
    , makeConnection(std::move(makeConnection))
    , makeAdapter(std::move(makeAdapter))
{
    if (useModelPreferences && runState.turns.isEmpty()) {
        if (!runState.modelID)
            runState.modelID = modelPreferences.selection(currentProvider);
        if (!runState.reasoningEffort)
            runState.reasoningEffort = modelPreferences.reasoning(currentProvider, runState.modelID);
    }
    restoreFileChangesFromToolRecords();
}

AgentSession::~AgentSession()
{
    lifetime.reset();
    if (process)
        process->cancel();
    if (connection)
        connection->close();
    release(std::move(connection));
}

AgentTask AgentSession::snapshot() const
{
    return AgentTask { taskID, currentTitle, currentProvider, currentWorkspace, currentPermission,
        QDateTime::currentDateTimeUtc(), runState };
}

bool AgentSession::isConfiguring() const
{
    return connection && connection->isConfiguring();
}

// MARK: Turns

void AgentSession::run(const QString& prompt)
{
    if (running || isConfiguring() || isBlank(prompt))
        return;
    deferredPrompt.reset();
    selectionError.reset();
    if (process) {
        process->cancel();
        dropProcess();
    }
    if (connection
        && (connection->state() == AgentConnectionState::disconnected
            || connection->state() == AgentConnectionState::failed))
        closeConnection();
    runID = QUuid::createUuid();
    assistantTextFilter.reset();
    runState.turns.append(AgentTurn(prompt));
    if (currentTitle.isEmpty())
        currentTitle = AgentTask::titleFrom(prompt);
    running = true;
    emit();

    const auto transport = makeAdapter(currentProvider)->sessionTransport();
    if (transport) {
        runState.sessionTransport = transport;
        runState.turns.last().transport = transport;
        runConnected(prompt);
        return;
    }

    const auto command
        = makeAdapter(currentProvider)->command(prompt, currentWorkspace, currentPermission, runState.sessionID);
    if (!command.ok()) {
        finish(command.error().errorDescription());
        return;
    }
    process = std::make_shared<AgentProcess>(command.value(), false);
    const std::weak_ptr<char> alive = lifetime;
    const QUuid run = runID;
    process->onLine = [this, alive, run](const QString& line) {
        if (!alive.expired() && runID == run)
            consume(line);
    };
    process->onFinish = [this, alive, run](const AgentProcess::EndResult& result) {
        if (alive.expired() || runID != run)
            return;
        if (result.ok())
            finish(result.value());
        else
            finish(result.error().localizedDescription());
    };
    if (const auto error = process->start())
        finish(error->localizedDescription());
}

void AgentSession::runAfterStopping(const QString& prompt)
{
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty() || isConfiguring())
        return;
    if (running) {
        deferredPrompt = trimmed;
        interruptTurn();
        return;
    }
    run(trimmed);
}

void AgentSession::retryLast()
{
    if (running || isConfiguring() || runState.turns.isEmpty())
        return;
    const QString prompt = runState.turns.takeLast().prompt;
    run(prompt);
}

void AgentSession::stop()
{
    deferredPrompt.reset();
    interruptTurn();
}

void AgentSession::closeConnection()
{
    deferredPrompt.reset();
    if (connection) {
        std::unique_ptr<AgentConnection> closing = std::move(connection);
        closing->close();
        release(std::move(closing));
        if (running) {
            apply({ assistantTextFilter.flush(), QString() });
            running = false;
            endTurn(AgentRunStatus::canceled);
        }
    }
    if (process) {
        // The process's own end report belongs to the old run and is ignored.
        runID = QUuid::createUuid();
        process->cancel();
        dropProcess();
        if (running) {
            apply({ assistantTextFilter.flush(), QString() });
            running = false;
            endTurn(AgentRunStatus::canceled);
        }
    }
    emit();
}

void AgentSession::interruptTurn()
{
    if (!running)
        return;
    if (connection) {
        connection->interrupt();
        return;
    }
    if (!process)
        return;
    apply({ assistantTextFilter.flush(), QString() });
    runID = QUuid::createUuid();
    process->cancel();
    running = false;
    endTurn(AgentRunStatus::canceled);
    dropProcess();
    emit();
    runDeferredPrompt();
}

void AgentSession::dropProcess()
{
    // The process may be reporting its end right now; it goes once that call has returned.
    MainQueue::async([finished = std::move(process)] {});
    process.reset();
}

void AgentSession::finish(const Result<int, QString>& result)
{
    if (!running)
        return;
    apply({ assistantTextFilter.flush(), QString() });
    running = false;
    dropProcess();
    std::optional<QString> message;
    if (!result.ok()) {
        endTurn(AgentRunStatus::failed);
        message = result.error();
    } else if (result.value() != 0) {
        endTurn(AgentRunStatus::failed);
        runState.turns.last().exitCode = result.value();
        message = text("The agent did not complete successfully.");
    } else {
        endTurn(AgentRunStatus::completed);
        if (isBlank(runState.assistantText()))
            message = text("Agent completed without a response.");
    }
    if (message && !runState.turns.isEmpty()) {
        runState.turns.last().error = *message;
        runState.turns.last().notices.append(AgentEvent(AgentEvent::Kind::error, *message));
    }
    emit();
    runDeferredPrompt();
}

void AgentSession::runConnected(const QString& prompt)
{
    const bool restoringDefault = !connection && !runState.modelID && runState.defaultModelID;
    if (!restoringDefault && !runState.reasoningEffort) {
        startConnected(prompt);
        return;
    }
    const std::weak_ptr<char> alive = lifetime;
    const QUuid run = runID;
    modelCatalog.load(currentProvider, currentWorkspace, restoringDefault, runState.modelID,
        [this, alive, run, restoringDefault, prompt](const AgentModelCatalog::LoadResult& result) {
            if (alive.expired() || runID != run || !running)
                return;
            if (!result.ok()) {
                finish(result.error().localizedDescription());
                return;
            }
            if (restoringDefault) {
                runState.defaultModelID = result.value().defaultModelID;
                if (!runState.defaultModelID) {
                    finish(text("The Agent did not report a default model. Choose a model to continue."));
                    return;
                }
            }
            if (runState.reasoningEffort) {
                const auto options = reasoningOptions();
                if (!options || !options->levels.contains(*runState.reasoningEffort)) {
                    finish(text("The selected reasoning effort is unavailable for this model."));
                    return;
                }
            }
            startConnected(prompt);
        });
}

void AgentSession::startConnected(const QString& prompt)
{
    if (!connection) {
        // The stored session id comes from a file: it must be a plain value before any tool sees it.
        if (runState.sessionID && !BaseAgentAdapter::isSafeCommandValue(*runState.sessionID)) {
            finish(AgentAdapterError::invalidArgument(currentProvider, *runState.sessionID).errorDescription());
            return;
        }
        connection = makeConnection(currentProvider, currentWorkspace, currentPermission, runState.sessionID);
        connection->modelID = runState.modelID ? runState.modelID : runState.defaultModelID;
        const std::weak_ptr<char> alive = lifetime;
        AgentConnection* made = connection.get();
        const auto current = [this, alive, made] { return !alive.expired() && connection.get() == made; };
        connection->onUpdate = [this, current](const AgentParseResult& result) {
            if (current())
                consume(result);
        };
        connection->onChange = [this, current] {
            if (current())
                emit();
        };
        connection->onTurnEnd = [this, current](AgentRunStatus status, const std::optional<QString>& error) {
            if (current())
                connectedTurnEnded(status, error);
        };
    }
    connection->reasoningEffort = runState.reasoningEffort;
    const auto options = reasoningOptions();
    connection->defaultReasoningEffort = options ? options->defaultLevel : std::nullopt;
    connection->start(prompt);
}

void AgentSession::connectedTurnEnded(AgentRunStatus status, const std::optional<QString>& error)
{
    if (!running)
        return;
    apply({ assistantTextFilter.flush(), QString() });
    running = false;
    endTurn(status);
    if (!runState.turns.isEmpty()) {
        AgentTurn& turn = runState.turns.last();
        // An empty text from the tool says nothing; the rules below give the message then.
        if (error && !error->isEmpty())
            turn.error = *error;
        else if (status == AgentRunStatus::completed && isBlank(turn.assistantText))
            turn.error = text("Agent completed without a response.");
        else if (status == AgentRunStatus::failed)
            turn.error = text("The agent did not complete successfully.");
    }
    emit();
    runDeferredPrompt();
}

void AgentSession::consume(const QString& line)
{
    consume(makeAdapter(currentProvider)->parse(line, runState.assistantText()));
}

void AgentSession::consume(const AgentParseResult& result)
{
    if (result.sessionID && !result.sessionID->isEmpty())
        runState.sessionID = result.sessionID;
    if (!running || runState.turns.isEmpty()) {
        emit();
        return;
    }
    for (const AgentEvent& event : result.events) {
        if (event.kind == AgentEvent::Kind::assistantText) {
            const AgentTextPartition partition = assistantTextFilter.append(event.text);
            if (!partition.visible.isEmpty())
                runState.turns.last().assistantText += partition.visible;
            applyDiagnostic(partition.folded);
        } else {
            runState.turns.last().notices.append(event);
        }
    }
    for (const AgentToolUpdate& update : result.tools)
        runState.turns.last().receive(update);
    QList<AgentFileChange> changes;
    if (!result.tools.isEmpty()) {
        const auto adapter = makeAdapter(currentProvider);
        for (const AgentToolUpdate& update : result.tools) {
            const QList<AgentToolCall>& tools = runState.turns.last().tools;
            const auto tool = std::find_if(
                tools.cbegin(), tools.cend(), [&](const AgentToolCall& call) { return call.id == update.id; });
            if (tool != tools.cend())
                if (auto change = adapter->fileChange(*tool))
                    changes.append(*change);
        }
    }
    changes += result.fileChanges;
    for (const AgentFileChange& change : std::as_const(changes))
        runState.turns.last().receive(displayPath(change));
    if (result.finalText && !result.finalText->isEmpty()) {
        const AgentTextPartition partition = assistantTextFilter.finalize(*result.finalText);
        applyDiagnostic(partition.folded);
        if (!partition.visible.isEmpty() && partition.visible != runState.assistantText())
            replaceAssistantText(partition.visible);
    }
    if (!result.events.isEmpty() || !result.tools.isEmpty() || result.finalText || !changes.isEmpty())
        emit();
}

void AgentSession::endTurn(AgentRunStatus status)
{
    if (runState.turns.isEmpty())
        return;
    AgentTurn& turn = runState.turns.last();
    turn.status = status;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (AgentToolCall& tool : turn.tools)
        if (tool.status == AgentRunStatus::running) {
            tool.status = AgentRunStatus::canceled;
            tool.endedAt = now;
        }
}

void AgentSession::apply(const AgentTextPartition& partition)
{
    if (!partition.visible.isEmpty() && !runState.turns.isEmpty())
        runState.turns.last().assistantText += partition.visible;
    applyDiagnostic(partition.folded);
}

void AgentSession::applyDiagnostic(const QString& folded)
{
    if (isBlank(folded) || runState.turns.isEmpty())
        return;
    runState.turns.last().notices.append(
        AgentEvent(AgentEvent::Kind::status, text("Folded tool transcript") + QLatin1Char('\n') + folded));
}

void AgentSession::replaceAssistantText(const QString& finalText)
{
    const QString current = runState.assistantText();
    const QString leftover = current.endsWith(finalText) ? current.left(current.size() - finalText.size()) : current;
    if (!isBlank(leftover) && !runState.turns.isEmpty())
        runState.turns.last().notices.append(
            AgentEvent(AgentEvent::Kind::status, text("Progress output") + QLatin1Char('\n') + leftover));
    runState.setAssistantText(finalText);
}

void AgentSession::runDeferredPrompt()
{
    if (!deferredPrompt || running)
        return;
    const QString prompt = *deferredPrompt;
    deferredPrompt.reset();
    const std::weak_ptr<char> alive = lifetime;
    MainQueue::async([this, alive, prompt] {
        if (!alive.expired() && !running)
            run(prompt);
    });
}

void AgentSession::emit()
{
    if (changeScheduled)
        return;
    changeScheduled = true;
    const std::weak_ptr<char> alive = lifetime;
    MainQueue::async([this, alive] {
        if (alive.expired())
            return;
        changeScheduled = false;
        if (onChange)
            onChange();
    });
}

void AgentSession::restoreFileChangesFromToolRecords()
{
    const auto adapter = makeAdapter(currentProvider);
    for (AgentTurn& turn : runState.turns) {
        QList<AgentFileChange> changes = turn.fileChanges;
        QStringList records;
        for (const AgentToolCall& tool : std::as_const(turn.tools)) {
            if (auto change = adapter->fileChange(tool))
                changes.append(*change);
            records += tool.records.values();
        }
        records.sort();
        for (const QString& record : std::as_const(records))
            changes += adapter->parse(record, turn.assistantText).fileChanges;
        turn.fileChanges.clear();
        for (const AgentFileChange& change : std::as_const(changes))
            turn.receive(displayPath(change));
    }
}

AgentFileChange AgentSession::displayPath(const AgentFileChange& change) const
{
    QString prefix = QDir::cleanPath(currentWorkspace);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    const QString path = QDir::cleanPath(change.path);
    if (change.path.startsWith(QLatin1Char('/')) && path.startsWith(prefix))
        return AgentFileChange(path.mid(prefix.size()), change.diff);
    return change;
}

std::optional<AgentReasoningOptions> AgentSession::reasoningOptions() const
{
    const auto directory = modelCatalog.cachedDirectory(currentProvider, currentWorkspace);
    if (!directory)
        return std::nullopt;
    std::optional<QString> model = runState.modelID ? runState.modelID : directory->defaultModelID;
    if (!model && connection)
        model = connection->currentModelID;
    if (!model)
        return std::nullopt;
    const auto option = std::find_if(directory->models.cbegin(), directory->models.cend(),
        [&](const AgentModelOption& candidate) { return candidate.id == *model; });
    if (option == directory->models.cend())
        return std::nullopt;
    return option->reasoning;
}

// MARK: Settings

void AgentSession::configure(AgentProviderKind provider, const QString& workspace)
{
    if (running || !runState.turns.isEmpty())
        return;
    if (provider != currentProvider) {
        runState.modelID = modelPreferences.selection(provider);
        runState.reasoningEffort = modelPreferences.reasoning(provider, runState.modelID);
        runState.defaultModelID.reset();
        selectionError.reset();
    }
    if (workspace != currentWorkspace)
        runState.defaultModelID.reset();
    currentProvider = provider;
    currentWorkspace = workspace;
    emit();
}

void AgentSession::setPermission(AgentPermissionMode permission)
{
    if (running || isConfiguring())
        return;
    const AgentPermissionMode mode = permission == AgentPermissionMode::askEachTime
        ? AgentPermissionMode(AgentPermissionMode::readOnly)
        : permission;
    if (mode != currentPermission)
        closeConnection();
    currentPermission = mode;
    emit();
}

void AgentSession::rename(const QString& title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    currentTitle = trimmed;
    if (onRename)
        onRename();
}

void AgentSession::setModel(const std::optional<QString>& modelID, std::function<void(bool)> completion)
{
    const std::optional<QString> trimmed = modelID ? std::optional(modelID->trimmed()) : std::nullopt;
    if (running || isConfiguring() || (trimmed && trimmed->isEmpty())) {
        completion(false);
        return;
    }
    selectionError.reset();
    std::optional<QString> target;
    if (trimmed) {
        if (currentProvider == AgentProviderKind::pi) {
            const qsizetype slash = trimmed->indexOf(QLatin1Char('/'));
            if (slash <= 0 || slash == trimmed->size() - 1) {
                selectionError = text("Pi model must use provider/model-id.");
                emit();
                completion(false);
                return;
            }
        }
        target = trimmed;
    } else if (const auto directory = modelCatalog.cachedDirectory(currentProvider, currentWorkspace)) {
        target = directory->defaultModelID;
    }
    if (connection && connection->state() == AgentConnectionState::ready) {
        if (!target) {
            selectionError = text("Refresh the model list before restoring the Agent default.");
            emit();
            completion(false);
            return;
        }
        const std::weak_ptr<char> alive = lifetime;
        connection->selectModel(
            *target, [this, alive, trimmed, target, completion](std::optional<AgentConnectionError> error) {
                if (alive.expired())
                    return;
                if (error)
                    selectionError = error->localizedDescription();
                else
                    rememberModel(trimmed, target);
                completion(!error);
                emit();
            });
        return;
    }
    rememberModel(trimmed, target);
    emit();
    completion(true);
}

void AgentSession::rememberModel(const std::optional<QString>& modelID, const std::optional<QString>& appliedID)
{
    runState.modelID = modelID;
    runState.defaultModelID = modelID ? std::nullopt : appliedID;
    const std::optional<QString> effort = modelPreferences.reasoning(currentProvider, modelID);
    // Claude Code takes its effort on the command line only.
    if (currentProvider == AgentProviderKind::claudeCode && effort != runState.reasoningEffort)
        closeConnection();
    runState.reasoningEffort = effort;
    modelPreferences.remember(modelID, currentProvider);
}

void AgentSession::setReasoningEffort(const std::optional<QString>& level)
{
    if (running || isConfiguring())
        return;
    const auto options = reasoningOptions();
    if (!level || (options && options->levels.contains(*level))) {
        if (currentProvider == AgentProviderKind::claudeCode && level != runState.reasoningEffort)
            closeConnection();
        runState.reasoningEffort = level;
        modelPreferences.rememberReasoning(level, currentProvider, runState.modelID);
        selectionError.reset();
    } else {
        selectionError = text("The selected reasoning effort is unavailable for this model.");
    }
    emit();
}

bool AgentSession::supportsAdditionalInput() const
{
    return currentProvider == AgentProviderKind::pi && connection && connection->state() == AgentConnectionState::ready
        && running && !connection->isInterrupting() && connection->interactions().isEmpty();
}

void AgentSession::sendAdditional(const QString& text, AgentAdditionalInput mode, std::function<void()> accepted)
{
    if (!supportsAdditionalInput() || isBlank(text))
        return;
    const QUuid turnID = runState.turns.last().id;
    const std::weak_ptr<char> alive = lifetime;
    connection->additionalInput(text, mode, [this, alive, turnID, text, mode, accepted] {
        if (alive.expired())
            return;
        const auto turn = std::find_if(runState.turns.begin(), runState.turns.end(),
            [&](const AgentTurn& candidate) { return candidate.id == turnID; });
        if (turn == runState.turns.end())
            return;
        turn->additionalPrompts.append(QStringLiteral("\u21B3 ") + mode.title() + QLatin1Char('\n') + text);
        emit();
        if (accepted)
            accepted();
    });
}
