#pragma once

#include "Platform/JSONFields.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The decoding rules of the agent records in task files and caches. A reader gives false when the
// value makes the document unreadable: a required key missing or null, or any present value of the
// wrong JSON type. An optional reader leaves its target empty for a missing or null key.
class AgentCoding {
public:
    static bool read(const QJsonObject& object, QLatin1String key, QString& target);
    static bool read(const QJsonObject& object, QLatin1String key, std::optional<QString>& target);
    static bool read(const QJsonObject& object, QLatin1String key, QJsonArray& target);
    static bool read(const QJsonObject& object, QLatin1String key, QJsonObject& target);
    // Arrays made entirely of strings.
    static bool read(const QJsonObject& object, QLatin1String key, QStringList& target);
    // Whole numbers that fit 32 bits.
    static bool read(const QJsonObject& object, QLatin1String key, std::optional<qint32>& target);

    // Any of the type's raw values.
    template <typename Enum>
    static bool readCase(const QJsonObject& object, QLatin1String key, std::optional<Enum>& target)
    {
        std::optional<QString> text;
        if (!read(object, key, text))
            return false;
        target.reset();
        if (!text)
            return true;
        target = Enum::fromRawValue(*text);
        return target.has_value();
    }

    // Identifiers are written upper-case with hyphens; either case is read.
    static QString uuidText(const QUuid& uuid);
    static std::optional<QUuid> uuid(const QJsonValue& value);

    // Task files hold dates as milliseconds since 1970-01-01 00:00:00 UTC.
    static QJsonValue millisecondsDate(const QDateTime& date);
    static std::optional<QDateTime> millisecondsDate(const QJsonValue& value);
};
