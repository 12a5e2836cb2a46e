#include "Features/Agents/PiAdapter.h"

#include <QUuid>

PiAdapter::PiAdapter() : BaseAgentAdapter(AgentProviderKind::pi) { }

std::optional<AgentSessionTransport> PiAdapter::sessionTransport() const
{
    return AgentSessionTransport::piRPC;
}

Result<AgentCommand, AgentAdapterError> PiAdapter::command(const QString& prompt, const QString& workspace,
                                                           AgentPermissionMode permission,
                                                           const std::optional<QString>& sessionID) const
{
    const auto session = commandValue(sessionID.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()));
    if (!session)
        return session.error();
    QStringList arguments { QStringLiteral("--mode"), QStringLiteral("json"), QStringLiteral("--print"),
                            QStringLiteral("--session-id"), session.value() };
    if (permission == AgentPermissionMode::workspaceWrite)
        arguments << QStringLiteral("--tools") << QStringLiteral("read,grep,find,ls,bash,edit,write");
    else
        arguments << QStringLiteral("--tools") << QStringLiteral("read,grep,find,ls") << QStringLiteral("--no-approve");
    return BaseAgentAdapter::command(arguments << prompt, workspace);
}
