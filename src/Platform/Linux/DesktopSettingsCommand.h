#pragma once

#include "Platform/PermissionSources.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The command that opens a page of the desktop's own settings program. Each desktop has its own
// program, and GNOME's refuses to start in another desktop's session, so the program is chosen by
// the desktops the session names, and only one installed on PATH is ever offered.
class DesktopSettingsCommand
{
public:
    DesktopSettingsCommand() = delete;

    struct Command {
        // The full path of the program.
        QString program;
        QStringList arguments;

        bool operator==(const Command&) const = default;
    };

    // Gives the full path of a program found on PATH, or an empty text.
    using ExecutableFinder = std::function<QString(const QString& name)>;

    // The command for the page in the first of the desktops (in the order XDG_CURRENT_DESKTOP names
    // them) whose settings program has the page and is installed; none when no desktop has one.
    static std::optional<Command> forPage(
        PermissionSources::Page page, const QStringList& desktops, const ExecutableFinder& findExecutable);
    // The same for this session's desktops, with the programs on this process's PATH.
    static std::optional<Command> forPage(PermissionSources::Page page);
    // The desktops XDG_CURRENT_DESKTOP names, in its order.
    static QStringList currentDesktops();
};
