#pragma once

#include <QLocale>
#include <QString>

// The duration, percentage and number texts of the Overview page, its cards and popovers.
class OverviewStatisticsFormat {
public:
    OverviewStatisticsFormat() = delete;

    // "1h 2m", "3m 4s" or "5s" in the interface language, truncated to whole units; a negative
    // duration gets a leading minus sign (U+2212).
    static QString duration(qint64 milliseconds);
    // part / total as a whole percentage; 0% when total is below 1.
    static QString percent(qint64 part, qint64 total, const QLocale& locale);
    // Grouped, with exactly fractionDigits decimals.
    static QString number(double value, const QLocale& locale, int fractionDigits);
};
