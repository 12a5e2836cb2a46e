#pragma once

#include "Features/FileTranscription/FileTranscriptionError.h"
#include "Features/FileTranscription/FrameRange.h"
#include "Platform/Result.h"

#include <QByteArray>
#include <QUrl>

// The decoded audio of one job: "audio.pcm" in the job's private temporary folder, raw 16 kHz mono
// signed 16-bit little-endian samples without a header (frame n at byte 2n).
struct PreparedFileAudio {
    QUrl url;
    qint64 frames = 0;

    // The bytes of the frames in range, 2 a frame, through a handle of its own (so any thread may
    // read while nobody removes the audio). incomplete for a range outside the audio, a short read or
    // audio that can no longer be opened.
    Result<QByteArray, FileTranscriptionError> read(const FrameRange& range) const;
    // Deletes the job folder with everything in it; never fails.
    void remove() const;

    bool operator==(const PreparedFileAudio&) const = default;
};
