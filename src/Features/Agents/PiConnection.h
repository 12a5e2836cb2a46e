#pragma once

#include "Features/Agents/AgentConnection.h"
#include "Features/Agents/PiAdapter.h"

// Pi in its RPC mode: typed commands answered by replies, events the tool sends on its own, the
// tool's state checked before a turn, reasoning levels, steering and follow-up input, and the
// tool's extension questions put to the user. The turn ends when the tool settles.
class PiConnection final : public AgentConnection {
public:
    PiConnection(QString workspace, AgentPermissionMode permission, std::optional<QString> sessionID,
                 Scheduler& scheduler);

    const PiAdapter parser;

    void additionalInput(const QString& text, AgentAdditionalInput mode, std::function<void()> accepted) override;

protected:
    Result<AgentCommand, AgentAdapterError> command() override;
    void initialize() override;
    void submit(const QString& prompt) override;
    void interruptTurn() override;
    void receive(const QJsonObject& object) override;
    void applyModel(const QString& id, ModelChangeCompletion completion) override;

private:
    bool withinTurn() const;
    void listModels();
    void discoverReasoning(AgentModelDirectory directory, const std::optional<QString>& modelID);
    void extensionRequest(const QJsonObject& message);

    // The error of the current turn's last assistant message.
    std::optional<QString> runError;
    bool aborted = false;
    // The turn's emitted text as it stood when the current assistant message began.
    QString messagePrefix;
};
