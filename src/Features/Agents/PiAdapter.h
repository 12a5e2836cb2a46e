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
};
