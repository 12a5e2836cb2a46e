#include "Features/Localization/LocalizationBundle.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString lprojSuffix = QStringLiteral(".lproj");
}

LocalizationBundle::LocalizationBundle(QString rootPath) : root(std::move(rootPath)) {}

QStringList LocalizationBundle::localizations() const
{
    std::lock_guard lock(mutex);
    if (!names) {
        names.emplace();
        const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& folder : folders)
            if (folder.endsWith(lprojSuffix))
                names->append(folder.chopped(lprojSuffix.size()));
    }
    return *names;
}

std::optional<QString> LocalizationBundle::pathForLocalization(const QString& name) const
{
    if (!localizations().contains(name))
        return std::nullopt;
    return root + QLatin1Char('/') + name + lprojSuffix;
}

std::optional<QHash<QString, QString>> LocalizationBundle::table(const QString& localizationPath) const
{
    std::lock_guard lock(mutex);
    if (auto it = cache.find(localizationPath); it != cache.end())
        return it->second;
    std::optional<QHash<QString, QString>> result;
    QDir folder(localizationPath);
    if (folder.exists()) {
        QHash<QString, QString> merged;
        const QStringList files = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = object.constBegin(); it != object.constEnd(); ++it)
                if (it.value().isString())
                    merged.insert(it.key(), it.value().toString());
        }
        result = std::move(merged);
    }
    cache.emplace(localizationPath, result);
    return result;
}
