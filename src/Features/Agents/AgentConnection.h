#pragma once

#include "Features/Agents/AgentAdditionalInput.h"
#include "Features/Agents/AgentAdapterError.h"
#include "Features/Agents/AgentCommand.h"
#include "Features/Agents/AgentConnectionError.h"
#include "Features/Agents/AgentConnectionState.h"
#include "Features/Agents/AgentInteraction.h"
#include "Features/Agents/AgentModelDirectory.h"
#include "Features/Agents/AgentParseResult.h"
#include "Features/Agents/AgentPermissionMode.h"
#include "Features/Agents/AgentProviderKind.h"
#include "Features/Agents/AgentRunStatus.h"
#include "Platform/Result.h"
#include "Platform/WorkItem.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class AgentProcess;
class Scheduler;

// One long-running agent tool spoken to over its standard input and output, one JSON object per
// line. The base owns the process, the state, the turn with its deadlines, the framing of requests
// and the matching of their replies, the idle close, the questions put to the user and model
// changes; every failure fails the connection and ends the running turn with a message. A
// subclass supplies the tool's command line, handshake, prompt and interrupt, and handles the
// messages that are not replies. Main thread only; timers go through the scheduler.
class AgentConnection : public QObject {
public:
    using ModelChangeCompletion = std::function<void(std::optional<AgentConnectionError>)>;
    using ModelDiscoveryCompletion = std::function<void(Result<AgentModelDirectory, AgentConnectionError>)>;

    // A request waiting for its reply.
    struct Pending {
        WorkItem timer;
        // The turn that sent it.
        QUuid token;
        std::function<void(const QJsonObject& result)> completion;
        // Takes error replies and the time-out instead of failing the connection.
        std::function<void(const QString& error)> failure;
    };

    // askEachTime is kept as readOnly: no tool can ask before each call.
    AgentConnection(AgentProviderKind provider, QString workspace, AgentPermissionMode permission,
                    std::optional<QString> sessionID, Scheduler& scheduler);
    ~AgentConnection() override;

    // The one place a provider becomes a connection: its transport class with that provider's parser,
    // disconnected; nothing is launched until the first turn or model discovery.
    static std::unique_ptr<AgentConnection> make(AgentProviderKind provider, const QString& workspace,
                                                 AgentPermissionMode permission,
                                                 const std::optional<QString>& sessionID, Scheduler& scheduler);
    // The factory as owners hold it, over the main queue.
    using Factory = std::function<std::unique_ptr<AgentConnection>(
        AgentProviderKind provider, const QString& workspace, AgentPermissionMode permission,
        const std::optional<QString>& sessionID)>;
    static Factory mainFactory();

    AgentProviderKind provider() const { return providerKind; }
    const QString& workspace() const { return workspacePath; }
    AgentPermissionMode permission() const { return permissionMode; }
    const std::optional<QString>& sessionID() const { return currentSessionID; }
    AgentConnectionState state() const { return currentState; }
    bool isActive() const { return active; }
    bool isInterrupting() const { return interrupting; }
    bool isConfiguring() const { return configuring; }
    const std::optional<QString>& discoveryModelID() const { return discoveryModel; }
    bool isDiscoveringModels() const { return modelDiscovery != nullptr; }
    const std::optional<QString>& lastError() const { return errorText; }
    // Oldest first.
    const QList<AgentInteraction>& interactions() const { return waitingInteractions; }

    // Applied once the tool is ready; a successful model change replaces it.
    std::optional<QString> modelID;
    // What the tool last reported or accepted.
    std::optional<QString> currentModelID;
    std::optional<QString> reasoningEffort;
    std::optional<QString> defaultReasoningEffort;
    // The answer text emitted in the current turn.
    QString emittedText;
    QUuid turnToken = QUuid::createUuid();
    double requestTimeout = 60.0;
    double turnTimeout = 1800.0;
    double interruptTimeout = 15.0;
    double idleTimeout = 900.0;
    // Started in place of command() when present.
    std::optional<AgentCommand> commandOverride;

    std::function<void(const AgentParseResult&)> onUpdate;
    // Once per turn.
    std::function<void(AgentRunStatus status, const std::optional<QString>& error)> onTurnEnd;
    std::function<void()> onChange;

