#include "Features/History/VoiceHistoryCoding.h"

#include "Platform/JSONFields.h"

#include <QJsonValue>

#include <charconv>

namespace
{

std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger gives its fallback for fractions and numbers out of range; two fallbacks tell them apart.
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1))
        return std::nullopt;
    return first;
}

void appendString(QByteArray& out, const QString& value)
{
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = value.toUtf8();
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    out += '"';
    for (const char* p = run; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(run, end - run);
    out += '"';
}

std::optional<QString> stringFrom(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> boolFrom(const QJsonValue& value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

} // namespace

bool VoiceHistoryCoding::readString(const QJsonObject& object, QLatin1String key, QString& target)
{
    return JSONFields::required(object, key, target, stringFrom);
}

bool VoiceHistoryCoding::readString(const QJsonObject& object, QLatin1String key, std::optional<QString>& target)
{
    return JSONFields::optional(object, key, target, stringFrom);
}

bool VoiceHistoryCoding::readInteger(const QJsonObject& object, QLatin1String key, qint64& target)
{
    return JSONFields::required(object, key, target, wholeNumber);
}

bool VoiceHistoryCoding::readInteger(const QJsonObject& object, QLatin1String key, std::optional<qint64>& target)
{
    return JSONFields::optional(object, key, target, wholeNumber);
}

bool VoiceHistoryCoding::readBool(const QJsonObject& object, QLatin1String key, bool& target)
{
    return JSONFields::required(object, key, target, boolFrom);
}

bool VoiceHistoryCoding::readDate(const QJsonObject& object, QLatin1String key, QDateTime& target)
{
    return JSONFields::required(object, key, target, JSONFields::referenceDate);
}

bool VoiceHistoryCoding::readDate(const QJsonObject& object, QLatin1String key, std::optional<QDateTime>& target)
{
    return JSONFields::optional(object, key, target, JSONFields::referenceDate);
}

void VoiceHistoryCoding::Fields::addText(std::string_view key, QString text)
{
    Member& member = next(key);
    member.isText = true;
    member.text = std::move(text);
}

void VoiceHistoryCoding::Fields::addValue(std::string_view key, QJsonValue value)
{
    Member& member = next(key);
    member.isText = false;
    member.value = std::move(value);
}

VoiceHistoryCoding::Fields::Member& VoiceHistoryCoding::Fields::next(std::string_view key)
{
    if (used == members.size())
        members.emplace_back();
    Member& member = members[used++];
    member.key.assign(key);
    return member;
}

const VoiceHistoryCoding::Fields::Member* VoiceHistoryCoding::Fields::find(QLatin1String key) const
{
    const std::string_view wanted(key.data(), size_t(key.size()));
    for (size_t i = used; i > 0; --i)
        if (members[i - 1].key == wanted)
            return &members[i - 1];
    return nullptr;
}

QJsonValue VoiceHistoryCoding::Fields::value(QLatin1String key) const
{
    const Member* member = find(key);
    if (!member)
        return QJsonValue(QJsonValue::Undefined);
    return member->isText ? QJsonValue(member->text) : member->value;
}

const QString* VoiceHistoryCoding::Fields::text(QLatin1String key) const
{
    const Member* member = find(key);
    return member && member->isText ? &member->text : nullptr;
}

bool VoiceHistoryCoding::readString(const Fields& object, QLatin1String key, QString& target)
{
    if (const QString* text = object.text(key)) {
        target = *text;
        return true;
    }
    return JSONFields::required(object, key, target, stringFrom);
}

bool VoiceHistoryCoding::readString(const Fields& object, QLatin1String key, std::optional<QString>& target)
{
    if (const QString* text = object.text(key)) {
        target = *text;
        return true;
    }
    return JSONFields::optional(object, key, target, stringFrom);
}

bool VoiceHistoryCoding::readInteger(const Fields& object, QLatin1String key, qint64& target)
{
    return JSONFields::required(object, key, target, wholeNumber);
}

bool VoiceHistoryCoding::readInteger(const Fields& object, QLatin1String key, std::optional<qint64>& target)
{
    return JSONFields::optional(object, key, target, wholeNumber);
}

bool VoiceHistoryCoding::readBool(const Fields& object, QLatin1String key, bool& target)
{
    return JSONFields::required(object, key, target, boolFrom);
}

VoiceHistoryCoding::ObjectWriter::ObjectWriter(QByteArray& out)
    : out(out)
{
    out += '{';
}

QByteArray& VoiceHistoryCoding::ObjectWriter::key(const char* key)
{
    if (!first)
        out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
    return out;
}

void VoiceHistoryCoding::ObjectWriter::field(const char* name, const QString& value)
{
    appendString(key(name), value);
}

void VoiceHistoryCoding::ObjectWriter::field(const char* name, const std::optional<QString>& value)
{
    if (value)
        field(name, *value);
}

void VoiceHistoryCoding::ObjectWriter::field(const char* name, qint64 value)
{
    key(name) += QByteArray::number(value);
}

void VoiceHistoryCoding::ObjectWriter::field(const char* name, const std::optional<qint64>& value)
{
    if (value)
        field(name, *value);
}

void VoiceHistoryCoding::ObjectWriter::field(const char* name, bool value)
{
    key(name) += value ? "true" : "false";
}

void VoiceHistoryCoding::ObjectWriter::date(const char* name, const QDateTime& value)
{
    const double seconds = JSONFields::referenceSeconds(value);
    char buffer[64];
    // The shortest text that reads back as the same number.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    key(name).append(buffer, result.ptr - buffer);
}

void VoiceHistoryCoding::ObjectWriter::date(const char* name, const std::optional<QDateTime>& value)
{
    if (value)
        date(name, *value);
}

void VoiceHistoryCoding::ObjectWriter::close()
{
    out += '}';
}

bool VoiceHistoryCoding::sameText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool VoiceHistoryCoding::sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return sameText(*a, *b);
}
