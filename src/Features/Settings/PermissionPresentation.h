#pragma once

#include "Features/Permissions/PermissionManager.h"

#include <QString>

// What the Permissions pane shows, computed by the application shell on every permission refresh.
struct PermissionPresentation {
    PermissionManager::Snapshot snapshot;
    // The key monitor holds an event tap.
    bool isMonitoring = false;
    bool isEnabled = true;
    bool isSettingsFocused = false;
    bool isRequesting = false;
    // The display name of the dictation hold key.
    QString hotkey;
    // The selected speech service uses the system recogniser.
    bool requiresSpeech = false;

    bool operator==(const PermissionPresentation&) const = default;
};
