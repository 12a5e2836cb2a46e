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

    // The endpoint is checked always, so a malformed one cannot be saved even with sync off; an empty
    // key only when sync is on; a key with line breaks or control characters always, since it
    // would go into a request header. invalidEndpoint, missingAPIKey or invalidAPIKey, the first
    // that applies.
    std::optional<VoiceHistorySyncError> validate() const;
    // The key, trimmed, can travel in a header: no line break or other control character.
    bool hasHeaderSafeKey() const { return isHeaderSafe(apiKey.trimmed()); }
    static bool isHeaderSafe(const QString& value);
    // Endpoint and key trimmed of white space and newlines.
    VoiceHistorySyncConfiguration trimmed() const;

    bool operator==(const VoiceHistorySyncConfiguration&) const = default;
};
