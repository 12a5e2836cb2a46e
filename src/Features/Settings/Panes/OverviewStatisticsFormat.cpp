#include "Features/Settings/Panes/OverviewStatisticsFormat.h"

#include "Features/Localization/L10n.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// The value times 10^shift, rounded to `digits` decimals half to even on its shortest decimal
// text, the way a number formatter rounds: 0.35 becomes 0.4 although its binary value is below.
double roundedDecimal(double value, int shift, int digits)
{
    QString text = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    QString integer = point < 0 ? text : text.left(point);
    QString fraction = point < 0 ? QString() : text.mid(point + 1);
    fraction = fraction.leftJustified(shift + digits + 1, QLatin1Char('0'));
    integer += fraction.left(shift);
    fraction.remove(0, shift);

    QString kept = integer + fraction.left(digits);
    const QString dropped = fraction.mid(digits);
    const bool beyondHalf
        = std::any_of(dropped.cbegin() + 1, dropped.cend(), [](QChar c) { return c != QLatin1Char('0'); });
    const int first = dropped.at(0).digitValue();
    const int last = kept.back().digitValue();
    if (first > 5 || (first == 5 && (beyondHalf || last % 2 == 1))) {
        qsizetype i = kept.size() - 1;
        while (i >= 0 && kept[i] == QLatin1Char('9'))
            kept[i--] = QLatin1Char('0');
        if (i < 0)
            kept.prepend(QLatin1Char('1'));
        else
            kept[i] = QChar(kept[i].unicode() + 1);
    }
    if (digits > 0)
        kept.insert(kept.size() - digits, QLatin1Char('.'));
    return std::copysign(std::strtod(kept.toLatin1().constData(), nullptr), value);
}

} // namespace

QString OverviewStatisticsFormat::duration(qint64 milliseconds)
{
    const bool negative = milliseconds < 0;
    // The magnitude of the smallest value does not fit a signed integer.
    const quint64 a = negative ? quint64(0) - quint64(milliseconds) : quint64(milliseconds);
    const quint64 s = a / 1000;
    QString text;
    if (a >= 3'600'000)
        text = L10n::format(QStringLiteral("%ldh %ldm"), qulonglong(a / 3'600'000), qulonglong(s % 3600 / 60));
    else if (a >= 60'000)
        text = L10n::format(QStringLiteral("%ldm %lds"), qulonglong(a / 60'000), qulonglong(s % 60));
    else
        text = L10n::format(QStringLiteral("%lds"), qulonglong(s));
    if (negative)
        text = L10n::format(QStringLiteral("−%@"), text); // U+2212 MINUS SIGN
    return text;
}

QString OverviewStatisticsFormat::percent(qint64 part, qint64 total, const QLocale& locale)
{
    const double ratio = total < 1 ? 0.0 : double(part) / double(total);
    if (!std::isfinite(ratio))
        return QStringLiteral("0%");
    return locale.toString(roundedDecimal(ratio, 2, 0), 'f', 0) + locale.percent();
}

QString OverviewStatisticsFormat::number(double value, const QLocale& locale, int fractionDigits)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const int digits = std::clamp(fractionDigits, 0, 20);
    return locale.toString(roundedDecimal(value, 0, digits), 'f', digits);
}
