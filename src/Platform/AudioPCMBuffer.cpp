#include "Platform/AudioPCMBuffer.h"

#include <algorithm>

AudioPCMBuffer::AudioPCMBuffer(const AudioFormat& format, int frameCapacity)
    : bufferFormat(format), capacity(frameCapacity),
      storage(qsizetype(frameCapacity) * format.bytesPerFrame(), Qt::Uninitialized)
{
}

std::optional<AudioPCMBuffer> AudioPCMBuffer::make(const AudioFormat& format, int frameCapacity)
{
    if (!format.isUsable() || format.channelCount > 64 || frameCapacity < 1 || frameCapacity > maximumFrameCapacity)
        return std::nullopt;
    return AudioPCMBuffer(format, frameCapacity);
}

std::optional<AudioPCMBuffer> AudioPCMBuffer::fromBytes(const AudioFormat& format, const QByteArray& bytes)
{
    if (!format.isUsable())
        return std::nullopt;
    const int frames = int(std::min<qsizetype>(bytes.size() / format.bytesPerFrame(), maximumFrameCapacity));
    auto buffer = make(format, std::max(frames, 1));
    if (!buffer)
        return std::nullopt;
    std::copy_n(bytes.constData(), qsizetype(frames) * format.bytesPerFrame(), buffer->data());
    buffer->setFrameLength(frames);
    return buffer;
}

void AudioPCMBuffer::setFrameLength(int frames)
{
    length = std::clamp(frames, 0, capacity);
}

const float* AudioPCMBuffer::floatSamples() const
{
    if (bufferFormat.sampleFormat != AudioFormat::SampleFormat::float32)
        return nullptr;
    return reinterpret_cast<const float*>(storage.constData());
}

const qint16* AudioPCMBuffer::int16Samples() const
{
    if (bufferFormat.sampleFormat != AudioFormat::SampleFormat::int16)
        return nullptr;
    return reinterpret_cast<const qint16*>(storage.constData());
}
