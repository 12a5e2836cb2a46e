#pragma once

#include "Features/Agents/AgentModelPreferences.h"
#include "Features/Agents/AgentSession.h"
#include "Features/Agents/AgentWorkbenchHosting.h"

#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AgentModelCatalog;
class AgentTaskStore;

// The registry of live agent sessions and the one place they are saved. It holds the session the
// window shows, keeps every session with a conversation alive while the user switches tasks (so a
// turn runs on in the background), opens stored tasks as sessions, saves a session after each
// change and tells the window and observers. Main thread only.
class AgentWorkbench final : public AgentWorkbenchHosting {
public:
    using Observer = std::function<void(AgentSession&)>;

    // Claude Code, Codex, Antigravity or Pi, by provider.
    static std::unique_ptr<AgentAdapter> defaultAdapter(AgentProviderKind provider);

    // The first session is a draft from the agent settings; nothing is saved or told yet.
    AgentWorkbench(std::unique_ptr<AgentTaskStore> store, AgentSession::AdapterFactory makeAdapter,
                   AgentModelCatalog& modelCatalog, AgentModelPreferences modelPreferences);
    ~AgentWorkbench() override;

    AgentTaskStore& store() const { return *taskStore; }
    AgentModelCatalog& modelCatalog() const { return catalog; }
    const AgentModelPreferences& modelPreferences() const { return preferences; }
    // Always present.
    AgentSession& current() const { return *currentSession; }

    // Told with current after every change.
    std::function<void(AgentSession&)> onChange;

    void open(const QUuid& id);
    // A fresh session with the current tool, folder and permission becomes current.
    void newTask();
    // A fresh session for the voice question, not made current; the same provider when none is given.
    std::shared_ptr<AgentSession> makeTask(const AgentSession& like, std::optional<AgentProviderKind> provider = std::nullopt);
    void rename(const QUuid& id, const QString& title);
    // False for an unknown task or one whose turn runs.
    bool remove(const QUuid& id);
    // The task's live session waits for an answer from the user.
    bool needsInput(const QUuid& id) const;
    int runningCount() const;
    // Of the current session, between turns; tool and folder only before its first prompt.
    void setProvider(AgentProviderKind provider);
    void setWorkspace(const QString& workspace);
    void setPermission(AgentPermissionMode permission);
    QUuid addObserver(Observer observer);
    void removeObserver(const QUuid& id);
    // After the agent settings changed: an untouched current session becomes a fresh draft.
    void refreshDraft();

    void shutdown() override;

    // The task's live session (current or registered); none for a task that is only stored.
    AgentSession* liveSession(const QUuid& id) const;
    // Shows the session (the voice question's task, opened from its card) and tells everyone.
    void makeCurrent(const std::shared_ptr<AgentSession>& session);

private:
    std::shared_ptr<AgentSession> makeSession(const AgentTask& task, bool useModelPreferences);
    void watch(const std::shared_ptr<AgentSession>& session);
    void changed(const std::shared_ptr<AgentSession>& session);
    void notify(AgentSession& session);
    bool hasTask(const QUuid& id) const;
    AgentTask emptyTask(AgentProviderKind provider, const QString& workspace, AgentPermissionMode permission) const;

    const std::unique_ptr<AgentTaskStore> taskStore;
    AgentModelCatalog& catalog;
    const AgentModelPreferences preferences;
    std::shared_ptr<AgentSession> currentSession;
    QHash<QUuid, std::shared_ptr<AgentSession>> sessions;
    QHash<QUuid, Observer> observers;
    const AgentSession::AdapterFactory makeAdapter;
    std::shared_ptr<char> lifetime = std::make_shared<char>();
};
