#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>

#include <initializer_list>

#include <optional>

// Reading the members of stored JSON documents. A required member must be present and readable; an
// optional one may also be missing or null, which leaves its target empty. read turns a JSON value
// into the target's type, or gives no value when it is of the wrong kind. An object is a QJsonObject
// or anything else whose value(key) gives a QJsonValue, undefined for a missing key.
class JSONFields {
public:
    JSONFields() = delete;

    static bool isAbsent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

    // The value under the first of the keys the object has, null included; undefined when it has none.
    static QJsonValue firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys);

    template <typename Object, typename T, typename Read>
    static bool required(const Object& object, QLatin1String key, T& target, Read read)
    {
        auto value = read(object.value(key));
        if (!value)
            return false;
        target = std::move(*value);
        return true;
    }

    template <typename Object, typename T, typename Read>
    static bool optional(const Object& object, QLatin1String key, std::optional<T>& target, Read read)
    {
        const QJsonValue value = object.value(key);
        target.reset();
        if (isAbsent(value))
            return true;
        target = read(value);
        return target.has_value();
    }

    // Dates as seconds, with their fraction, since 2001-01-01 00:00:00 UTC; numbers beyond about
    // 30,000 years either way are no date this program wrote.
    static std::optional<QDateTime> referenceDate(const QJsonValue& value);
    static double referenceSeconds(const QDateTime& date);
};
