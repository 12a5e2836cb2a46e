#include "Features/FileTranscription/FileTranscriptionCancellation.h"

#include "Features/FileTranscription/FileTranscriptionPhase.h"

QString FileTranscriptionCancellation::Cancelled::errorDescription() const
{
    return displayText(FileTranscriptionPhase::cancelled);
}

void FileTranscriptionCancellation::cancel()
{
    const std::lock_guard guard(lock);
    cancelled = true;
}

bool FileTranscriptionCancellation::isCancelled() const
{
    const std::lock_guard guard(lock);
    return cancelled;
}
