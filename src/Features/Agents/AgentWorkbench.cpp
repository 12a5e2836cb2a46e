#include "Features/Agents/AgentWorkbench.h"

#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AntigravityAdapter.h"
#include "Features/Agents/ClaudeCodeAdapter.h"
#include "Features/Agents/CodexAdapter.h"
#include "Features/Agents/PiAdapter.h"

#include <algorithm>

std::unique_ptr<AgentAdapter> AgentWorkbench::defaultAdapter(AgentProviderKind provider)
{
    switch (provider) {
    case AgentProviderKind::claudeCode:
        return std::make_unique<ClaudeCodeAdapter>();
    case AgentProviderKind::codex:
        return std::make_unique<CodexAdapter>();
    case AgentProviderKind::antigravity:
        return std::make_unique<AntigravityAdapter>();
    case AgentProviderKind::pi:
        break;
    }
    return std::make_unique<PiAdapter>();
}

AgentWorkbench::AgentWorkbench(std::unique_ptr<AgentTaskStore> store, AgentSession::AdapterFactory makeAdapter,
    AgentModelCatalog& modelCatalog, AgentModelPreferences modelPreferences)
    : taskStore(std::move(store))
    , catalog(modelCatalog)
    , preferences(modelPreferences)
    , makeAdapter(std::move(makeAdapter))
{
    currentSession = makeSession(AgentTask::draft(preferences.defaults), true);
}

AgentWorkbench::~AgentWorkbench()
{
    lifetime.reset();
}

AgentSession* AgentWorkbench::liveSession(const QUuid& id) const
{
    if (currentSession->id() == id)
        return currentSession.get();
    const auto found = sessions.constFind(id);
    return found == sessions.cend() ? nullptr : found->get();
}

std::shared_ptr<AgentSession> AgentWorkbench::makeSession(const AgentTask& task, bool useModelPreferences)
{
    auto session = std::make_shared<AgentSession>(
        task, makeAdapter, AgentConnection::mainFactory(), preferences, catalog, useModelPreferences);
    watch(session);
    return session;
}

void AgentWorkbench::watch(const std::shared_ptr<AgentSession>& session)
{
    const std::weak_ptr<char> alive = lifetime;
    const std::weak_ptr<AgentSession> weak = session;
    session->onChange = [this, alive, weak] {
        const auto strong = weak.lock();
        if (!alive.expired() && strong)
            changed(strong);
    };
    session->onRename = [this, alive, weak] {
        const auto strong = weak.lock();
        if (alive.expired() || !strong)
            return;
        if (!strong->state().turns.isEmpty())
            taskStore->rename(strong->id(), strong->title());
        notify(*currentSession);
    };
}

void AgentWorkbench::changed(const std::shared_ptr<AgentSession>& session)
{
    if (!session->state().turns.isEmpty()) {
        sessions.insert(session->id(), session);
        taskStore->save(session->snapshot());
    }
    notify(*session);
}

void AgentWorkbench::notify(AgentSession& session)
{
    // A shared copy: a slot may replace the current session.
    const auto shown = currentSession;
    if (onChange)
        onChange(*shown);
    const auto listeners = observers;
    for (const Observer& observer : listeners)
        observer(session);
}

void AgentWorkbench::makeCurrent(const std::shared_ptr<AgentSession>& session)
{
    if (currentSession == session)
        return;
    currentSession = session;
    notify(*session);
}

void AgentWorkbench::open(const QUuid& id)
{
    if (const auto found = sessions.constFind(id); found != sessions.cend()) {
        makeCurrent(*found);
        return;
    }
    if (currentSession->id() == id)
        return;
    if (const auto task = taskStore->task(id))
        makeCurrent(makeSession(*task, true));
}

AgentTask AgentWorkbench::emptyTask(
    AgentProviderKind provider, const QString& workspace, AgentPermissionMode permission) const
{
    AgentTask task;
    task.id = QUuid::createUuid();
    task.provider = provider;
    task.workspace = workspace;
    task.permission = permission;
    task.updatedAt = QDateTime::currentDateTimeUtc();
    return task;
}

