#pragma once

#include "Platform/AudioPCMBuffer.h"
#include "Platform/Result.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Reads the audio of a local media file: MP3, WAV, FLAC and the MPEG-4/QuickTime family
// (M4A, MP4, MOV, M4V), whatever the file's name claims. Only the local file itself is opened;
// nothing the file refers to is followed. Not thread-safe: one thread uses a reader at a time.
class MediaReader {
public:
    enum class Error {
        // The file cannot be opened or is not one of the accepted containers.
        unreadable,
        // The container is damaged or its audio cannot be decoded.
        invalid,
        // No such audio track, or it cannot be decoded.
        noTrack,
    };

    struct AudioTrack {
        // A decoder exists for the track's codec and accepts its parameters.
        bool decodable = false;
        // Seconds of audio, counted from the packets when the container only estimates it; 0 when
        // unknown.
        double duration = 0;
    };

    struct Description {
        // Every audio track in the container's order, undecodable ones included.
        QList<AudioTrack> audioTracks;
        // The container holds a video track.
        bool hasVideo = false;
    };

    static Result<Description, Error> describe(const QString& path);
    // A reader of one audio track, by its ordinal among the file's audio tracks; a negative track
    // reads the first decodable one, as a plain audio file is read.
    static Result<std::unique_ptr<MediaReader>, Error> open(const QString& path, int track);

    virtual ~MediaReader() = default;

    // The next decoded block as interleaved 32-bit float samples in the track's own rate and
    // channels; no block at the end of the track.
    virtual Result<std::optional<AudioPCMBuffer>, Error> read() = 0;
};
