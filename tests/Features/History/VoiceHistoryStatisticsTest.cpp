#include "Features/History/VoiceHistoryStatistics.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using Statistics = VoiceHistoryStatistics;
using Kind = VoiceHistoryRecordKind;

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();

// The tests' "now": Sunday 15 June 2025, noon UTC.
const QDateTime now(QDate(2025, 6, 15), QTime(12, 0), QTimeZone::utc());

struct Input {
    Input(QString at, QString text = QStringLiteral("Hello world"), std::optional<qint64> durationMs = 1000,
        std::optional<QString> bundleID = std::nullopt, std::optional<QString> name = std::nullopt,
        std::optional<Kind> kind = Kind::voiceInput)
        : at(std::move(at))
        , text(std::move(text))
        , durationMs(durationMs)
        , bundleID(std::move(bundleID))
        , name(std::move(name))
        , kind(kind)
    {
    }

    QString at;
    QString text;
    std::optional<qint64> durationMs;
    std::optional<QString> bundleID;
    std::optional<QString> name;
    std::optional<Kind> kind;
};

QList<VoiceHistoryUsageRecord> usage(const QList<Input>& inputs)
{
    QList<VoiceHistoryUsageRecord> records;
    for (const Input& input : inputs)
        records.append(VoiceHistoryUsageRecord(
            input.at, input.durationMs, input.text, input.kind, input.bundleID, input.name));
    return records;
}

Statistics calculate(const QList<Input>& inputs, int year = 2025, Statistics::TypingBaseline baseline = {40, 40},
    const QTimeZone& zone = QTimeZone::utc())
{
    return Statistics::calculate(usage(inputs), year, baseline, now, QCalendar(), zone);
}

QString day(int month, int dayOfMonth, const char* time = "10:00:00.000Z")
{
    return QStringLiteral("2025-%1-%2T%3")
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(dayOfMonth, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(time));
}

} // namespace

