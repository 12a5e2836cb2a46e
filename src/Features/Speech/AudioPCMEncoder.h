#pragma once

#include "Platform/AnyError.h"
#include "Platform/AudioConverter.h"
#include "Platform/AudioPCMBuffer.h"
#include "Platform/Result.h"

#include <QByteArray>

#include <memory>

// Converts the buffers of one recording or one file, in any input format, to 16 kHz mono
// little-endian signed 16-bit PCM bytes, up to a frame limit. Not thread-safe: one queue uses an
// encoder at a time.
class AudioPCMEncoder {
public:
    // At the limit, rejectsOverflow false drops the excess audio; true fails with the service
    // error for audio over its limit (HTTP 413), so an over-long file reads as such.
    AudioPCMEncoder(qint64 frameLimit, bool rejectsOverflow);

    const qint64 frameLimit;
    const bool rejectsOverflow;
    const AudioFormat outputFormat = AudioFormat::speech();

    // Output frames produced so far; never above frameLimit.
    qint64 frames() const { return produced; }

    // The PCM bytes for one buffer. The format of the stream may not change.
    Result<QByteArray, AnyError> encode(const AudioPCMBuffer& buffer);
    // What the converter still holds at the end of the input.
    Result<QByteArray, AnyError> finish();

    // A WAV file of PCM bytes in the output format: the 44-byte header, then the bytes.
    static QByteArray wav(const QByteArray& pcm);

private:
    Result<QByteArray, AnyError> convert(const AudioPCMBuffer* input, int capacity);

    std::unique_ptr<AudioConverter> converter;
    qint64 produced = 0;
};
