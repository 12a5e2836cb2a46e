#include "Features/Agents/ClaudeCodeAdapter.h"

ClaudeCodeAdapter::ClaudeCodeAdapter() : BaseAgentAdapter(AgentProviderKind::claudeCode) { }

std::optional<AgentSessionTransport> ClaudeCodeAdapter::sessionTransport() const
{
    return AgentSessionTransport::claudeStreamJSON;
}

Result<AgentCommand, AgentAdapterError> ClaudeCodeAdapter::command(const QString& prompt, const QString& workspace,
                                                                   AgentPermissionMode permission,
                                                                   const std::optional<QString>& sessionID) const
{
    QStringList arguments { QStringLiteral("-p"),
                            prompt,
                            QStringLiteral("--output-format"),
                            QStringLiteral("stream-json"),
                            QStringLiteral("--verbose"),
                            QStringLiteral("--include-partial-messages"),
                            QStringLiteral("--permission-prompts"),
                            QStringLiteral("none") };
    if (sessionID) {
        const auto session = commandValue(*sessionID);
        if (!session)
            return session.error();
        arguments << QStringLiteral("--resume") << session.value();
    }
    return BaseAgentAdapter::command(arguments + permissionArguments(permission), workspace);
}

QStringList ClaudeCodeAdapter::permissionArguments(AgentPermissionMode permission) const
{
    const bool writes = permission == AgentPermissionMode::workspaceWrite;
    return { QStringLiteral("--permission-mode"), writes ? QStringLiteral("acceptEdits") : QStringLiteral("plan") };
}
