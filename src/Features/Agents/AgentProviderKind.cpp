#include "Features/Agents/AgentProviderKind.h"

std::optional<AgentProviderKind> AgentProviderKind::fromRawValue(const QString& rawValue)
{
    for (AgentProviderKind kind : allCases())
        if (kind.rawValue() == rawValue)
            return kind;
    return std::nullopt;
}

QString AgentProviderKind::rawValue() const
{
    switch (value) {
    case claudeCode:
        return QStringLiteral("claudeCode");
    case codex:
        return QStringLiteral("codex");
    case antigravity:
        return QStringLiteral("antigravity");
    case pi:
        return QStringLiteral("pi");
    }
    return {};
}

const QList<AgentProviderKind>& AgentProviderKind::allCases()
{
    static const QList<AgentProviderKind> cases { claudeCode, codex, antigravity, pi };
    return cases;
}

QString AgentProviderKind::title() const
{
    switch (value) {
    case claudeCode:
        return QStringLiteral("Claude Code");
    case codex:
        return QStringLiteral("Codex");
    case antigravity:
        return QStringLiteral("Antigravity");
    case pi:
        return QStringLiteral("Pi Agent");
    }
    return {};
}

QString AgentProviderKind::executableName() const
{
    switch (value) {
    case claudeCode:
        return QStringLiteral("claude");
    case codex:
        return QStringLiteral("codex");
    case antigravity:
        return QStringLiteral("agy");
    case pi:
        return QStringLiteral("pi");
    }
    return {};
}

QString AgentProviderKind::symbolName() const
{
    switch (value) {
    case claudeCode:
        return QStringLiteral("c.circle");
    case codex:
        return QStringLiteral("hexagon");
    case antigravity:
        return QStringLiteral("sparkles");
    case pi:
        return QStringLiteral("circle.dotted");
    }
    return {};
}
