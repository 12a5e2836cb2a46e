#pragma once

#include <QString>

#include <optional>

// Where the dictation session records each text it delivers. The voice history store is the one
// implementation; tests hand the session a recorder of their own.
class VoiceHistoryRecording {
public:
    virtual ~VoiceHistoryRecording() = default;

    // Trims whitespace and newlines and ignores a text that is then empty; otherwise the record is
    // stored by the time the call returns. Reports no failure to the caller. Called on the main thread.
    virtual void record(const QString& text, const std::optional<QString>& language, double duration,
                        const std::optional<QString>& sourceAppBundleID,
                        const std::optional<QString>& sourceAppName) = 0;
};
