#pragma once

#include "Features/Agents/BaseAgentAdapter.h"

// The Antigravity tool ("agy"). Its persistent connection speaks the Agent Client Protocol; this
// parser reads the stream-JSON output of its one-shot print runs and the tool records kept from them.
class AntigravityAdapter : public BaseAgentAdapter {
public:
    AntigravityAdapter();

    std::optional<AgentSessionTransport> sessionTransport() const override;

    using BaseAgentAdapter::command;
    // "-p" with the prompt, stream-JSON output with a 15-minute limit, the conversation to continue
    // when given, then "--mode" of the permission.
    Result<AgentCommand, AgentAdapterError> command(const QString& prompt, const QString& workspace,
                                                    AgentPermissionMode permission,
                                                    const std::optional<QString>& sessionID) const override;

    using BaseAgentAdapter::parse;
    // Text deltas of step updates, tool steps with their state and file changes, the closing result,
    // errors and the conversation id. The emitted text is not used.
    AgentParseResult parse(const QString& line, const QString& emittedText) const override;

    // The message a person should read from an error the tool or the model service behind it reported:
    // Google-style API errors ({"error":{"code":400,"message":…,"status":…}}) arrive as objects, as
    // texts holding that JSON, or wrapped in a JSON-RPC error. Several errors (an array of them, under
    // "error" or "errors") give their distinct messages one per line, the first few of them. Other
    // objects give their compact JSON; none for a value that holds nothing to show.
    static std::optional<QString> errorText(const QJsonValue& error);
};
