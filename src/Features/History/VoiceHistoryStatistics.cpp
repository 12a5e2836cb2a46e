#include "Features/History/VoiceHistoryStatistics.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace
{

using Statistics = VoiceHistoryStatistics;

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();
constexpr qint64 msPerDay = 86'400'000;
constexpr qint64 unixEpochJulianDay = 2'440'588;

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? int64Max : int64Min;
    return sum;
}

qint64 saturatingSubtract(qint64 a, qint64 b)
{
    qint64 difference;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? int64Max : int64Min;
    return difference;
}

qint64 estimatedTypingMilliseconds(const VoiceHistoryUsageRecord& record, Statistics::TypingBaseline baseline)
{
    const double x = (double(record.cjkCharacterCount) / double(baseline.cjkCharactersPerMinute)
                         + double(record.wordCount) / double(baseline.wordsPerMinute))
        * 60000.0;
    if (!std::isfinite(x) || x >= 9223372036854775808.0)
        return int64Max;
    if (x < -9223372036854775808.0)
        return int64Min;
    return qint64(std::round(x));
}

// Reads exactly `count` ASCII digits at `at`.
bool readDigits(QStringView text, qsizetype at, int count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

bool hasChar(QStringView text, qsizetype at, char16_t c)
{
    return at < text.size() && text[at].unicode() == c;
}

// Milliseconds since the Unix epoch of an internet date-time "YYYY-MM-DDThh:mm:ss[.f…](Z|±hh:mm)".
std::optional<qint64> parseInternetDateTime(QStringView text)
{
    int year, month, day, hour, minute, second;
    if (!readDigits(text, 0, 4, year) || !hasChar(text, 4, u'-') || !readDigits(text, 5, 2, month)
        || !hasChar(text, 7, u'-') || !readDigits(text, 8, 2, day) || !hasChar(text, 10, u'T')
        || !readDigits(text, 11, 2, hour) || !hasChar(text, 13, u':') || !readDigits(text, 14, 2, minute)
        || !hasChar(text, 16, u':') || !readDigits(text, 17, 2, second))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    qsizetype at = 19;
    int milliseconds = 0;
    if (hasChar(text, at, u'.')) {
        ++at;
        const qsizetype digitsStart = at;
        int scale = 100;
        while (at < text.size() && text[at].unicode() >= u'0' && text[at].unicode() <= u'9') {
            milliseconds += (text[at].unicode() - u'0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == digitsStart)
            return std::nullopt;
    }

    int offsetMinutes = 0;
    if (hasChar(text, at, u'Z')) {
        ++at;
    } else if (hasChar(text, at, u'+') || hasChar(text, at, u'-')) {
        const int sign = text[at].unicode() == u'-' ? -1 : 1;
        int offsetHours, offsetMinutePart;
        if (!readDigits(text, at + 1, 2, offsetHours) || !hasChar(text, at + 3, u':')
            || !readDigits(text, at + 4, 2, offsetMinutePart) || offsetHours > 23 || offsetMinutePart > 59)
            return std::nullopt;
        offsetMinutes = sign * (offsetHours * 60 + offsetMinutePart);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    const qint64 days = date.toJulianDay() - unixEpochJulianDay;
    return days * msPerDay + ((hour * 60 + minute - offsetMinutes) * 60 + second) * qint64(1000) + milliseconds;
}

// Maps moments to the calendar days of one time zone. Days found once are kept as intervals, so
// the time zone's rules are consulted once per distinct day, not once per record.
class DayIndex {
public:
    DayIndex(const QCalendar& calendar, const QTimeZone& timeZone) : calendar(calendar), timeZone(timeZone) {}

    struct DayInfo {
        qint64 julianDay;
        int year;
    };

    DayInfo day(qint64 msecs)
    {
        auto next = intervals.upper_bound(msecs);
        if (next != intervals.begin()) {
            const auto& [start, interval] = *std::prev(next);
            if (msecs < interval.end)
                return interval.info;
        }
        const QDate date = QDateTime::fromMSecsSinceEpoch(msecs, timeZone).date();
        const DayInfo info{ date.toJulianDay(), date.year(calendar) };
        qint64 start = startMsecs(date);
        qint64 end = startMsecs(date.addDays(1));
        // A zone whose midnight is skipped can put the reported start after the moment itself.
        start = std::min(start, msecs);
        end = std::max(end, msecs + 1);
        intervals[start] = Interval{ end, info };
        return info;
    }

    QDateTime startOfDay(qint64 julianDay) const { return QDate::fromJulianDay(julianDay).startOfDay(timeZone); }
    qint64 startMsecs(const QDate& date) const { return date.startOfDay(timeZone).toMSecsSinceEpoch(); }

private:
    struct Interval {
        qint64 end;
        DayInfo info;
    };
    QCalendar calendar;
    QTimeZone timeZone;
    std::map<qint64, Interval> intervals;
};

struct Application {
    QString key;
    qint64 characterCount = 0;
    QString name;
    qint64 nameDate = int64Min;
};

// Plain code-point order. UTF-16 code-unit order would put supplementary characters (surrogate
// pairs) before U+E000 to U+FFFF; moving the surrogates above that range fixes it.
char16_t codePointOrder(char16_t unit)
{
    if (unit >= 0xE000)
        return unit - 0x800;
    if (QChar::isSurrogate(unit))
        return unit + 0x2000;
    return unit;
}

bool codePointLess(const QString& a, const QString& b)
{
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
        [](QChar x, QChar y) { return codePointOrder(x.unicode()) < codePointOrder(y.unicode()); });
}

} // namespace

std::optional<QDateTime> VoiceHistoryStatistics::parseRecordedAt(QStringView text)
{
    const auto msecs = parseInternetDateTime(text);
    if (!msecs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*msecs, QTimeZone::utc());
}

VoiceHistoryStatistics VoiceHistoryStatistics::calculate(const QList<VoiceHistoryUsageRecord>& records, int year,
    TypingBaseline baseline, const QDateTime& now, const QCalendar& calendar, const QTimeZone& timeZone)
{
    DayIndex index(calendar, timeZone);
    const qint64 today = index.day(now.toMSecsSinceEpoch()).julianDay;
    const qint64 tomorrowStart = index.startMsecs(QDate::fromJulianDay(today + 1));

    Statistics result;
    result.year = year;

    QHash<qint64, Day> buckets;
    QSet<qint64> inputDays;
    QHash<QString, qsizetype> applicationIndex;
    QList<Application> applications;
    int recentCount = 0;
    qint64 recentCharacters = 0;
    QSet<qint64> recentDays;

    for (const VoiceHistoryUsageRecord& record : records) {
        if (!record.isVoiceInput)
            continue;
        const auto msecs = parseInternetDateTime(record.recordedAt);
        if (!msecs || *msecs >= tomorrowStart)
            continue;
        const DayIndex::DayInfo day = index.day(*msecs);
        result.oldestYear = std::min(result.oldestYear.value_or(day.year), day.year);
        inputDays.insert(day.julianDay);
        if (day.julianDay >= today - 6) {
            ++recentCount;
            recentCharacters += record.characterCount;
            recentDays.insert(day.julianDay);
        }
        if (day.year != year)
            continue;

        Day& bucket = buckets[day.julianDay];
        ++result.recordCount;
        ++bucket.recordCount;
        bucket.characterCount += record.characterCount;
        result.characterCount += record.characterCount;
        if (record.durationMs && *record.durationMs >= 0)
            bucket.durationMs = saturatingAdd(bucket.durationMs, *record.durationMs);

        std::optional<QString> applicationKey;
        if (record.sourceAppBundleID)
            applicationKey = QStringLiteral("bundle:") + *record.sourceAppBundleID;
        else if (record.sourceAppName)
            applicationKey = QStringLiteral("name:") + *record.sourceAppName;
        if (applicationKey) {
            auto found = applicationIndex.constFind(*applicationKey);
            if (found == applicationIndex.cend()) {
                found = applicationIndex.insert(*applicationKey, applications.size());
                applications.append(Application{ *applicationKey, 0, QString(), int64Min });
            }
            Application& application = applications[*found];
            application.characterCount += record.characterCount;
            if (*msecs > application.nameDate) {
                application.name = record.sourceAppName.value_or(record.sourceAppBundleID.value_or(QString()));
                application.nameDate = *msecs;
            }
        }

        const qint64 typing = estimatedTypingMilliseconds(record, baseline);
        if (typing > 0 && record.durationMs && *record.durationMs > 0) {
            const qint64 duration = *record.durationMs;
            const qint64 saved = saturatingSubtract(typing, duration);
            result.estimatedTypingMs = saturatingAdd(result.estimatedTypingMs, typing);
            result.voiceDurationMs = saturatingAdd(result.voiceDurationMs, duration);
            result.estimatedTimeSavedMs = saturatingAdd(result.estimatedTimeSavedMs, saved);
            bucket.estimatedTypingMs = saturatingAdd(bucket.estimatedTypingMs, typing);
            bucket.comparedDurationMs = saturatingAdd(bucket.comparedDurationMs, duration);
            bucket.estimatedTimeSavedMs = saturatingAdd(bucket.estimatedTimeSavedMs, saved);
        }
    }

    result.activeDays = int(buckets.size());
    if (result.voiceDurationMs >= 1)
        result.speedMultiplier = double(result.estimatedTypingMs) / double(result.voiceDurationMs);

    const QDate yearStart(year, 1, 1, calendar);
    const QDate nextYearStart(year + 1, 1, 1, calendar);
    if (yearStart.isValid() && nextYearStart.isValid()) {
        const qint64 count = yearStart.daysTo(nextYearStart);
        result.days.reserve(count);
        for (qint64 offset = 0; offset < count; ++offset) {
            const qint64 julianDay = yearStart.toJulianDay() + offset;
            Day entry = buckets.value(julianDay);
            entry.date = index.startOfDay(julianDay);
            result.days.append(entry);
        }
    }

    RecentActivity& recent = result.recentActivity;
    recent.startDate = index.startOfDay(today - 6);
    recent.endDate = index.startOfDay(today);
    recent.activeDays = int(recentDays.size());
    if (recentCount > 0)
        recent.averageCharacters = double(recentCharacters) / double(recentCount);
    for (qint64 cursor = inputDays.contains(today) ? today : today - 1; inputDays.contains(cursor); --cursor)
        ++recent.streakDays;

    std::stable_sort(applications.begin(), applications.end(), [](const Application& a, const Application& b) {
        if (a.characterCount != b.characterCount)
            return a.characterCount > b.characterCount;
        return codePointLess(a.name, b.name);
    });
    result.applications.reserve(applications.size());
    for (const Application& application : applications) {
        result.applications.append(ApplicationUsage{ application.name, application.characterCount });
        result.knownSourceCharacterCount += application.characterCount;
    }
    return result;
}
