#include "Features/Agents/AgentPermissionMode.h"

#include "Features/Localization/L10n.h"

std::optional<AgentPermissionMode> AgentPermissionMode::fromRawValue(const QString& rawValue)
{
    for (AgentPermissionMode mode : allCases())
        if (mode.rawValue() == rawValue)
            return mode;
    return std::nullopt;
}

QString AgentPermissionMode::rawValue() const
{
    switch (value) {
    case readOnly:
        return QStringLiteral("readOnly");
    case workspaceWrite:
        return QStringLiteral("workspaceWrite");
    case askEachTime:
        return QStringLiteral("askEachTime");
    }
    return {};
}

const QList<AgentPermissionMode>& AgentPermissionMode::allCases()
{
    static const QList<AgentPermissionMode> cases { readOnly, workspaceWrite, askEachTime };
    return cases;
}

QString AgentPermissionMode::title() const
{
    switch (value) {
    case readOnly:
        return L10n::string("Read Only");
    case workspaceWrite:
        return L10n::string("Workspace Write");
    case askEachTime:
        return L10n::string("Ask Each Time");
    }
    return {};
}

QString AgentPermissionMode::detail(AgentProviderKind provider) const
{
    if (value == workspaceWrite) {
        switch (provider) {
        case AgentProviderKind::pi:
            return L10n::string("Pi receives write tools; project resources follow Pi's saved folder trust.");
        case AgentProviderKind::codex:
            return L10n::string("Codex writes are limited to the workspace and routed through automatic review.");
        case AgentProviderKind::claudeCode:
        case AgentProviderKind::antigravity:
            break;
        }
        return L10n::string("The CLI may edit workspace files. Additional permission requests appear in this task for your reply.");
    }
    if (provider == AgentProviderKind::pi)
        return L10n::string("Pi receives read-only tools; it cannot ask before each tool call.");
    return L10n::string("The CLI runs in read-only or plan mode. Requests to expand permissions are denied.");
}

const QList<AgentPermissionMode>& AgentPermissionMode::selectableCases()
{
    static const QList<AgentPermissionMode> cases {readOnly, workspaceWrite};
    return cases;
}
