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
    // The permissions whose buttons would do nothing here: their buttons are disabled and their rows
    // say what to do instead.
    QList<PermissionManager::Permission> settingsUnavailable;
    // The application asked the desktop to allow accessibility while it was not allowed, so programs
    // started before may need a restart.
    bool enabledAccessibility = false;

    bool operator==(const PermissionPresentation&) const = default;
};
