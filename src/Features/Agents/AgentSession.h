#pragma once

#include "Features/Agents/AgentAdapter.h"
#include "Features/Agents/AgentAdditionalInput.h"
#include "Features/Agents/AgentAssistantTextFilter.h"
#include "Features/Agents/AgentConnection.h"
#include "Features/Agents/AgentModelPreferences.h"
#include "Features/Agents/AgentReasoningOptions.h"
#include "Features/Agents/AgentTask.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AgentModelCatalog;
class AgentProcess;

// One live conversation with an agent tool: the in-memory form of a task. Each prompt becomes a
// turn that runs over the tool's persistent connection, or as a one-shot process for a tool without
// one; what the tool reports is merged into the last turn, built-in tool transcripts are folded out
// of the answer, and every change is reported, coalesced, through onChange. Between turns the tool,
// folder, permission, title, model and reasoning effort can change. Main thread only; late reports
// of a dropped session, an old run or a replaced connection are ignored.
class AgentSession
{
public:
    using AdapterFactory = std::function<std::unique_ptr<AgentAdapter>(AgentProviderKind)>;

    // askEachTime is kept as readOnly. With useModelPreferences, a task without turns takes the
    // remembered model and effort where it has none.
    AgentSession(const AgentTask& task, AdapterFactory makeAdapter, AgentConnection::Factory makeConnection,
        AgentModelPreferences modelPreferences, AgentModelCatalog& modelCatalog, bool useModelPreferences);
    ~AgentSession();
    AgentSession(const AgentSession&) = delete;
    AgentSession& operator=(const AgentSession&) = delete;

    const QUuid& id() const { return taskID; }
    AgentProviderKind provider() const { return currentProvider; }
    const QString& workspace() const { return currentWorkspace; }
    AgentPermissionMode permission() const { return currentPermission; }
    const QString& title() const { return currentTitle; }
    const AgentRunState& state() const { return runState; }
    bool isRunning() const { return running; }
    const std::optional<QString>& modelSelectionError() const { return selectionError; }
    // Absent before the first connected turn, after closeConnection() and for one-shot tools.
    AgentConnection* liveConnection() const { return connection.get(); }
    // The levels offered for the current model, from the cached model list.
    std::optional<AgentReasoningOptions> reasoningOptions() const;
    // Extra input can go to the running turn now (Pi only).
    bool supportsAdditionalInput() const;

    // After changes, once per pass of the main thread.
    std::function<void()> onChange;
    // At once after a rename.
    std::function<void()> onRename;

    // Starts a turn; ignored while one runs, while the model changes, or for a blank prompt.
    void run(const QString& prompt);
    // Runs the prompt now, or interrupts the running turn and runs it once that has ended.
    void runAfterStopping(const QString& prompt);
    // Runs the last prompt again in place of its turn.
    void retryLast();
    // Interrupts the running turn; nothing queued starts after it.
    void stop();
    // Ends the connection and any one-shot process; a running turn ends canceled at once.
    void closeConnection();

    // Tool and folder of a session without turns.
    void configure(AgentProviderKind provider, const QString& workspace);
    void setPermission(AgentPermissionMode permission);
    void rename(const QString& title);
    // None is the tool's own default. completion gets whether the choice was applied or remembered.
    void setModel(const std::optional<QString>& modelID, std::function<void(bool)> completion);
    // None is the model's default level.
    void setReasoningEffort(const std::optional<QString>& level);
    void sendAdditional(const QString& text, AgentAdditionalInput mode, std::function<void()> accepted);

    // The task as it stands, to be saved.
    AgentTask snapshot() const;

private:
    void runConnected(const QString& prompt);
    void startConnected(const QString& prompt);
    void consume(const QString& line);
    void consume(const AgentParseResult& result);
    // The one-shot end: the exit status, or why the run failed.
    void finish(const Result<int, QString>& result);
    void connectedTurnEnded(AgentRunStatus status, const std::optional<QString>& error);
    void interruptTurn();
    void endTurn(AgentRunStatus status);
    void apply(const AgentTextPartition& partition);
    void applyDiagnostic(const QString& folded);
    void replaceAssistantText(const QString& text);
    void runDeferredPrompt();
    void emit();
    void restoreFileChangesFromToolRecords();
    AgentFileChange displayPath(const AgentFileChange& change) const;
    void rememberModel(const std::optional<QString>& modelID, const std::optional<QString>& appliedID);
    void dropProcess();
    bool isConfiguring() const;

    const QUuid taskID;
    AgentProviderKind currentProvider;
    QString currentWorkspace;
    AgentPermissionMode currentPermission;
    QString currentTitle;
    AgentRunState runState;
    bool running = false;
    std::shared_ptr<AgentProcess> process;
    std::unique_ptr<AgentConnection> connection;
    const AgentModelPreferences modelPreferences;
    AgentModelCatalog& modelCatalog;
    std::optional<QString> selectionError;
    const AgentConnection::Factory makeConnection;
    QUuid runID = QUuid::createUuid();
    std::optional<QString> deferredPrompt;
    bool changeScheduled = false;
    const AdapterFactory makeAdapter;
    AgentAssistantTextFilter assistantTextFilter;
    // Callbacks hold this weakly, so a dropped session ignores late reports.
    std::shared_ptr<char> lifetime = std::make_shared<char>();
};
