#include "Features/FileTranscription/BinaryByteCount.h"

#include "Features/Localization/L10n.h"

#include <QLocale>

#include <array>
#include <cmath>

QString BinaryByteCount::string(qint64 bytes)
{
    if (bytes == 0)
        return L10n::string(QStringLiteral("Zero KB"));
    const QLocale locale = L10n::locale(L10n::currentLanguage());
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1024)
        return L10n::format(magnitude == 1 ? QStringLiteral("%ld byte") : QStringLiteral("%ld bytes"), bytes);

    static constexpr std::array<const char*, 5> units = {"KB", "MB", "GB", "TB", "PB"};
    static constexpr std::array<int, 5> decimals = {0, 1, 2, 2, 2};
    double value = double(bytes) / 1024;
    size_t unit = 0;
    // A value that rounds up to 1,024 of one unit is written as 1 of the next.
    while (unit + 1 < units.size()) {
        const double scale = std::pow(10.0, decimals[unit]);
        if (std::abs(std::round(value * scale) / scale) < 1024)
            break;
        value /= 1024;
        ++unit;
    }
    QString number = locale.toString(value, 'f', decimals[unit]);
    if (decimals[unit] > 0) {
        const QString point = locale.decimalPoint();
        while (number.endsWith(locale.zeroDigit()) && number.contains(point))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}
