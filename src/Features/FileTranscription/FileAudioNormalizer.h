#pragma once

#include "Features/FileTranscription/FileTranscriptionError.h"
#include "Platform/AudioPCMBuffer.h"
#include "Platform/Result.h"

// Mixes decoded audio down to one channel before it is converted for recognition.
class FileAudioNormalizer {
public:
    FileAudioNormalizer() = delete;

    // A one-channel buffer of the same rate and length, each frame the mean of its channels; a
    // one-channel buffer comes back as it is (sharing its samples). invalidMedia for samples that
    // are not 32-bit float or not finite.
    static Result<AudioPCMBuffer, FileTranscriptionError> mono(const AudioPCMBuffer& buffer);
};
