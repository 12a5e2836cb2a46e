#pragma once

#include "Features/Agents/AgentConnection.h"
#include "Features/Agents/AntigravityAdapter.h"

#include <QSet>

// Antigravity over the Agent Client Protocol: JSON-RPC over stdio, one tool session per task (the
// session id), its mode set from the task's permission, prompts whose reply ends the turn, and the
// tool's permission requests answered here or put to the user.
class ACPConnection final : public AgentConnection {
public:
    ACPConnection(QString workspace, AgentPermissionMode permission, std::optional<QString> sessionID,
                  Scheduler& scheduler);

    const AntigravityAdapter parser;

protected:
    Result<AgentCommand, AgentAdapterError> command() override;
    void initialize() override;
    void submit(const QString& prompt) override;
    void interruptTurn() override;
    void receive(const QJsonObject& object) override;
    void applyModel(const QString& id, ModelChangeCompletion completion) override;
    // The model service's message, not the JSON it came in: refusals reach the user this way.
    QString errorReplyText(const QJsonValue& error) const override;

private:
    QString expectedMode() const;
    void openSession(const QJsonObject& agentCapabilities);
    void sessionOpened(const QJsonObject& result);
    void toolCall(const QString& kind, const QJsonObject& update);
    void permissionRequest(const QJsonObject& request);

    // The mode ids the session offers.
    QSet<QString> modes;
    // While a saved session loads, its replayed history is dropped and permission requests cancelled.
    bool loadingHistory = false;
};
