#include "Platform/Linux/DesktopSettingsCommand.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using Page = PermissionSources::Page;
using Command = DesktopSettingsCommand::Command;

} // namespace

TEST(DesktopSettingsCommand, OpensTheSettingsOfTheSessionsOwnDesktopOnlyWhenItsProgramIsInstalled)
{
    const QStringList everything { "gnome-control-center", "xfce4-accessibility-settings", "mate-at-properties",
        "systemsettings", "systemsettings5" };
    struct Case {
        const char* name;
        QString desktops;
        QStringList installed;
        Page page;
        std::optional<Command> command;
    };
    const QList<Case> cases {
        { "GNOME", "GNOME", everything, Page::accessibility,
            Command { "/usr/bin/gnome-control-center", { "universal-access" } } },
        { "GNOME as a distribution names it", "ubuntu:GNOME", everything, Page::accessibility,
            Command { "/usr/bin/gnome-control-center", { "universal-access" } } },
        { "GNOME's sound page", "GNOME", everything, Page::microphone,
            Command { "/usr/bin/gnome-control-center", { "sound" } } },
        { "Xfce", "XFCE", everything, Page::accessibility, Command { "/usr/bin/xfce4-accessibility-settings", {} } },
        { "MATE", "MATE", everything, Page::accessibility, Command { "/usr/bin/mate-at-properties", {} } },
        { "KDE", "KDE", everything, Page::accessibility, Command { "/usr/bin/systemsettings", { "kcm_access" } } },
        { "KDE with only the older program", "KDE", { "systemsettings5" }, Page::accessibility,
            Command { "/usr/bin/systemsettings5", { "kcm_access" } } },
        { "names compared without case", "xfce", everything, Page::accessibility,
            Command { "/usr/bin/xfce4-accessibility-settings", {} } },
        { "the first desktop with an installed program", "Budgie:MATE:GNOME", { "gnome-control-center" },
            Page::accessibility, Command { "/usr/bin/gnome-control-center", { "universal-access" } } },
        // GNOME's program refuses to run in another desktop's session.
        { "another desktop's program is never used", "XFCE", { "gnome-control-center" }, Page::accessibility,
            std::nullopt },
        { "no desktop named", "", everything, Page::accessibility, std::nullopt },
        { "an unknown desktop", "openbox", everything, Page::accessibility, std::nullopt },
        { "the program is not installed", "GNOME", {}, Page::accessibility, std::nullopt },
        { "a desktop without a sound page", "XFCE", everything, Page::microphone, std::nullopt },
        { "no settings install a speech model", "GNOME", everything, Page::speechRecognition, std::nullopt },
        { "no settings grant window capture", "KDE", everything, Page::screenRecording, std::nullopt },
    };
    for (const Case& c : cases) {
        const auto find = [&](const QString& name) {
            return c.installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        };
        const QStringList desktops = c.desktops.split(':', Qt::SkipEmptyParts);
        EXPECT_EQ(DesktopSettingsCommand::forPage(c.page, desktops, find), c.command) << c.name;
    }
}

TEST(DesktopSettingsCommand, ReadsTheSessionsDesktopsAndProgramsOnPath)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile program(bin.filePath("mate-at-properties"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    const QByteArray path = qgetenv("PATH");
    const std::optional<QByteArray> desktop = qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP")
        ? std::optional(qgetenv("XDG_CURRENT_DESKTOP"))
        : std::nullopt;
    qputenv("PATH", bin.path().toUtf8());
    qputenv("XDG_CURRENT_DESKTOP", "X-Cinnamon:MATE");
    EXPECT_EQ(DesktopSettingsCommand::currentDesktops(), (QStringList { "X-Cinnamon", "MATE" }));
    EXPECT_EQ(DesktopSettingsCommand::forPage(Page::accessibility), (Command { program.fileName(), {} }));
    qputenv("XDG_CURRENT_DESKTOP", "");
    EXPECT_EQ(DesktopSettingsCommand::forPage(Page::accessibility), std::nullopt);
    qputenv("PATH", path);
    if (desktop)
        qputenv("XDG_CURRENT_DESKTOP", *desktop);
    else
        qunsetenv("XDG_CURRENT_DESKTOP");
}
