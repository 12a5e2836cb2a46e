#pragma once

#include "Features/Agents/AgentPermissionMode.h"
#include "Features/Agents/AgentProviderKind.h"
#include "Platform/UserDefaults.h"

#include <QString>

#include <optional>

// The agent choices kept in the user defaults. Nothing is cached: every read goes to the defaults,
// and every unusable stored value reads as the default.
class AgentPreferences {
public:
    AgentPreferences() = delete;

    static inline const QString providerKey = QStringLiteral("agents.selectedProvider");
    static inline const QString permissionKey = QStringLiteral("agents.permissionMode");
    static inline const QString workspaceKey = QStringLiteral("agents.workspace");
    static inline const QString executableKeyPrefix = QStringLiteral("agents.executable.");

    // claudeCode unless another provider's raw value is stored.
    static AgentProviderKind provider(const UserDefaults& defaults = UserDefaults::standard());
    static void setProvider(AgentProviderKind provider, UserDefaults& defaults = UserDefaults::standard());

    // workspaceWrite only when stored as such; askEachTime reads as readOnly.
    static AgentPermissionMode permission(const UserDefaults& defaults = UserDefaults::standard());
    static void setPermission(AgentPermissionMode mode, UserDefaults& defaults = UserDefaults::standard());

    // The folder's path; its existence is not checked. None removes the key.
    static std::optional<QString> workspace(const UserDefaults& defaults = UserDefaults::standard());
    static void setWorkspace(const std::optional<QString>& path, UserDefaults& defaults = UserDefaults::standard());

    // The saved path of a tool's program, as stored. None removes the key.
    static std::optional<QString> executable(AgentProviderKind provider,
                                             const UserDefaults& defaults = UserDefaults::standard());
    static void setExecutable(const std::optional<QString>& path, AgentProviderKind provider,
                              UserDefaults& defaults = UserDefaults::standard());
};
