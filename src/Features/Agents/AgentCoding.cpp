#include "Features/Agents/AgentCoding.h"

#include "Platform/JSONFields.h"

#include <cmath>

namespace {

// About 30,000 years either way: further out is no date this program wrote.
constexpr double dateLimitMilliseconds = 1.0e15;

std::optional<QString> stringFrom(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

bool AgentCoding::read(const QJsonObject& object, QLatin1String key, QString& target)
{
    return JSONFields::required(object, key, target, stringFrom);
}

bool AgentCoding::read(const QJsonObject& object, QLatin1String key, std::optional<QString>& target)
{
    return JSONFields::optional(object, key, target, stringFrom);
}

bool AgentCoding::read(const QJsonObject& object, QLatin1String key, QJsonArray& target)
{
    return JSONFields::required(object, key, target, [](const QJsonValue& value) -> std::optional<QJsonArray> {
        if (!value.isArray())
            return std::nullopt;
        return value.toArray();
    });
}

bool AgentCoding::read(const QJsonObject& object, QLatin1String key, QJsonObject& target)
{
    return JSONFields::required(object, key, target, [](const QJsonValue& value) -> std::optional<QJsonObject> {
        if (!value.isObject())
            return std::nullopt;
        return value.toObject();
    });
}

bool AgentCoding::read(const QJsonObject& object, QLatin1String key, QStringList& target)
{
    return JSONFields::required(object, key, target, [](const QJsonValue& value) -> std::optional<QStringList> {
        if (!value.isArray())
            return std::nullopt;
        QStringList texts;
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isString())
                return std::nullopt;
            texts.append(element.toString());
        }
        return texts;
    });
}

bool AgentCoding::read(const QJsonObject& object, QLatin1String key, std::optional<qint32>& target)
{
    return JSONFields::optional(object, key, target, [](const QJsonValue& value) -> std::optional<qint32> {
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        if (number != std::trunc(number) || number < INT32_MIN || number > INT32_MAX)
            return std::nullopt;
        return qint32(number);
    });
}

QString AgentCoding::uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> AgentCoding::uuid(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // The reader also takes braces and other forms: only the 36-character form is a stored identifier.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

QJsonValue AgentCoding::millisecondsDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch());
}

std::optional<QDateTime> AgentCoding::millisecondsDate(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double milliseconds = value.toDouble();
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > dateLimitMilliseconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(milliseconds), Qt::UTC);
}
