#pragma once

#include <QUrl>

// What inspection found in the chosen media file.
struct FileMediaInfo {
    QUrl url;
    // Seconds; finite and above zero once inspected.
    double duration = 0;
    // Bytes of the source file.
    qint64 size = 0;
    // Audio tracks in the file, undecodable ones included.
    int audioTracks = 0;
    // Ordinal of the transcribed track among the file's audio tracks; -1 when the file is read as
    // a plain audio file.
    int trackIndex = -1;

    bool operator==(const FileMediaInfo&) const = default;
};
