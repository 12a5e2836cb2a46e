#pragma once

#include "Features/History/VoiceHistorySyncError.h"

#include <QString>

#include <optional>

// What the user set up for history sync.
struct VoiceHistorySyncConfiguration {
    bool enabled = false;
    // The service's base address: scheme, host, optional port and optional path prefix.
    QString endpoint;
    // A secret: kept in the keychain, never in the settings file or the log.
    QString apiKey;

    // The endpoint is checked always, so a malformed one cannot be saved even with sync off; the key
    // only when sync is on. invalidEndpoint or missingAPIKey, the first that applies.
    std::optional<VoiceHistorySyncError> validate() const;
    // Endpoint and key trimmed of white space and newlines.
    VoiceHistorySyncConfiguration trimmed() const;

    bool operator==(const VoiceHistorySyncConfiguration&) const = default;
};
