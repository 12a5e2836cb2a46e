#pragma once

#include "Features/Agents/BaseAgentAdapter.h"

// The Pi tool ("pi"), spoken to in its RPC mode.
class PiAdapter : public BaseAgentAdapter {
public:
    PiAdapter();

    std::optional<AgentSessionTransport> sessionTransport() const override;

    using BaseAgentAdapter::command;
    // JSON print mode in the given session, or in a new one of a fresh lower-case UUID, with the
    // tool allowlist of the permission mode, then the prompt.
    Result<AgentCommand, AgentAdapterError> command(const QString& prompt, const QString& workspace,
                                                    AgentPermissionMode permission,
                                                    const std::optional<QString>& sessionID) const override;

    // One event of the tool's JSON output: text deltas, finished messages' text, tool executions with
    // their file changes, errors and the session id. The emitted text is not used.
    AgentParseResult parse(const QString& line, const QString& emittedText) const override;
    AgentParseResult parse(const QJsonObject& event, const QString& emittedText) const override;
};
