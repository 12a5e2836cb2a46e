#pragma once

#include "Platform/LoginItem.h"

#include <optional>

// Starting Tolvane at login, over the desktop's login item for the application itself.
class LaunchAtLoginManager {
public:
    explicit LaunchAtLoginManager(LoginItem& item = LoginItem::shared());

    LoginItem::Status status() const { return item.status(); }
    // Registers or unregisters, unless the status already says so. A waiting approval counts as
    // registered when turning off, and as not registered when turning on.
    std::optional<LoginItem::Error> setEnabled(bool enabled);

private:
    LoginItem& item;
};
