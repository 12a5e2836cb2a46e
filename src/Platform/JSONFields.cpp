#include "Platform/JSONFields.h"

#include <cmath>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMs = 978307200000LL;
constexpr double dateLimitSeconds = 1.0e12;

} // namespace

std::optional<QDateTime> JSONFields::referenceDate(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds) || std::fabs(seconds) > dateLimitSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + std::llround(seconds * 1000.0), Qt::UTC);
}

double JSONFields::referenceSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QJsonValue JSONFields::firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (object.contains(QLatin1String(key)))
            return object.value(QLatin1String(key));
    return QJsonValue(QJsonValue::Undefined);
}
