#include "Platform/JsonFile.h"

#include <QFile>
#include <QFileInfo>

JsonFile::Read JsonFile::read(const QString& path, qint64 maximumBytes)
{
    QFile file(path);
    if (!file.exists() && !QFileInfo(path).isSymLink())
        return { Outcome::missing, {} };
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumBytes)
        return { Outcome::unreadable, {} };
    // The size is read again through the open file: it may have grown since.
    const QByteArray bytes = file.read(maximumBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maximumBytes)
        return { Outcome::unreadable, {} };
    QJsonParseError error {};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return { Outcome::unreadable, {} };
    return { Outcome::parsed, std::move(document) };
}
