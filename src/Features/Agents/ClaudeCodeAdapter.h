#pragma once

#include "Features/Agents/BaseAgentAdapter.h"

// The Claude Code tool ("claude"), spoken to in its stream-JSON mode.
class ClaudeCodeAdapter : public BaseAgentAdapter {
public:
    ClaudeCodeAdapter();

    std::optional<AgentSessionTransport> sessionTransport() const override;

    using BaseAgentAdapter::command;
    // "-p" with the prompt, stream-JSON output with partial messages and no permission prompts, the
    // session to resume when given, then the permission flags.
    Result<AgentCommand, AgentAdapterError> command(const QString& prompt, const QString& workspace,
                                                    AgentPermissionMode permission,
                                                    const std::optional<QString>& sessionID) const override;
    // "--permission-mode" with "acceptEdits" for workspaceWrite and "plan" otherwise.
    QStringList permissionArguments(AgentPermissionMode permission) const override;

    // One stream-JSON message. The emitted text is the answer the streamed deltas already showed, so a
    // whole assistant message that repeats them is not shown twice.
    AgentParseResult parse(const QString& line, const QString& emittedText) const override;
    AgentParseResult parse(const QJsonObject& message, const QString& emittedText) const override;
};
