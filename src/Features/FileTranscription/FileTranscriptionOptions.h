#pragma once

#include "Features/Speech/SpeechConfiguration.h"

#include <QString>

#include <optional>

class SpeechConfigurationStore;
class UserDefaults;

// The user's choices for file transcription.
struct FileTranscriptionOptions {
    static inline const QString profileKey = QStringLiteral("fileTranscription.profile");
    static inline const QString accurateGroqKey = QStringLiteral("fileTranscription.accurateGroq");
    // No longer read: the speech service's own language settings apply.
    static inline const QString languageKey = QStringLiteral("fileTranscription.language");
    // The larger model used for Groq when accurateGroq is on.
    static inline const QString accurateGroqModel = QStringLiteral("whisper-large-v3");

    // Removes the retired language entry on the way.
    static FileTranscriptionOptions load(UserDefaults& defaults);
    void save(UserDefaults& defaults) const;

    // The speech service a file uses: the saved service of profileID (none when it no longer
    // exists), else the selected one; Groq gets the larger model with accurateGroq; language hints
    // are always dropped.
    std::optional<SpeechConfiguration> configuration(const SpeechConfigurationStore& store) const;

    bool operator==(const FileTranscriptionOptions&) const = default;

    // Absent: the selected speech service.
    std::optional<QString> profileID;
    bool accurateGroq = false;
};
