#include "Features/FileTranscription/FileTranscriptionError.h"

#include "Features/Localization/L10n.h"

QString FileTranscriptionError::message() const
{
    switch (code) {
    case Code::singleFile:
        return L10n::key("Choose one local file at a time.");
    case Code::unsupported:
        return L10n::key("Supported formats: MP3, WAV, M4A, FLAC, MP4, MOV, M4V.");
    case Code::unreadable:
        return L10n::key("The file cannot be read. Check its location and permissions.");
    case Code::sourceTooLarge:
        return L10n::key("The source file exceeds 500 MiB. Choose a smaller file.");
    case Code::invalidMedia:
        return L10n::key("The file is damaged, encrypted, or uses an unsupported codec.");
    case Code::noAudio:
        return L10n::key("The video has no decodable audio track.");
    case Code::decodedTooLarge:
        return L10n::key(
            "Decoded audio exceeds the 2 GiB temporary storage limit. Choose a smaller file; no audio was truncated.");
    case Code::incomplete:
        return L10n::key("The complete audio could not be decoded. No partial audio was submitted.");
    case Code::permission:
        return L10n::key(
            "Allow Speech Recognition in system settings to use System Speech. Microphone access is not required for files.");
    case Code::configuration:
        return L10n::key("The saved recognition configuration is unavailable. Check your app preferences.");
    case Code::empty:
        return L10n::key("No speech was recognized. No history record was created.");
    case Code::history:
        return L10n::key(
            "Transcription succeeded, but history could not be saved. Copy the result or retry saving.");
    case Code::storage:
        break;
    }
    return L10n::key("Not enough space to prepare audio. Free disk space and try again.");
}

QString FileTranscriptionError::errorDescription() const
{
    return L10n::string(message());
}
