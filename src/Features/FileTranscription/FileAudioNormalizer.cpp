#include "Features/FileTranscription/FileAudioNormalizer.h"

#include <cmath>

Result<AudioPCMBuffer, FileTranscriptionError> FileAudioNormalizer::mono(const AudioPCMBuffer& buffer)
{
    const float* samples = buffer.floatSamples();
    if (!samples)
        return FileTranscriptionError(FileTranscriptionError::Code::invalidMedia);
    const int channels = buffer.format().channelCount;
    const int frames = buffer.frameLength();
    if (channels < 2) {
        // One channel needs no mixing, but a NaN or infinity would still reach the converter.
        for (int i = 0; i < frames; ++i) {
            if (!std::isfinite(samples[i]))
                return FileTranscriptionError(FileTranscriptionError::Code::invalidMedia);
        }
        return buffer;
    }
    AudioFormat format = buffer.format();
    format.channelCount = 1;
    auto output = AudioPCMBuffer::make(format, std::max(frames, 1));
    if (!output)
        return FileTranscriptionError(FileTranscriptionError::Code::invalidMedia);
    output->setFrameLength(frames);
    auto* out = reinterpret_cast<float*>(output->data());
    const float count = float(channels);
    for (int i = 0; i < frames; ++i) {
        const float* frame = samples + qsizetype(i) * channels;
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            if (!std::isfinite(frame[c]))
                return FileTranscriptionError(FileTranscriptionError::Code::invalidMedia);
            sum += frame[c] / count;
        }
        out[i] = sum;
    }
    return std::move(*output);
}
