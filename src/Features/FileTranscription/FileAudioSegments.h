#pragma once

#include "Features/FileTranscription/FileTranscriptionCancellation.h"
#include "Features/FileTranscription/FileTranscriptionLimits.h"
#include "Features/FileTranscription/FrameRange.h"
#include "Features/FileTranscription/PreparedFileAudio.h"
#include "Platform/AnyError.h"
#include "Platform/Result.h"

#include <QByteArray>
#include <QList>

#include <optional>

// Cuts decoded audio into segments that each fit one recognition request, every cut but the last in
// a pause near the end of its segment, so that words are not split.
class FileAudioSegments {
public:
    FileAudioSegments() = delete;

    // Adjacent ranges covering 0 ..< frames; each but the last is longer than half the segment
    // length. Only the search span before each cut is read. Fails with the cancellation, a read
    // error, or configuration for limits that allow no audio per request.
    static Result<QList<FrameRange>, AnyError> plan(const PreparedFileAudio& audio, const FileTranscriptionLimits& limits,
                                                    const FileTranscriptionCancellation& cancellation);

    // The sample offset within pcm (16-bit little-endian) of the cut in its latest run of quiet
    // 20 ms windows, or nothing when it holds no such run.
    static std::optional<qint64> quietBoundary(const QByteArray& pcm);
};
