#include "Features/FileTranscription/FileTranscriptionPhase.h"

#include "Features/Localization/L10n.h"

#include <array>
#include <utility>

namespace {

const std::array<std::pair<FileTranscriptionPhase, QString>, 11>& phases()
{
    static const std::array<std::pair<FileTranscriptionPhase, QString>, 11> table = {{
        {FileTranscriptionPhase::idle, L10n::key("Choose an audio or video file to begin.")},
        {FileTranscriptionPhase::inspecting, L10n::key("Checking file…")},
        {FileTranscriptionPhase::ready, L10n::key("Ready to transcribe")},
        {FileTranscriptionPhase::authorizing, L10n::key("Waiting for speech recognition permission…")},
        {FileTranscriptionPhase::converting, L10n::key("Preparing audio…")},
        {FileTranscriptionPhase::recognizing, L10n::key("Transcribing…")},
        {FileTranscriptionPhase::saving, L10n::key("Saving to history…")},
        {FileTranscriptionPhase::review, L10n::key("Review uncertain passages before saving")},
        {FileTranscriptionPhase::succeeded, L10n::key("Transcription complete · Saved to history")},
        {FileTranscriptionPhase::cancelled, L10n::key("Transcription cancelled")},
        {FileTranscriptionPhase::failed, L10n::key("Transcription failed")},
    }};
    return table;
}

} // namespace

QString rawValue(FileTranscriptionPhase phase)
{
    return phases()[size_t(phase)].second;
}

std::optional<FileTranscriptionPhase> fileTranscriptionPhase(const QString& rawValue)
{
    for (const auto& [phase, text] : phases()) {
        if (text == rawValue)
            return phase;
    }
    return std::nullopt;
}

QString displayText(FileTranscriptionPhase phase)
{
    return L10n::string(rawValue(phase));
}
