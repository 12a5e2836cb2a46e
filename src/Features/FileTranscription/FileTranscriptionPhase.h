#pragma once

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
