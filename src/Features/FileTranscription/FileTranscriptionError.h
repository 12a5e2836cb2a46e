#pragma once

#include <QString>

// Why a file transcription cannot go on. Each case has a fixed message the interface shows.
class FileTranscriptionError {
public:
    enum class Code {
        singleFile,
        unsupported,
        unreadable,
        sourceTooLarge,
        invalidMedia,
        noAudio,
        decodedTooLarge,
        incomplete,
        permission,
        configuration,
        empty,
        history,
        storage,
    };

    constexpr FileTranscriptionError(Code code) : code(code) {}

    // Fixed English text, the interface key of the message.
    QString message() const;
    // The message in the interface language.
    QString errorDescription() const;

    bool operator==(const FileTranscriptionError&) const = default;

    Code code;
};
