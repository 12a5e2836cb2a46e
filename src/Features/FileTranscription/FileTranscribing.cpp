#include "Features/FileTranscription/FileTranscribing.h"

bool FileTranscribing::isBusy(FileTranscriptionPhase phase)
{
    switch (phase) {
    case FileTranscriptionPhase::inspecting:
    case FileTranscriptionPhase::authorizing:
    case FileTranscriptionPhase::converting:
    case FileTranscriptionPhase::recognizing:
    case FileTranscriptionPhase::saving:
        return true;
    case FileTranscriptionPhase::idle:
    case FileTranscriptionPhase::ready:
    case FileTranscriptionPhase::review:
    case FileTranscriptionPhase::succeeded:
    case FileTranscriptionPhase::cancelled:
    case FileTranscriptionPhase::failed:
        break;
    }
    return false;
}
