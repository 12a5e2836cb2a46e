#pragma once

#include "Features/FileTranscription/FileTranscribing.h"
#include "Platform/SerialQueue.h"

// Transcription of media files into the voice history. This service has its queue but cannot read
// media yet: it stays idle, so there is never anything to cancel or to re-derive.
class FileTranscriptionService final : public FileTranscribing
{
public:
    FileTranscriptionPhase phase() const override { return FileTranscriptionPhase::idle; }
    void cancel() override { }
    void shutdown() override;
    void refreshConfiguration() override { }

private:
    SerialQueue queue { QStringLiteral("Tolvane.file-asr") };
};
