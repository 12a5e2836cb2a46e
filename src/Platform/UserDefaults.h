#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

// The user's settings: flat keys with typed values. Readers supply their own default.
// Backed by one JSON file, written atomically with mode 0600 after every change, or kept in memory.
// Safe to use from any thread.
class UserDefaults {
public:
    // In memory only (tests, or when the settings file cannot be used).
    UserDefaults();
    // Backed by the file at path; the file is created on the first change. A file that cannot be
    // parsed is moved aside (kept) and the settings start empty.
    explicit UserDefaults(QString path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The settings of this process: the file under the configuration folder once
    // installStandard() ran (the application does at start-up), an in-memory store otherwise.
    // Installing moves the given store's settings and file into the one standard object (no store:
    // empty, in memory), so references taken earlier stay valid and see the installed settings.
    static UserDefaults& standard();
    static void installStandard(std::unique_ptr<UserDefaults> defaults);
    static QString standardPath();

    bool contains(const QString& key) const;
    void remove(const QString& key);

    // Typed reads: the stored value when it has the asked type, otherwise the fallback
    // (or no value). Numbers convert between integer and double; bools accept numbers.
    bool boolValue(const QString& key, bool fallback = false) const;
    std::optional<bool> optionalBool(const QString& key) const;
    qint64 integer(const QString& key, qint64 fallback = 0) const;
    std::optional<qint64> optionalInteger(const QString& key) const;
    double doubleValue(const QString& key, double fallback = 0) const;
    std::optional<double> optionalDouble(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QJsonValue> json(const QString& key) const;
    // Every key that begins with prefix.
    QStringList keys(const QString& prefix = QString()) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void setData(const QString& key, const QByteArray& value);
    void setJson(const QString& key, const QJsonValue& value);

    // Where the file is kept; empty for an in-memory store.
    QString path() const { return filePath; }
    // The place an unreadable file was moved to at load, if that happened.
    QString movedAsidePath() const { return movedAside; }

private:
    void load();
    void store(const QString& key, const QJsonValue& value);
    void save();
    std::optional<QJsonValue> value(const QString& key) const;

    QString filePath;
    QString movedAside;
    QJsonObject values;
    mutable std::mutex mutex;
};
