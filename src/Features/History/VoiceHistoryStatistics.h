#pragma once

#include "Features/History/VoiceHistoryUsageRecord.h"

#include <QCalendar>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// The dictation figures of one calendar year and of the last seven days, reduced from the
// history's usage records. A pure computation: the caller picks the thread.
struct VoiceHistoryStatistics {
    // Assumed typing speeds that dictation is compared against.
    struct TypingBaseline {
        int cjkCharactersPerMinute = 40;
        int wordsPerMinute = 40;
        bool operator==(const TypingBaseline&) const = default;
    };

    struct Day {
        // The start of the day, in the time zone the figures were computed in.
        QDateTime date;
        int recordCount = 0;
        qint64 characterCount = 0;
        qint64 durationMs = 0;
        qint64 estimatedTimeSavedMs = 0;
        qint64 estimatedTypingMs = 0;
        qint64 comparedDurationMs = 0;
        bool operator==(const Day&) const = default;
    };

    struct RecentActivity {
        QDateTime startDate;
        QDateTime endDate;
        int activeDays = 0;
        int streakDays = 0;
        std::optional<double> averageCharacters;
        bool operator==(const RecentActivity&) const = default;
    };

    struct ApplicationUsage {
        QString name;
        qint64 characterCount = 0;
        bool operator==(const ApplicationUsage&) const = default;
    };

    int year = 0;
    int recordCount = 0;
    qint64 characterCount = 0;
    int activeDays = 0;
    qint64 estimatedTypingMs = 0;
    qint64 voiceDurationMs = 0;
    qint64 estimatedTimeSavedMs = 0;
    std::optional<double> speedMultiplier;
    QList<Day> days;
    std::optional<int> oldestYear;
    RecentActivity recentActivity;
    QList<ApplicationUsage> applications;
    qint64 knownSourceCharacterCount = 0;

    bool operator==(const VoiceHistoryStatistics&) const = default;

    // Days begin at midnight of the time zone and years are counted in the calendar, so an input
    // near midnight belongs to the user's day, not to the offset it was stored with. Records dated
    // after today, file transcriptions and records whose time cannot be read count nowhere.
    static VoiceHistoryStatistics calculate(const QList<VoiceHistoryUsageRecord>& records, int year,
        TypingBaseline baseline, const QDateTime& now, const QCalendar& calendar, const QTimeZone& timeZone);

    // Strict ISO 8601 internet date-time ("2025-03-01T10:00:00.250Z", "2025-03-01T12:00:00+02:00"),
    // with or without fractional seconds. Anything else gives none.
    static std::optional<QDateTime> parseRecordedAt(QStringView text);
};
