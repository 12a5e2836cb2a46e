#pragma once

#include <QString>

#include <optional>

// Where the transcription of one media file stands.
enum class FileTranscriptionPhase {
    idle,
    inspecting,
    ready,
    authorizing,
    converting,
    recognizing,
    saving,
    review,
    succeeded,
    cancelled,
    failed,
};

// The phase's raw value: the English interface key of its display text.
QString rawValue(FileTranscriptionPhase phase);
// The phase of exactly one of the eleven raw values.
std::optional<FileTranscriptionPhase> fileTranscriptionPhase(const QString& rawValue);
// The display text in the interface language.
QString displayText(FileTranscriptionPhase phase);
