#pragma once

#include "Platform/AudioFormat.h"
#include "Platform/AudioPCMBuffer.h"

#include <QFile>

#include <memory>

// An uncompressed WAV file (16-bit integer or 32-bit float samples) read in blocks of frames.
class AudioFile {
public:
    // No file when it cannot be opened or is not a WAV file this reader understands.
    static std::unique_ptr<AudioFile> open(const QString& path);

    // The format read blocks come in.
    const AudioFormat& processingFormat() const { return format; }
    // Frames in the file and the next frame to be read.
    qint64 length() const { return frames; }
    qint64 framePosition() const { return position; }

    // Reads the next frames, up to the buffer's capacity, into the buffer (of the processing
    // format). False when the file cannot be read; a buffer of length 0 at the end.
    bool read(AudioPCMBuffer& buffer);

private:
    AudioFile() = default;

    QFile file;
    AudioFormat format;
    qint64 dataOffset = 0;
    qint64 frames = 0;
    qint64 position = 0;
};
