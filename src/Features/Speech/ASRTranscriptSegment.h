#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One timed segment of a detailed transcription, in seconds from the start of the uploaded audio.
struct ASRTranscriptSegment {
    QUuid id;
    double start = 0;
    double end = 0;
    // Trimmed, never empty after parsing.
    QString text;
    // The service was unsure, or the segment holds suspiciously little text for its length.
    bool needsReview = false;

    // One element of a service's "segments" list, or nothing when its times or text are unusable.
    static std::optional<ASRTranscriptSegment> parse(const QJsonObject& object);

    bool operator==(const ASRTranscriptSegment&) const = default;
};
