#pragma once

#include "Features/Agents/BaseAgentAdapter.h"

// The Codex tool ("codex"). Its persistent connection speaks the app-server protocol; this parser
// reads the event stream of its one-shot "exec --json" runs and the tool records kept from them.
class CodexAdapter : public BaseAgentAdapter {
public:
    CodexAdapter();

    std::optional<AgentSessionTransport> sessionTransport() const override;

    using BaseAgentAdapter::command;
    // "exec" (or "exec resume" with the session) with JSON events, the permission flags, and the
    // prompt last. A resumed run takes its permissions as "-c" settings.
    Result<AgentCommand, AgentAdapterError> command(const QString& prompt, const QString& workspace,
                                                    AgentPermissionMode permission,
                                                    const std::optional<QString>& sessionID) const override;

    using BaseAgentAdapter::parse;
    // Text deltas, agent messages, error items, tool items with their file changes, the thread id and
    // the final answer. The emitted text is not used.
    AgentParseResult parse(const QString& line, const QString& emittedText) const override;
};
