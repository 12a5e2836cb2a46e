#pragma once

#include "Features/Permissions/PermissionManager.h"

#include <QList>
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
    // The permissions whose settings the desktop cannot open: their rows say what to do instead.
    QList<PermissionManager::Permission> settingsUnavailable;

    bool operator==(const PermissionPresentation&) const = default;
};
