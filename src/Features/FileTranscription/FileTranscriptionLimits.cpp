#include "Features/FileTranscription/FileTranscriptionLimits.h"

#include "Features/Localization/L10n.h"

#include <cmath>

const QStringList FileTranscriptionLimits::extensions = {"mp3", "wav", "m4a", "flac", "mp4", "mov", "m4v"};

namespace {

constexpr qint64 mebibyte = 1'048'576;

int secondsOf(SpeechConfiguration::Provider provider)
{
    switch (provider) {
    case SpeechConfiguration::Provider::apple:
    case SpeechConfiguration::Provider::appleOnDevice:
        return 50;
    case SpeechConfiguration::Provider::qwen:
    case SpeechConfiguration::Provider::deepseek:
        return 110;
    case SpeechConfiguration::Provider::groq:
    case SpeechConfiguration::Provider::openAI:
        break;
    }
    return 540;
}

} // namespace

FileTranscriptionLimits::FileTranscriptionLimits(SpeechConfiguration::Provider provider)
    : seconds(secondsOf(provider)),
      bytes(provider == SpeechConfiguration::Provider::deepseek ? 8 * mebibyte : 20 * mebibyte)
{
}

QString FileTranscriptionLimits::description() const
{
    return L10n::string(L10n::key("Long files are split automatically. Source file: up to 500 MiB; temporary audio: up to 2 GiB."))
        + QLatin1Char('\n')
        + L10n::format(L10n::key("Each request: up to %ld seconds / %ld MiB. All segments are transcribed in order."),
                       qint64(seconds), qint64(bytes / mebibyte));
}

std::optional<FileTranscriptionError> FileTranscriptionLimits::validate(double duration, std::optional<qint64> bytes)
{
    if (!std::isfinite(duration) || duration <= 0)
        return FileTranscriptionError::Code::invalidMedia;
    if (duration * bytesPerSecond > double(maximumDecodedBytes))
        return FileTranscriptionError::Code::decodedTooLarge;
    if (bytes && *bytes > maximumDecodedBytes)
        return FileTranscriptionError::Code::decodedTooLarge;
    return std::nullopt;
}
