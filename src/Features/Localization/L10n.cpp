#include "Features/Localization/L10n.h"

#include "Platform/UserDefaults.h"

#include <algorithm>
#include <cstdio>

namespace {

// Widths, precisions and argument positions beyond any real format are held here, so a format
// such as "%2000000000@" neither overflows nor asks for gigabytes of padding.
constexpr int maximumFieldNumber = 1024;

// The decimal number at i, held at maximumFieldNumber; i ends after its digits.
int readFieldNumber(const QString& format, int& i)
{
    int number = 0;
    while (i < format.size() && format.at(i).isDigit()) {
        number = std::min(number * 10 + format.at(i).digitValue(), maximumFieldNumber);
        ++i;
    }
    return number;
}

QString pad(QString text, int width, bool leftAlign, bool zeroPad)
{
    if (width <= text.size())
        return text;
    const int missing = width - int(text.size());
    if (leftAlign)
        return text + QString(missing, QLatin1Char(' '));
    if (zeroPad) {
        const bool signedText = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'));
        return signedText ? text.left(1) + QString(missing, QLatin1Char('0')) + text.mid(1)
                          : QString(missing, QLatin1Char('0')) + text;
    }
    return QString(missing, QLatin1Char(' ')) + text;
}

QString describe(const QVariant& value, const QLocale& locale)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        QString text = locale.toString(value.toDouble(), 'g', 15);
        return text;
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return value.toString();
    }
}

} // namespace

QString L10n::string(const QString& key, AppLanguage language, const LocalizationBundle& bundle,
                     const QStringList& preferredLanguages)
{
    const QString code = language.resolved(preferredLanguages).rawValue();
    for (const QString& name : bundle.localizations()) {
        if (name.compare(code, Qt::CaseInsensitive) != 0)
            continue;
        const auto path = bundle.pathForLocalization(name);
        if (!path)
            return key;
        const auto table = bundle.table(*path);
        if (!table)
            return key;
        return table->value(key, key);
    }
    return key;
}

QString L10n::string(const QString& key, AppLanguage language, const LocalizationBundle& bundle)
{
    return string(key, language, bundle, AppLanguage::systemPreferredLanguages());
}

QString L10n::string(const QString& key, AppLanguage language)
{
    return string(key, language, resources());
}

QString L10n::string(const QString& key)
{
    return string(key, currentLanguage());
}

AppLanguage L10n::currentLanguage()
{
    return AppLanguage::load(UserDefaults::standard());
}

const LocalizationBundle& L10n::resources()
{
    static const LocalizationBundle bundle(QStringLiteral(":/Tolvane_Tolvane.bundle"));
    return bundle;
}

QLocale L10n::locale(AppLanguage language)
{
    if (language.resolved(AppLanguage::systemPreferredLanguages()) == AppLanguage::simplifiedChinese)
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString L10n::formatList(AppLanguage language, const QString& key, const QVariantList& arguments)
{
    return fillFormat(string(key, language), arguments, locale(language));
}

QString L10n::fillFormat(const QString& format, const QVariantList& arguments, const QLocale& locale)
{
    QString out;
    out.reserve(format.size() + 16);
    int nextArgument = 0;
    const int length = int(format.size());
    int i = 0;
    while (i < length) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out.append(c);
            ++i;
            continue;
        }
        const int start = i++;
        if (i < length && format.at(i) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        // %[n$][flags][width][.precision][length]conversion
        int position = -1;
        int j = i;
        const int number = readFieldNumber(format, j);
        if (j > i && j < length && format.at(j) == QLatin1Char('$')) {
            position = number - 1;
            i = j + 1;
        }
        bool leftAlign = false, zeroPad = false, plus = false, space = false;
        for (; i < length; ++i) {
            const QChar f = format.at(i);
            if (f == QLatin1Char('-'))
                leftAlign = true;
            else if (f == QLatin1Char('0'))
                zeroPad = true;
            else if (f == QLatin1Char('+'))
                plus = true;
            else if (f == QLatin1Char(' '))
                space = true;
            else if (f != QLatin1Char('#') && f != QLatin1Char('\''))
                break;
        }
        const int width = readFieldNumber(format, i);
        int precision = -1;
        if (i < length && format.at(i) == QLatin1Char('.')) {
            ++i;
            precision = readFieldNumber(format, i);
        }
        while (i < length && QStringLiteral("hlqLzjt").contains(format.at(i)))
            ++i;
        if (i >= length) {
            out.append(format.mid(start));
            break;
        }
        const QChar conversion = format.at(i++);
        const int index = position >= 0 ? position : nextArgument++;
        const QVariant argument = index >= 0 && index < arguments.size() ? arguments.at(index) : QVariant();
        QString text;
        switch (conversion.unicode()) {
        case '@':
        case 's':
            text = describe(argument, locale);
            if (precision >= 0)
                text.truncate(precision);
            break;
        case 'd':
        case 'i': {
            const qlonglong v = argument.toLongLong();
            text = QString::number(v);
            if (v >= 0 && plus)
                text.prepend(QLatin1Char('+'));
            else if (v >= 0 && space)
                text.prepend(QLatin1Char(' '));
            break;
        }
        case 'u':
            text = QString::number(argument.toULongLong());
            break;
        case 'x':
            text = QString::number(argument.toULongLong(), 16);
            break;
        case 'X':
            text = QString::number(argument.toULongLong(), 16).toUpper();
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'g': {
            // printf's rounding (ties of the binary value to even), with the locale's decimal point.
            char buffer[512];
            const char spec[] = {'%', '.', '*', char(conversion.unicode()), 0};
            std::snprintf(buffer, sizeof buffer, spec, precision < 0 ? 6 : std::min(precision, 100), argument.toDouble());
            text = QString::fromLatin1(buffer);
            text.replace(QLatin1Char('.'), locale.decimalPoint());
            if (argument.toDouble() >= 0 && plus)
                text.prepend(QLatin1Char('+'));
            break;
        }
        case 'c':
            text = argument.toString().left(1);
            break;
        default:
            // Not a conversion we know: keep the text as written.
            out.append(format.mid(start, i - start));
            continue;
        }
        out.append(pad(text, width, leftAlign, zeroPad && !leftAlign));
    }
    return out;
}
