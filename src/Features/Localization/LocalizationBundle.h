#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>

// A folder of localisations: one "<code>.lproj" folder per language, each holding string tables
// (JSON objects of English key to translated text). All tables of a localisation together form its
// default table. The application's bundle is compiled into the binary; tests open folders on disk.
// The folder is listed once, on first use, and each table read once: every interface text is
// looked up here, so a lookup must not touch the file system.
class LocalizationBundle {
public:
    explicit LocalizationBundle(QString rootPath);

    // The localisation names ("en", "zh-Hans"), sorted by name, as the folder held them on first use.
    QStringList localizations() const;
    // The path of the localisation's folder, when the bundle has it.
    std::optional<QString> pathForLocalization(const QString& name) const;
    // The merged default table of the localisation at path; no value when it cannot be read.
    std::optional<QHash<QString, QString>> table(const QString& localizationPath) const;

    const QString& rootPath() const { return root; }

private:
    QString root;
    mutable std::mutex mutex;
    mutable std::optional<QStringList> names;
    mutable std::map<QString, std::optional<QHash<QString, QString>>> cache;
};
