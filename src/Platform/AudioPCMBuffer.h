#pragma once

#include "Platform/AudioFormat.h"

#include <QByteArray>

#include <optional>

// A buffer of uncompressed audio in one format, with room for a fixed number of frames of which
// the first frameLength hold audio.
class AudioPCMBuffer {
public:
    // Buffers larger than this are refused rather than allocated (ten minutes at 192 kHz).
    static constexpr int maximumFrameCapacity = 192000 * 600;

    // No value when the format is unusable or the capacity is not within 1...maximumFrameCapacity.
    static std::optional<AudioPCMBuffer> make(const AudioFormat& format, int frameCapacity);
    // A buffer holding exactly these interleaved bytes (a trailing partial frame is dropped).
    static std::optional<AudioPCMBuffer> fromBytes(const AudioFormat& format, const QByteArray& bytes);

    const AudioFormat& format() const { return bufferFormat; }
    int frameCapacity() const { return capacity; }
    int frameLength() const { return length; }
    // Clamped to 0...frameCapacity.
    void setFrameLength(int frames);

    // Interleaved samples; the whole capacity is addressable.
    char* data() { return storage.data(); }
    const char* data() const { return storage.constData(); }
    const float* floatSamples() const;
    const qint16* int16Samples() const;
    // The bytes of the frames that hold audio.
    QByteArray bytes() const { return storage.left(qsizetype(length) * bufferFormat.bytesPerFrame()); }
    int byteLength() const { return length * bufferFormat.bytesPerFrame(); }

private:
    AudioPCMBuffer(const AudioFormat& format, int frameCapacity);

    AudioFormat bufferFormat;
    int capacity = 0;
    int length = 0;
    QByteArray storage;
};
