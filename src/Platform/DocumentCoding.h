#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// The text forms of dates and identifiers in the documents the application keeps on disk.
class DocumentCoding
{
public:
    DocumentCoding() = delete;

    // ISO 8601 in UTC with whole seconds and a trailing "Z", e.g. 2026-01-02T03:04:05Z; any fraction
    // of a second is dropped.
    static QString dateText(const QDateTime& date);
    // A date with a time zone designator ("Z" or an offset), in UTC with its fraction dropped; none
    // for anything else, including a date without a zone (its meaning would depend on this machine).
    static std::optional<QDateTime> date(const QJsonValue& value);

    // The canonical 36-character form with upper-case digits.
    static QString uuidText(const QUuid& uuid);
    // The 36-character form in either case; none for anything else.
    static std::optional<QUuid> uuid(const QJsonValue& value);
};
