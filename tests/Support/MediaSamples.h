#pragma once

#include <QString>
#include <QStringList>

// Media files for file-transcription tests and benchmarks, made with the ffmpeg and sox programs.
namespace MediaSamples {

// Runs ffmpeg quietly, overwriting its output; false when it fails.
bool ffmpeg(const QStringList& arguments);
// Runs sox; false when it fails.
bool sox(const QStringList& arguments);
// Makes one track (by its position among all tracks) of a QuickTime/MPEG-4 file undecodable: its
// sample description names an unknown codec.
bool breakTrack(const QString& path, int track);
// Writes a sparse file of exactly size bytes.
bool sparseFile(const QString& path, qint64 size);

} // namespace MediaSamples
