#pragma once

#include "Platform/LoginItem.h"

#include <QString>
#include <QStringList>

#include <optional>

// Launch at login through the desktop's autostart folder: the entry
// $XDG_CONFIG_HOME/autostart/tolvane.desktop (~/.config when the variable is unset or not absolute).
// It starts the installed copy of the application when there is one (the program of the
// applications/tolvane.desktop entry the launcher finds first in the data folders), else the
// running one. An entry this application did not write is never changed or removed.
class XdgAutostartLoginItem final : public LoginItem
{
public:
    static inline const QString fileName = QStringLiteral("tolvane.desktop");
    // The line that marks an entry as written here.
    static inline const QString ownerKey = QStringLiteral("X-Tolvane-Autostart");

    // Empty arguments are read at each call: the configuration folder from the environment, the
    // executable as the running one, the data folders from $XDG_DATA_HOME and $XDG_DATA_DIRS.
    explicit XdgAutostartLoginItem(QString configHome = QString(), QString executable = QString(),
                                   std::optional<QStringList> dataFolders = std::nullopt);

    Status status() const override;
    std::optional<Error> registerApplication() override;
    std::optional<Error> unregisterApplication() override;

    QString entryPath() const;

private:
    struct Entry;
    enum class Presence { absent, unreadable, present };

    QString configurationFolder() const;
    QStringList applicationFolders() const;
    QString installedProgram() const;
    QString executablePath() const;
    bool folderWritable() const;
    static Presence read(const QString& path, Entry& entry);

    QString configHome;
    QString executable;
    std::optional<QStringList> dataFolders;
};
