#include "Features/Agents/AgentPreferences.h"

AgentProviderKind AgentPreferences::provider(const UserDefaults& defaults)
{
    const auto stored = defaults.string(providerKey);
    if (!stored)
        return AgentProviderKind::claudeCode;
    return AgentProviderKind::fromRawValue(*stored).value_or(AgentProviderKind::claudeCode);
}

void AgentPreferences::setProvider(AgentProviderKind provider, UserDefaults& defaults)
{
    defaults.setString(providerKey, provider.rawValue());
}

AgentPermissionMode AgentPreferences::permission(const UserDefaults& defaults)
{
    const auto stored = defaults.string(permissionKey);
    if (stored == AgentPermissionMode(AgentPermissionMode::workspaceWrite).rawValue())
        return AgentPermissionMode::workspaceWrite;
    return AgentPermissionMode::readOnly;
}

void AgentPreferences::setPermission(AgentPermissionMode mode, UserDefaults& defaults)
{
    defaults.setString(permissionKey, mode.rawValue());
}

std::optional<QString> AgentPreferences::workspace(const UserDefaults& defaults)
{
    const auto stored = defaults.string(workspaceKey);
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

void AgentPreferences::setWorkspace(const std::optional<QString>& path, UserDefaults& defaults)
{
    if (path)
        defaults.setString(workspaceKey, *path);
    else
        defaults.remove(workspaceKey);
}

std::optional<QString> AgentPreferences::executable(AgentProviderKind provider, const UserDefaults& defaults)
{
    return defaults.string(executableKeyPrefix + provider.rawValue());
}

void AgentPreferences::setExecutable(const std::optional<QString>& path, AgentProviderKind provider,
                                     UserDefaults& defaults)
{
    if (path)
        defaults.setString(executableKeyPrefix + provider.rawValue(), *path);
    else
        defaults.remove(executableKeyPrefix + provider.rawValue());
}