// "Hello world" is 11 characters and 2 words: 3000 ms of typing at 40 words a minute.
// "你好世界" is 4 CJK characters: 6000 ms. "你好 world": 2 CJK characters and 1 word: 4500 ms.
TEST(VoiceHistoryStatistics, YearTotalsAndTypingComparison)
{
    const struct {
        const char* name;
        QList<Input> inputs;
        int records;
        qint64 characters;
        int activeDays;
        qint64 typing, voice, saved;
        std::optional<double> multiplier;
    } cases[] = {
        { "no records", {}, 0, 0, 0, 0, 0, 0, std::nullopt },
        { "latin words", { { day(3, 1), "Hello world", 1000 } }, 1, 11, 1, 3000, 1000, 2000, 3.0 },
        { "cjk slower than typing", { { day(3, 1), "你好世界", 8000 } }, 1, 4, 1, 6000, 8000, -2000, 0.75 },
        { "mixed text", { { day(3, 1), "你好 world", 1500 } }, 1, 8, 1, 4500, 1500, 3000, 3.0 },
        { "two days, two inputs on one",
            { { day(3, 1), "Hello world", 1000 }, { day(3, 1, "23:59:59Z"), "Hello world", 2000 },
                { day(4, 2), "你好世界", 2000 } },
            3, 26, 2, 12000, 5000, 7000, 2.4 },
        { "punctuation only is counted but not compared", { { day(3, 1), "。！", 1000 } }, 1, 2, 1, 0, 0, 0,
            std::nullopt },
        { "no duration, zero and negative durations are not compared",
            { { day(3, 1), "Hello world", std::nullopt }, { day(3, 1), "Hello world", 0 },
                { day(3, 1), "Hello world", -500 } },
            3, 33, 1, 0, 0, 0, std::nullopt },
        { "file transcriptions count nowhere",
            { { day(3, 1), "Hello world", 1000, "org.example.editor", "Editor", Kind::fileTranscription } }, 0, 0, 0,
            0, 0, 0, std::nullopt },
        { "earlier record without a kind or source is not a voice input",
            { { day(3, 1), "Hello world", 1000, std::nullopt, std::nullopt, std::nullopt } }, 0, 0, 0, 0, 0, 0,
            std::nullopt },
        { "time without fractional seconds counts, an unreadable one does not",
            { { "2025-03-01T10:00:00Z" }, { "2025-03-01 10:00:00Z" }, { "yesterday" } }, 1, 11, 1, 3000, 1000, 2000,
            3.0 },
        { "future and other years are left out",
            { { day(6, 16, "00:00:00.000Z") }, { "2024-12-31T23:59:59.999Z" }, { day(6, 15, "23:59:59.999Z") } }, 1,
            11, 1, 3000, 1000, 2000, 3.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Statistics statistics = calculate(c.inputs);
        EXPECT_EQ(statistics.year, 2025);
        EXPECT_EQ(statistics.recordCount, c.records);
        EXPECT_EQ(statistics.characterCount, c.characters);
        EXPECT_EQ(statistics.activeDays, c.activeDays);
        EXPECT_EQ(statistics.estimatedTypingMs, c.typing);
        EXPECT_EQ(statistics.voiceDurationMs, c.voice);
        EXPECT_EQ(statistics.estimatedTimeSavedMs, c.saved);
        EXPECT_EQ(statistics.speedMultiplier, c.multiplier);
        EXPECT_EQ(statistics.days.size(), 365);
    }
}

TEST(VoiceHistoryStatistics, DaysCoverTheWholeYearWithTheirBuckets)
{
    const Statistics statistics = calculate({ { day(3, 1), "Hello world", 1000 }, { day(3, 1), "。", 700 },
        { day(3, 1), "Hello world", -5 }, { day(1, 1, "00:00:00Z"), "你好世界", 8000 } });
    ASSERT_EQ(statistics.days.size(), 365);
    EXPECT_EQ(statistics.days.first().date, QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(statistics.days.last().date, QDateTime(QDate(2025, 12, 31), QTime(0, 0), QTimeZone::utc()));
    for (qsizetype i = 1; i < statistics.days.size(); ++i)
        ASSERT_EQ(statistics.days[i - 1].date.daysTo(statistics.days[i].date), 1) << i;

    const QDateTime march1(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc());
    const Statistics::Day expectedMarch1{ march1, 3, 23, 1700, 2000, 3000, 1000 };
    EXPECT_EQ(statistics.days[59], expectedMarch1);
    const Statistics::Day expectedJanuary1{ statistics.days[0].date, 1, 4, 8000, -2000, 6000, 8000 };
    EXPECT_EQ(statistics.days[0], expectedJanuary1);
    EXPECT_EQ(statistics.days[60], Statistics::Day{ march1.addDays(1) });

    EXPECT_EQ(calculate({}, 2024).days.size(), 366);
    const Statistics empty = calculate({}, 2023);
    EXPECT_EQ(empty.days.size(), 365);
    EXPECT_FALSE(empty.oldestYear);
    EXPECT_FALSE(empty.recentActivity.averageCharacters);
    EXPECT_EQ(empty.recentActivity.streakDays, 0);
    EXPECT_TRUE(empty.applications.isEmpty());
}

TEST(VoiceHistoryStatistics, OldestYearIgnoresFutureRecordsAndFileTranscriptions)
{
    const struct {
        const char* name;
        QList<Input> inputs;
        std::optional<int> oldestYear;
    } cases[] = {
        { "none", {}, std::nullopt },
        { "this year only", { { day(2, 1) } }, 2025 },
        { "two years ago", { { day(2, 1) }, { "2023-07-01T10:00:00Z" } }, 2023 },
        { "a future record", { { day(2, 1) }, { "2030-01-01T00:00:00Z" } }, 2025 },
        { "a file transcription",
            { { day(2, 1) },
                { "2020-01-01T00:00:00Z", "x", 1, std::nullopt, std::nullopt, Kind::fileTranscription } },
            2025 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calculate(c.inputs, 2024).oldestYear, c.oldestYear);
    }
}

// Today is 15 June; the window runs from 9 June.
TEST(VoiceHistoryStatistics, RecentActivityAndStreak)
{
    const auto on = [](int dayOfMonth, const char* text = "Hello world") { return Input{ day(6, dayOfMonth), text }; };
    const struct {
        const char* name;
        QList<Input> inputs;
        int activeDays;
        int streak;
        std::optional<double> average;
    } cases[] = {
        { "nothing", {}, 0, 0, std::nullopt },
        { "today and the three days before", { on(15), on(14), on(13), on(12) }, 4, 4, 11.0 },
        { "only the three days before today", { on(14), on(13), on(12) }, 3, 3, 11.0 },
        { "only two and three days ago", { on(13), on(12) }, 2, 0, 11.0 },
        { "a gap breaks the streak", { on(15), on(14), on(12), on(11) }, 4, 2, 11.0 },
        { "the streak runs past the window",
            { on(15), on(14), on(13), on(12), on(11), on(10), on(9), on(8), on(7) }, 7, 9, 11.0 },
        { "window edges, average over inputs", { on(9, "ab"), on(9, "abcd"), on(8, "long text outside") }, 1, 0,
            3.0 },
        { "last year's inputs still count this week", { { "2025-06-14T08:00:00Z" }, { "2024-06-14T08:00:00Z" } }, 1,
            1, 11.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int year : { 2025, 2023 }) {
            const Statistics::RecentActivity recent = calculate(c.inputs, year).recentActivity;
            EXPECT_EQ(recent.startDate, QDateTime(QDate(2025, 6, 9), QTime(0, 0), QTimeZone::utc()));
            EXPECT_EQ(recent.endDate, QDateTime(QDate(2025, 6, 15), QTime(0, 0), QTimeZone::utc()));
            EXPECT_EQ(recent.activeDays, c.activeDays);
            EXPECT_EQ(recent.streakDays, c.streak);
            EXPECT_EQ(recent.averageCharacters, c.average);
        }
    }
}

TEST(VoiceHistoryStatistics, ApplicationsAreNamedByTheirLatestInputAndSortedByCharacters)
{
    const auto app = [](const char* at, const char* text, std::optional<QString> bundleID,
                         std::optional<QString> name) { return Input{ at, text, 1000, bundleID, name }; };
    const struct {
        const char* name;
        QList<Input> inputs;
        QList<Statistics::ApplicationUsage> applications;
        qint64 known;
    } cases[] = {
        { "the later name wins",
            { app("2025-03-02T10:00:00Z", "abc", "org.example.editor", "New Editor"),
                app("2025-03-01T10:00:00Z", "abcd", "org.example.editor", "Editor") },
            { { "New Editor", 7 } }, 7 },
        { "a latest input without a name is named by its bundle identifier",
            { app("2025-03-01T10:00:00Z", "abc", "org.example.editor", "Editor"),
                app("2025-03-02T10:00:00Z", "abc", "org.example.editor", std::nullopt) },
            { { "org.example.editor", 6 } }, 6 },
        { "on an equal date the first name stays",
            { app("2025-03-01T10:00:00Z", "a", "org.example.editor", "First"),
                app("2025-03-01T10:00:00.000Z", "b", "org.example.editor", "Second") },
            { { "First", 2 } }, 2 },
        { "descending characters, then names in code-point order; inputs without a source are unknown",
            { app("2025-03-01T10:00:00Z", "abc", "b.id", "Beta"), app("2025-03-01T10:00:00Z", "abc", "a.id", "alpha"),
                app("2025-03-01T10:00:00Z", "abc", "c.id", "Alpha"),
                app("2025-03-01T10:00:00Z", "abc", "d.id", "\U0001F600 Emoji"),
                app("2025-03-01T10:00:00Z", "abc", "e.id", "\uFB01 Ligature"),
                app("2025-03-01T10:00:00Z", "abcdefgh", std::nullopt, "Terminal"),
                app("2025-03-01T10:00:00Z", "abcdefghij", std::nullopt, std::nullopt) },
            { { "Terminal", 8 }, { "Alpha", 3 }, { "Beta", 3 }, { "alpha", 3 }, { "\uFB01 Ligature", 3 },
                { "\U0001F600 Emoji", 3 } },
            23 },
        { "two bundle identifiers with one name stay apart",
            { app("2025-03-01T10:00:00Z", "ab", "one.id", "Notes"), app("2025-03-01T10:00:00Z", "ab", "two.id", "Notes"),
                app("2025-03-01T10:00:00Z", "ab", std::nullopt, "Notes") },
            { { "Notes", 2 }, { "Notes", 2 }, { "Notes", 2 } }, 6 },
        { "other years do not count",
            { app("2024-03-01T10:00:00Z", "abcdef", "org.example.editor", "Editor"),
                app("2025-03-01T10:00:00Z", "ab", "org.example.mail", "Mail") },
            { { "Mail", 2 } }, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Statistics statistics = calculate(c.inputs);
        EXPECT_EQ(statistics.applications, c.applications);
        EXPECT_EQ(statistics.knownSourceCharacterCount, c.known);
    }
}

// 23:30 UTC on 31 December is already 1 January in Tokyo and still 31 December in New York;
// 02:00 UTC on 1 January is still 31 December in New York.
TEST(VoiceHistoryStatistics, DaysAndYearsFollowTheCalendarsTimeZone)
{
    const QList<Input> inputs = { { "2024-12-31T23:30:00Z" }, { "2025-01-01T02:00:00+00:00" } };
    const struct {
        const char* zone;
        int records2025;
        int records2024;
    } cases[] = {
        { "UTC", 1, 1 },
        { "Asia/Tokyo", 2, 0 },
        { "America/New_York", 0, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid());
        const Statistics statistics = calculate(inputs, 2025, { 40, 40 }, zone);
        EXPECT_EQ(statistics.recordCount, c.records2025);
        EXPECT_EQ(calculate(inputs, 2024, { 40, 40 }, zone).recordCount, c.records2024);
        EXPECT_EQ(statistics.days.first().date, QDate(2025, 1, 1).startOfDay(zone));
        EXPECT_EQ(statistics.days.first().recordCount, c.records2025);
    }
}

TEST(VoiceHistoryStatistics, MillisecondSumsSaturate)
{
    const QList<Input> huge
        = { { day(3, 1), "Hello world", int64Max - 10 }, { day(3, 1), "Hello world", int64Max - 10 } };
    const Statistics statistics = calculate(huge);
    EXPECT_EQ(statistics.voiceDurationMs, int64Max);
    EXPECT_EQ(statistics.days[59].durationMs, int64Max);
    EXPECT_EQ(statistics.days[59].comparedDurationMs, int64Max);
    EXPECT_EQ(statistics.estimatedTimeSavedMs, std::numeric_limits<qint64>::min());
    EXPECT_EQ(statistics.days[59].estimatedTimeSavedMs, std::numeric_limits<qint64>::min());

    // A zero typing rate makes every estimate the largest value.
    const Statistics zeroRate = calculate({ { day(3, 1) }, { day(3, 1) } }, 2025, { 40, 0 });
    EXPECT_EQ(zeroRate.estimatedTypingMs, int64Max);
    EXPECT_EQ(zeroRate.estimatedTimeSavedMs, int64Max);
    EXPECT_EQ(zeroRate.voiceDurationMs, 2000);
}

TEST(VoiceHistoryStatistics, TypingEstimateRoundsHalvesAwayFromZero)
{
    // 1 word at 80 words a minute is 750 ms; 1 word at 7 words a minute is 8571.43 ms; 1 CJK
    // character at 48 a minute is 1250 ms; at 160 it is 375 ms; 3 words at 64 a minute are
    // exactly 2812.5 ms.
    const struct {
        const char* text;
        Statistics::TypingBaseline baseline;
        qint64 typing;
    } cases[] = {
        { "word", { 40, 80 }, 750 },
        { "word", { 40, 7 }, 8571 },
        { "字", { 48, 40 }, 1250 },
        { "字", { 160, 40 }, 375 },
        { "one two three", { 40, 64 }, 2813 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(calculate({ { day(3, 1), c.text, 100000 } }, 2025, c.baseline).estimatedTypingMs, c.typing);
    }
}

TEST(VoiceHistoryStatistics, ParsesRecordedTimesStrictly)
{
    const QDateTime utc(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc());
    const struct {
        const char* text;
        std::optional<QDateTime> expected;
    } cases[] = {
        { "2025-03-01T10:00:00.000Z", utc },
        { "2025-03-01T10:00:00Z", utc },
        { "2025-03-01T10:00:00.25Z", utc.addMSecs(250) },
        { "2025-03-01T10:00:00.123456Z", utc.addMSecs(123) },
        { "2025-03-01T12:30:00+02:30", utc },
        { "2025-03-01T05:00:00-05:00", utc },
        { "2025-02-29T10:00:00Z", std::nullopt },
        { "2025-03-01T24:00:00Z", std::nullopt },
        { "2025-03-01T10:00:60Z", std::nullopt },
        { "2025-03-01T10:00:00", std::nullopt },
        { "2025-03-01T10:00:00.Z", std::nullopt },
        { "2025-03-01t10:00:00Z", std::nullopt },
        { "2025-03-01 10:00:00Z", std::nullopt },
        { "2025-03-01T10:00Z", std::nullopt },
        { "2025-03-01T10:00:00+0200", std::nullopt },
        { "2025-03-01T10:00:00Z ", std::nullopt },
        { "+2025-03-01T10:00:00Z", std::nullopt },
        { "2025-3-01T10:00:00Z", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Statistics::parseRecordedAt(QString::fromUtf8(c.text)), c.expected);
    }
}