    // Begins a turn; the first one launches the tool. Ignored while a turn or a model change runs,
    // while connecting and once failed.
    void start(const QString& prompt);
    void interrupt();
    // A running turn ends canceled.
    void close();

    // Answers a waiting interaction; none for no answer.
    void answer(const QUuid& id, const std::optional<QString>& value);
    // Extra text for the running turn; only some tools take it, and accepted is called when they do.
    virtual void additionalInput(const QString& text, AgentAdditionalInput mode, std::function<void()> accepted);
    // Switches the model of an idle, ready connection.
    void selectModel(const QString& id, ModelChangeCompletion completion);
    // Starts the tool only to list its models, then closes. Only while disconnected.
    void discoverModels(const std::optional<QString>& modelID, ModelDiscoveryCompletion completion);

    // A JSON object's member as an object or as text; empty when missing or of another type.
    static QJsonObject object(const QJsonObject& message, const QString& key);
    static QString text(const QJsonObject& message, const QString& key);
    // The objects of an array; anything else gives none.
    static QList<QJsonObject> objects(const QJsonValue& value);
    // A tool's question as the user sees it: its "header", its "question", one choice per "label" of
    // its "options", and free text.
    static AgentInteraction question(const QJsonObject& question);

protected:
    virtual Result<AgentCommand, AgentAdapterError> command() = 0;
    // Sends the handshake and ends in ready, completeModelDiscovery or fail.
    virtual void initialize() = 0;
    virtual void submit(const QString& prompt) = 0;
    virtual void interruptTurn() = 0;
    // Every message that is not a reply to one of this connection's requests.
    virtual void receive(const QJsonObject& object);
    // The base accepts at once.
    virtual void applyModel(const QString& id, ModelChangeCompletion completion);
    // The text a JSON-RPC reply's "error" member fails its request with; the base shows it as JSON.
    virtual QString errorReplyText(const QJsonValue& error) const;

    void ready(const QString& sessionID);
    void emit(const AgentParseResult& result);
    void finishTurn(AgentRunStatus status, const std::optional<QString>& error);
    void fail(const QString& message);
    void completeModelDiscovery(const AgentModelDirectory& directory);

    void send(const QJsonObject& object);
    QString request(const QString& method, const QJsonObject& params, std::optional<double> timeout,
                    std::function<void(const QString&)> failure, std::function<void(const QJsonObject&)> completion);
    void call(const QString& method, const QJsonObject& params, std::optional<double> timeout = std::nullopt,
              std::function<void(const QJsonObject&)> completion = {});
    void callModel(const QString& method, const QJsonObject& params, ModelChangeCompletion completion);
    // The JSON-RPC answer to a request of the tool; none gives the "unsupported" error.
    void respond(const QJsonObject& request, const std::optional<QJsonObject>& result);

    void ask(const AgentInteraction& interaction, double timeout, std::function<void(std::optional<QString>)> reply);
    void withdrawInteraction(const QUuid& id);

    Scheduler& scheduler;

private:
    void launch();
    void processEnded(bool isError, const QString& description, int status);
    void read(const QString& line);
    void finishModelChange(std::optional<AgentConnectionError> error);
    void scheduleIdleClose();
    void scheduleDeadline(double timeout, const QString& message);
    void requestTimedOut(const QString& id, const QString& method);
    void tearDown();
    void clearInteractions();
    void notifyChange();

    const AgentProviderKind providerKind;
    const QString workspacePath;
    const AgentPermissionMode permissionMode;
    std::optional<QString> currentSessionID;
    AgentConnectionState currentState = AgentConnectionState::disconnected;
    bool active = false;
    bool interrupting = false;
    bool configuring = false;
    std::optional<QString> discoveryModel;
    std::optional<QString> errorText;
    QList<AgentInteraction> waitingInteractions;

    std::unique_ptr<AgentProcess> process;
    std::optional<QString> pendingPrompt;
    WorkItem deadline;
    WorkItem idleDeadline;
    bool initialModelApplied = false;
    ModelDiscoveryCompletion modelDiscovery;
    std::optional<std::pair<QString, ModelChangeCompletion>> modelChange;
    std::map<QString, Pending> requests;
    QHash<QUuid, std::function<void(std::optional<QString>)>> replies;
    QHash<QUuid, WorkItem> replyTimers;
};
