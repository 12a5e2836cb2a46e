#include "Features/Agents/CodexAdapter.h"
#include "Platform/JSONFields.h"

#include <QJsonObject>

namespace {

const QStringList toolItemKinds {
    "command_execution", "mcp_tool_call", "file_change", "web_search", "dynamic_tool_call",
};

// A "-c" override as the tool reads it: name="value".
QStringList setting(const char* name, const char* value)
{
    return { QStringLiteral("-c"), QStringLiteral("%1=\"%2\"").arg(QLatin1String(name), QLatin1String(value)) };
}

} // namespace

CodexAdapter::CodexAdapter() : BaseAgentAdapter(AgentProviderKind::codex) { }

std::optional<AgentSessionTransport> CodexAdapter::sessionTransport() const
{
    return AgentSessionTransport::codexAppServer;
}

Result<AgentCommand, AgentAdapterError> CodexAdapter::command(const QString& prompt, const QString& workspace,
                                                              AgentPermissionMode permission,
                                                              const std::optional<QString>& sessionID) const
{
    const bool writes = permission == AgentPermissionMode::workspaceWrite;
    QStringList arguments { QStringLiteral("exec") };
    if (sessionID) {
        const auto session = commandValue(*sessionID);
        if (!session)
            return session.error();
        arguments << QStringLiteral("resume") << session.value();
    }
    arguments << QStringLiteral("--json") << QStringLiteral("--skip-git-repo-check");
    if (!sessionID)
        arguments << (writes ? QStringList { QStringLiteral("--approve-for-me") }
                             : QStringList { QStringLiteral("--sandbox"), QStringLiteral("read-only") });
    else if (writes)
        arguments << setting("sandbox_mode", "workspace-write") << setting("approval_policy", "on-request")
                  << setting("approvals_reviewer", "auto_review");
    else
        arguments << setting("sandbox_mode", "read-only") << setting("approval_policy", "never");
    return BaseAgentAdapter::command(arguments << prompt, workspace);
}

AgentParseResult CodexAdapter::parse(const QString& line, const QString& emittedText) const
{
    const auto event = jsonObject(line);
    if (!event)
        return BaseAgentAdapter::parse(line, emittedText);

    AgentParseResult result;
    result.sessionID = string(event->value(QLatin1String("thread_id")));
    if (!result.sessionID)
        result.sessionID = string(event->value(QLatin1String("session_id")));

    const QString type = string(event->value(QLatin1String("type"))).value_or(QString()).toLower();
    const QJsonValue itemValue = event->value(QLatin1String("item"));
    const QJsonObject item = itemValue.toObject();
    const QString itemType = itemValue.isObject() ? string(item.value(QLatin1String("type"))).value_or(QString()) : QString();
    const auto delta = string(event->value(QLatin1String("delta")));
    const auto messageText = string(item.value(QLatin1String("text")));
    const auto errorMessage = string(item.value(QLatin1String("message")));

    if (delta && (type.contains(QLatin1String("delta")) || type.contains(QLatin1String("text")))) {
        result.events.append(AgentEvent(AgentEvent::Kind::assistantText, *delta));
    } else if (itemType.toLower() == QLatin1String("agent_message") && messageText) {
        result.events.append(AgentEvent(AgentEvent::Kind::assistantText, *messageText));
    } else if (itemType.toLower() == QLatin1String("error") && errorMessage) {
        result.events.append(AgentEvent(AgentEvent::Kind::error, *errorMessage));
    } else if (toolItemKinds.contains(itemType)) {
        QStringList nameParts;
        for (const char* key : { "server", "tool" })
            if (const auto part = string(item.value(QLatin1String(key))))
                nameParts.append(*part);
        const QString name = nameParts.isEmpty() ? itemType : nameParts.join(QLatin1Char('.'));
        const QJsonValue input = JSONFields::firstPresent(item, { "command", "arguments", "changes", "query", "action" });
        const QJsonValue output = JSONFields::firstPresent(item, { "aggregated_output", "result", "error" });
        const auto exitCode = integer(item.value(QLatin1String("exit_code")));
        AgentRunStatus status = AgentRunStatus::running;
        if (string(item.value(QLatin1String("status"))) == QStringLiteral("failed") || (exitCode && *exitCode != 0))
            status = AgentRunStatus::failed;
        else if (type == QLatin1String("item.completed"))
            status = AgentRunStatus::completed;

        result.tools.append(toolUpdate(item, type, std::nullopt, name, input, output, status));
        if (status == AgentRunStatus::completed) {
            if (itemType == QLatin1String("file_change")) {
                result.fileChanges = fileChangeUpdates(item.contains(QLatin1String("changes"))
                                                           ? item.value(QLatin1String("changes"))
                                                           : QJsonValue(item));
            } else if (const auto change = fileChangeForTool(name, input, output)) {
                result.fileChanges.append(*change);
            }
        }
    } else if (type.contains(QLatin1String("tool")) || type.contains(QLatin1String("command"))) {
        result.tools.append(toolUpdate(*event, type));
    } else if (const auto error = string(event->value(QLatin1String("error")))) {
        result.events.append(AgentEvent(AgentEvent::Kind::error, *error));
    }

    result.finalText = string(event->value(QLatin1String("last_message")));
    if (!result.finalText)
        result.finalText = string(event->value(QLatin1String("result")));
    return result;
}
