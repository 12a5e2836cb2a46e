#include "Features/FileTranscription/FileTranscriptionService.h"

void FileTranscriptionService::shutdown()
{
    cancel();
    queue.drain();
}
