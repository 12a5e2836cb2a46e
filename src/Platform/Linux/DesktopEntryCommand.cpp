#include "Platform/Linux/DesktopEntryCommand.h"

namespace {

bool needsQuotes(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=");
    if (argument.isEmpty())
        return true;
    for (QChar c : argument) {
        if (reserved.contains(c) || c.unicode() < 0x20)
            return true;
    }
    return false;
}

QString quoted(const QString& argument)
{
    QString text = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            text += u'\\';
        text += c;
    }
    return text + u'"';
}

// The escapes every string value of a desktop entry has, applied before the quoting is read.
QString escapedString(const QString& value)
{
    QString text;
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            text += QStringLiteral("\\\\");
            break;
        case '\n':
            text += QStringLiteral("\\n");
            break;
        case '\t':
            text += QStringLiteral("\\t");
            break;
        case '\r':
            text += QStringLiteral("\\r");
            break;
        default:
            text += c;
        }
    }
    return text;
}

std::optional<QString> unescapedString(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            text += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i].unicode()) {
        case 's':
            text += u' ';
            break;
        case 'n':
            text += u'\n';
            break;
        case 't':
            text += u'\t';
            break;
        case 'r':
            text += u'\r';
            break;
        case '\\':
            text += u'\\';
            break;
        default:
            // Not a string escape: left for the quoting rules to read.
            text += u'\\';
            text += value[i];
        }
    }
    return text;
}

QString withoutPercentEscapes(const QString& argument)
{
    QString text;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        text += argument[i];
        if (argument[i] == u'%' && i + 1 < argument.size() && argument[i + 1] == u'%')
            ++i;
    }
    return text;
}

} // namespace

QString DesktopEntryCommand::write(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& argument : arguments) {
        QString text = argument;
        text.replace(u'%', QStringLiteral("%%"));
        parts.append(needsQuotes(text) ? quoted(text) : text);
    }
    return escapedString(parts.join(u' '));
}

std::optional<QStringList> DesktopEntryCommand::read(const QString& value)
{
    const std::optional<QString> unescaped = unescapedString(value);
    if (!unescaped)
        return std::nullopt;
    const QString& text = *unescaped;
    QStringList arguments;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u' ' || text[i] == u'\t') {
            ++i;
            continue;
        }
        QString argument;
        if (text[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const QChar c = text[i++];
                if (c == u'"') {
                    closed = true;
                    break;
                }
                if (c == u'\\' && i < text.size()
                    && (text[i] == u'"' || text[i] == u'`' || text[i] == u'$' || text[i] == u'\\')) {
                    argument += text[i++];
                    continue;
                }
                argument += c;
            }
            if (!closed)
                return std::nullopt;
            if (i < text.size() && text[i] != u' ' && text[i] != u'\t')
                return std::nullopt;
        } else {
            while (i < text.size() && text[i] != u' ' && text[i] != u'\t')
                argument += text[i++];
        }
        arguments.append(withoutPercentEscapes(argument));
    }
    return arguments;
}
