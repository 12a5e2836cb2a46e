#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <QJsonValue>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The decoding rules shared by every value of the history file. A reader gives false when the value
// makes the document unreadable: a required key missing, null or of the wrong type, or a number that
// is not a whole number in range. An optional reader leaves its target empty for a missing or null key.
class VoiceHistoryCoding {
public:
    // The members of one object of the history file as its streaming reader met them. Texts stay
    // texts, so reading one converts nothing; a key given twice counts with its last value, as in a
    // QJsonObject. The members' storage is kept across clear(), for the next object.
    class Fields {
    public:
        void clear() { used = 0; }
        void addText(std::string_view key, QString text);
        void addValue(std::string_view key, QJsonValue value);
        // Undefined for a missing key.
        QJsonValue value(QLatin1String key) const;
        // The member's text when it is a string.
        const QString* text(QLatin1String key) const;

    private:
        struct Member {
            std::string key;
            bool isText = false;
            QString text;
            QJsonValue value;
        };
        Member& next(std::string_view key);
        const Member* find(QLatin1String key) const;

        std::vector<Member> members;
        size_t used = 0;
    };

    static bool readString(const QJsonObject& object, QLatin1String key, QString& target);
    static bool readString(const QJsonObject& object, QLatin1String key, std::optional<QString>& target);
    static bool readInteger(const QJsonObject& object, QLatin1String key, qint64& target);
    static bool readInteger(const QJsonObject& object, QLatin1String key, std::optional<qint64>& target);
    static bool readBool(const QJsonObject& object, QLatin1String key, bool& target);
    // Dates are numbers: seconds since 2001-01-01 00:00:00 UTC.
    static bool readDate(const QJsonObject& object, QLatin1String key, QDateTime& target);
    static bool readDate(const QJsonObject& object, QLatin1String key, std::optional<QDateTime>& target);
    static bool readString(const Fields& object, QLatin1String key, QString& target);
    static bool readString(const Fields& object, QLatin1String key, std::optional<QString>& target);
    static bool readInteger(const Fields& object, QLatin1String key, qint64& target);
    static bool readInteger(const Fields& object, QLatin1String key, std::optional<qint64>& target);
    static bool readBool(const Fields& object, QLatin1String key, bool& target);

    // Writes one compact JSON object straight into the file's bytes: saving a large history must not
    // build a document tree first. An absent value leaves its key out; it is never written as null.
    class ObjectWriter {
    public:
        explicit ObjectWriter(QByteArray& out);
        void field(const char* key, const QString& value);
        void field(const char* key, const std::optional<QString>& value);
        void field(const char* key, qint64 value);
        void field(const char* key, const std::optional<qint64>& value);
        void field(const char* key, bool value);
        void date(const char* key, const QDateTime& value);
        void date(const char* key, const std::optional<QDateTime>& value);
        // Writes the key; the caller then appends the value to the bytes it handed in.
        QByteArray& key(const char* key);
        void close();

    private:
        QByteArray& out;
        bool first = true;
    };

    // Strings compare by canonical equivalence, so a decomposed "é" equals a precomposed one.
    static bool sameText(const QString& a, const QString& b);
    static bool sameText(const std::optional<QString>& a, const std::optional<QString>& b);
};
