#pragma once

#include "Features/Agents/AgentConnection.h"
#include "Features/Agents/CodexAdapter.h"

#include <QSet>

// Codex in its app-server mode: JSON-RPC over stdio, one tool thread per task (the session id),
// turns started and interrupted on it, notifications turned into transcript updates. The tool's
// approval requests are declined here; its questions go to the user.
class CodexConnection final : public AgentConnection {
public:
    CodexConnection(QString workspace, AgentPermissionMode permission, std::optional<QString> sessionID,
                    Scheduler& scheduler);

    const CodexAdapter parser;

protected:
    Result<AgentCommand, AgentAdapterError> command() override;
    void initialize() override;
    void submit(const QString& prompt) override;
    void interruptTurn() override;
    void receive(const QJsonObject& object) override;

private:
    void openThread();
    void threadOpened(const QJsonObject& result);
    void loadModelPage(const std::optional<QString>& cursor, QJsonArray accumulated, QSet<QString> seen);
    void handleRequest(const QString& method, const QJsonObject& params, const QJsonObject& request);
    void askQuestions(QList<QJsonObject> questions, const QJsonObject& request, QJsonObject answers);
    void handleItem(const QString& method, const QJsonObject& params);
    void turnCompleted(const QJsonObject& params);
    void emitEvent(AgentEvent::Kind kind, const QString& text);

    std::optional<QString> turnID;
    std::optional<QString> previousTurnID;
    // The text streamed per assistant-message item in the current turn.
    QHash<QString, QString> messages;
    std::optional<QString> finalAnswer;
};
