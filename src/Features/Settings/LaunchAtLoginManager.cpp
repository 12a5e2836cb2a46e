#include "Features/Settings/LaunchAtLoginManager.h"

LaunchAtLoginManager::LaunchAtLoginManager(LoginItem& item)
    : item(item)
{
}

std::optional<LoginItem::Error> LaunchAtLoginManager::setEnabled(bool enabled)
{
    const LoginItem::Status current = item.status();
    if (enabled)
        return current == LoginItem::Status::enabled ? std::nullopt : item.registerApplication();
    if (current == LoginItem::Status::enabled || current == LoginItem::Status::requiresApproval)
        return item.unregisterApplication();
    return std::nullopt;
}
