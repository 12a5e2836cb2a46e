#pragma once

#include "Platform/AudioFormat.h"
#include "Platform/AudioPCMBuffer.h"

#include <memory>

// Converts a stream of audio from one format to another: sample rate, sample type and channel
// count (several channels are mixed down when the output has fewer). A resampler keeps history
// between calls, so the output of one call may lag its input; the end of the stream flushes it.
class AudioConverter {
public:
    virtual ~AudioConverter() = default;

    // No converter when either format is unusable or the conversion is not supported.
    static std::unique_ptr<AudioConverter> make(const AudioFormat& input, const AudioFormat& output);

    virtual const AudioFormat& inputFormat() const = 0;
    virtual const AudioFormat& outputFormat() const = 0;

    // Converts the frames of input (of the input format) into output (of the output format),
    // setting its frame length to what could be produced now; with no input the stream has ended
    // and what the converter still holds is flushed. Returns false on failure.
    virtual bool convert(const AudioPCMBuffer* input, AudioPCMBuffer& output) = 0;
};
