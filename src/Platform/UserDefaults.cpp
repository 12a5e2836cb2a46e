#include "Platform/UserDefaults.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace {

// Byte values are kept as an object with this single member, so they stay apart from strings.
const QString bytesMember = QStringLiteral("$base64");
constexpr qint64 maxFileSize = 64LL * 1024 * 1024;

} // namespace

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(QString path) : filePath(std::move(path))
{
    load();
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard()
{
    // One object for the whole process, never replaced: long-lived parts keep a reference to it
    // from their first use, which may come before the application installs its file.
    static UserDefaults instance;
    return instance;
}

void UserDefaults::installStandard(std::unique_ptr<UserDefaults> defaults)
{
    UserDefaults& target = standard();
    if (defaults.get() == &target)
        return;
    if (!defaults)
        defaults = std::make_unique<UserDefaults>();
    std::scoped_lock lock(target.mutex, defaults->mutex);
    target.filePath = std::move(defaults->filePath);
    target.movedAside = std::move(defaults->movedAside);
    target.values = std::move(defaults->values);
}

QString UserDefaults::standardPath()
{
    return AppPaths::configuration() + QStringLiteral("/defaults.json");
}

void UserDefaults::load()
{
    AtomicFile::removeLeftovers(filePath);
    QFile file(filePath);
    if (!file.exists())
        return;
    QByteArray bytes;
    bool readable = file.open(QIODevice::ReadOnly) && file.size() <= maxFileSize;
    if (readable)
        bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = readable ? QJsonDocument::fromJson(bytes, &error) : QJsonDocument();
    if (readable && error.error == QJsonParseError::NoError && document.isObject()) {
        values = document.object();
        return;
    }
    movedAside = AtomicFile::moveAside(filePath);
    Log::error(QStringLiteral("UserDefaults"),
               QStringLiteral("Unreadable settings file moved to %1; starting with empty settings")
                   .arg(movedAside.isEmpty() ? QStringLiteral("(could not move)") : movedAside));
    if (movedAside.isEmpty())
        filePath.clear(); // never overwrite a file we could not keep aside
}

void UserDefaults::save()
{
    if (filePath.isEmpty())
        return;
    const QByteArray bytes = QJsonDocument(values).toJson(QJsonDocument::Indented);
    if (auto error = AtomicFile::write(filePath, bytes); !error.isEmpty())
        Log::error(QStringLiteral("UserDefaults"), QStringLiteral("Unable to save settings: %1").arg(error));
}

std::optional<QJsonValue> UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(mutex);
    auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    return it.value();
}

void UserDefaults::store(const QString& key, const QJsonValue& value)
{
    std::lock_guard lock(mutex);
    values.insert(key, value);
    save();
}

bool UserDefaults::contains(const QString& key) const
{
    return value(key).has_value();
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex);
    if (values.contains(key)) {
        values.remove(key);
        save();
    }
}

QStringList UserDefaults::keys(const QString& prefix) const
{
    std::lock_guard lock(mutex);
    QStringList result;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (it.key().startsWith(prefix))
            result.append(it.key());
    return result;
}

std::optional<bool> UserDefaults::optionalBool(const QString& key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->isBool())
        return v->toBool();
    if (v->isDouble())
        return v->toDouble() != 0;
    return std::nullopt;
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    return optionalBool(key).value_or(fallback);
}

std::optional<qint64> UserDefaults::optionalInteger(const QString& key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->isDouble()) {
        // A number outside the 64-bit range (1e300 in a hand-edited file) has no integer value.
        const double number = v->toDouble();
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (!(number >= -limit && number < limit))
            return std::nullopt;
        return qint64(number);
    }
    if (v->isBool())
        return v->toBool() ? 1 : 0;
    return std::nullopt;
}

qint64 UserDefaults::integer(const QString& key, qint64 fallback) const
{
    return optionalInteger(key).value_or(fallback);
}

std::optional<double> UserDefaults::optionalDouble(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    return v->toDouble();
}

double UserDefaults::doubleValue(const QString& key, double fallback) const
{
    return optionalDouble(key).value_or(fallback);
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : v->toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isObject())
        return std::nullopt;
    const QJsonObject object = v->toObject();
    if (object.size() != 1 || !object.value(bytesMember).isString())
        return std::nullopt;
    return QByteArray::fromBase64(object.value(bytesMember).toString().toLatin1());
}

std::optional<QJsonValue> UserDefaults::json(const QString& key) const
{
    return value(key);
}

void UserDefaults::setBool(const QString& key, bool v) { store(key, QJsonValue(v)); }
void UserDefaults::setInteger(const QString& key, qint64 v) { store(key, QJsonValue(v)); }
void UserDefaults::setDouble(const QString& key, double v) { store(key, QJsonValue(v)); }
void UserDefaults::setString(const QString& key, const QString& v) { store(key, QJsonValue(v)); }
void UserDefaults::setStringList(const QString& key, const QStringList& v)
{
    store(key, QJsonArray::fromStringList(v));
}
void UserDefaults::setData(const QString& key, const QByteArray& v)
{
    store(key, QJsonObject{{bytesMember, QString::fromLatin1(v.toBase64())}});
}
void UserDefaults::setJson(const QString& key, const QJsonValue& v) { store(key, v); }
