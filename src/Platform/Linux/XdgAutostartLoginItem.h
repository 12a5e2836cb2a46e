#pragma once

#include "Platform/LoginItem.h"

#include <QString>

// Launch at login through the desktop's autostart folder: the entry
// $XDG_CONFIG_HOME/autostart/tolvane.desktop (~/.config when the variable is unset or not absolute).
// An entry this application did not write is never changed or removed.
class XdgAutostartLoginItem final : public LoginItem
{
public:
    static inline const QString fileName = QStringLiteral("tolvane.desktop");
    // The line that marks an entry as written here.
    static inline const QString ownerKey = QStringLiteral("X-Tolvane-Autostart");

    // Empty arguments are read at each call: the configuration folder from the environment, the
    // executable as the running one.
    explicit XdgAutostartLoginItem(QString configHome = QString(), QString executable = QString());

    Status status() const override;
    std::optional<Error> registerApplication() override;
    std::optional<Error> unregisterApplication() override;

    QString entryPath() const;

private:
    struct Entry;
    enum class Presence { absent, unreadable, present };

    QString configurationFolder() const;
    QString executablePath() const;
    bool folderWritable() const;
    Presence read(Entry& entry) const;

    QString configHome;
    QString executable;
};
