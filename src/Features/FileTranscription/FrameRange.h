#pragma once

#include <QtGlobal>

// A half-open range of frame numbers of 16 kHz mono audio.
struct FrameRange {
    qint64 lowerBound = 0;
    qint64 upperBound = 0;

    qint64 count() const { return upperBound - lowerBound; }
    bool operator==(const FrameRange&) const = default;
};
