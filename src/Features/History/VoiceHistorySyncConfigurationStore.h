#pragma once

#include <QString>

class UserDefaults;

// Where the sync settings are kept.
struct VoiceHistorySyncConfigurationStore {
    UserDefaults* defaults = nullptr;
    QString enabledKey;
    QString endpointKey;
    QString apiKeyKey;
};
