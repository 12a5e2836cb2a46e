#pragma once

#include "Features/History/VoiceHistoryRecord.h"

#include <QString>

#include <optional>

// What the usage statistics need of one history record: its time, duration, origin and the counts
// of its text, taken once so the statistics never scan the text again.
struct VoiceHistoryUsageRecord {
    VoiceHistoryUsageRecord(QString recordedAt, std::optional<qint64> durationMs, const QString& text,
        std::optional<VoiceHistoryRecordKind> sourceKind, const std::optional<QString>& sourceAppBundleID,
        const std::optional<QString>& sourceAppName);

    QString recordedAt;
    std::optional<qint64> durationMs;
    bool isVoiceInput = false;
    std::optional<QString> sourceAppBundleID;
    std::optional<QString> sourceAppName;
    // User-perceived characters (grapheme clusters), white space and punctuation included.
    qint64 characterCount = 0;
    qint64 cjkCharacterCount = 0;
    // Runs of letters, marks and digits outside CJK text; anything else ends a word.
    qint64 wordCount = 0;
};
