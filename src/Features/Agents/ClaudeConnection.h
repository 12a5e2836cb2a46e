#pragma once

#include "Features/Agents/AgentConnection.h"
#include "Features/Agents/ClaudeCodeAdapter.h"

// Claude Code as a persistent session: user messages and control requests in, stream-JSON events
// out, and the tool's own control requests (tool permissions, questions) answered here.
class ClaudeConnection final : public AgentConnection {
public:
    // initialSessionID names a new conversation: a lower-case UUID.
    ClaudeConnection(QString workspace, AgentPermissionMode permission, std::optional<QString> sessionID,
                     QString initialSessionID, Scheduler& scheduler);

    const ClaudeCodeAdapter parser;
    const QString initialSessionID;

protected:
    Result<AgentCommand, AgentAdapterError> command() override;
    void initialize() override;
    void submit(const QString& prompt) override;
    void interruptTurn() override;
    void receive(const QJsonObject& object) override;
    void applyModel(const QString& id, ModelChangeCompletion completion) override;

private:
    void handleControlRequest(const QJsonObject& message);
    void askQuestions(QList<QJsonObject> questions, const QJsonObject& message, QJsonObject answers);
    void sendDecision(const QString& requestID, const QJsonObject& decision);

    // The tool's control requests waiting for the user, by the tool's request id.
    QHash<QString, QUuid> permissionRequests;
};
