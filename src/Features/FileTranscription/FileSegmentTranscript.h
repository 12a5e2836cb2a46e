#pragma once

#include "Features/Speech/ASRTranscriptSegment.h"

#include <QList>
#include <QString>

// What a recogniser delivers for one segment: the service's final text and, when the service gives
// them, its timed passages in seconds from the start of the segment.
struct FileSegmentTranscript {
    QString text;
    QList<ASRTranscriptSegment> segments;

    bool operator==(const FileSegmentTranscript&) const = default;
};
