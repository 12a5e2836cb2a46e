#include "Features/Agents/AgentSessionTransport.h"

std::optional<AgentSessionTransport> AgentSessionTransport::fromRawValue(const QString& rawValue)
{
    for (AgentSessionTransport transport : allCases())
        if (transport.rawValue() == rawValue)
            return transport;
    return std::nullopt;
}

QString AgentSessionTransport::rawValue() const
{
    switch (value) {
    case codexAppServer:
        return QStringLiteral("codexAppServer");
    case antigravityACP:
        return QStringLiteral("antigravityACP");
    case piRPC:
        return QStringLiteral("piRPC");
    case claudeStreamJSON:
        return QStringLiteral("claudeStreamJSON");
    }
    return {};
}

const QList<AgentSessionTransport>& AgentSessionTransport::allCases()
{
    static const QList<AgentSessionTransport> cases { codexAppServer, antigravityACP, piRPC, claudeStreamJSON };
    return cases;
}
