#pragma once

#include "Features/FileTranscription/FileTranscriptionError.h"
#include "Features/Speech/SpeechConfiguration.h"

#include <QStringList>

#include <optional>

// How much audio one recognition request of a kind of speech service may carry, and the size
// rules every file must meet.
struct FileTranscriptionLimits {
    // The accepted file-name extensions, lower case, in the order the file chooser offers them.
    static const QStringList extensions;
    // 2 GiB of decoded 16 kHz mono 16-bit audio.
    static constexpr qint64 maximumDecodedBytes = 2'147'483'648;
    static constexpr int bytesPerSecond = 32'000;

    explicit FileTranscriptionLimits(SpeechConfiguration::Provider provider);
    FileTranscriptionLimits(int seconds, qint64 bytes) : seconds(seconds), bytes(bytes) {}

    // The two-line limits text of the Transcribe File pane, in the interface language.
    QString description() const;

    // A file's length in seconds and, when known, its decoded size: invalidMedia for a length that
    // is not finite and above zero, decodedTooLarge past 2 GiB.
    static std::optional<FileTranscriptionError> validate(double duration, std::optional<qint64> bytes = std::nullopt);

    bool operator==(const FileTranscriptionLimits&) const = default;

    // The longest audio of one request, in seconds.
    int seconds;
    // The largest upload of one request, the 44-byte WAV header included.
    qint64 bytes;
};
