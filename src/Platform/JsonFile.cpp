#include "Platform/JsonFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

JsonFile::Read JsonFile::read(const QString& path, qint64 maximumBytes)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return { Outcome::missing, {} };
    const auto bytes = readBytes(path, maximumBytes);
    if (!bytes)
        return { Outcome::unreadable, {} };
    QJsonParseError error {};
    QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return { Outcome::unreadable, {} };
    return { Outcome::parsed, std::move(document) };
}

std::optional<QByteArray> JsonFile::readBytes(const QString& path, qint64 maximumBytes)
{
    // A device or a pipe in the file's place would never end, or never open.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumBytes)
        return std::nullopt;
    // One byte beyond the size seen tells a file that grew meanwhile.
    QByteArray bytes = file.read(std::min(file.size(), maximumBytes) + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > file.size() || bytes.size() > maximumBytes)
        return std::nullopt;
    return bytes;
}