void AgentWorkbench::newTask()
{
    makeCurrent(makeSession(
        emptyTask(currentSession->provider(), currentSession->workspace(), currentSession->permission()), true));
}

std::shared_ptr<AgentSession> AgentWorkbench::makeTask(
    const AgentSession& like, std::optional<AgentProviderKind> provider)
{
    const AgentProviderKind chosen = provider.value_or(like.provider());
    AgentTask task = emptyTask(chosen, like.workspace(), like.permission());
    const bool sameProvider = chosen == like.provider();
    if (sameProvider) {
        task.state.modelID = like.state().modelID;
        task.state.defaultModelID = like.state().defaultModelID;
        task.state.reasoningEffort = like.state().reasoningEffort;
    }
    return makeSession(task, !sameProvider);
}

bool AgentWorkbench::hasTask(const QUuid& id) const
{
    const auto summaries = taskStore->summaries();
    return std::any_of(
        summaries.cbegin(), summaries.cend(), [&](const AgentTaskSummary& entry) { return entry.id == id; });
}

void AgentWorkbench::rename(const QUuid& id, const QString& title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || !hasTask(id))
        return;
    if (AgentSession* session = liveSession(id)) {
        session->rename(trimmed);
        return;
    }
    taskStore->rename(id, trimmed);
    notify(*currentSession);
}

bool AgentWorkbench::remove(const QUuid& id)
{
    if (!hasTask(id))
        return false;
    AgentSession* session = liveSession(id);
    if (session && session->isRunning())
        return false;
    if (session)
        session->closeConnection();
    sessions.remove(id);
    taskStore->remove(id);
    if (currentSession->id() == id)
        newTask();
    else
        notify(*currentSession);
    return true;
}

bool AgentWorkbench::needsInput(const QUuid& id) const
{
    const AgentSession* session = liveSession(id);
    return session && session->liveConnection() && !session->liveConnection()->interactions().isEmpty();
}

int AgentWorkbench::runningCount() const
{
    int count = currentSession->isRunning() ? 1 : 0;
    for (const auto& session : sessions)
        if (session != currentSession && session->isRunning())
            ++count;
    return count;
}

void AgentWorkbench::setProvider(AgentProviderKind provider)
{
    AgentSession& session = *currentSession;
    if (session.isRunning() || !session.state().turns.isEmpty() || session.provider() == provider)
        return;
    session.configure(provider, session.workspace());
    notify(session);
}

void AgentWorkbench::setWorkspace(const QString& workspace)
{
    AgentSession& session = *currentSession;
    if (session.isRunning() || !session.state().turns.isEmpty() || session.workspace() == workspace)
        return;
    session.configure(session.provider(), workspace);
    notify(session);
}

void AgentWorkbench::setPermission(AgentPermissionMode permission)
{
    AgentSession& session = *currentSession;
    if (session.isRunning() || session.permission() == permission)
        return;
    session.setPermission(permission);
    notify(session);
}

QUuid AgentWorkbench::addObserver(Observer observer)
{
    const QUuid id = QUuid::createUuid();
    observers.insert(id, std::move(observer));
    return id;
}

void AgentWorkbench::removeObserver(const QUuid& id)
{
    observers.remove(id);
}

void AgentWorkbench::refreshDraft()
{
    if (currentSession->isRunning() || !currentSession->state().turns.isEmpty())
        return;
    makeCurrent(makeSession(AgentTask::draft(preferences.defaults), true));
}

void AgentWorkbench::shutdown()
{
    QList<std::shared_ptr<AgentSession>> live;
    for (const auto& session : std::as_const(sessions))
        if (session != currentSession)
            live.append(session);
    live.append(currentSession);
    for (const auto& session : std::as_const(live)) {
        if (session->state().turns.isEmpty())
            continue;
        session->stop();
        session->closeConnection();
        taskStore->save(session->snapshot());
    }
    catalog.cancelLoading();
    taskStore->flush();
}
