#include "Platform/Linux/DesktopSettingsCommand.h"

#include <QStandardPaths>

namespace
{

using Page = PermissionSources::Page;

struct Candidate {
    // Desktop names as XDG_CURRENT_DESKTOP writes them.
    QStringList desktops;
    Page page;
    QString program;
    QStringList arguments;
};

// Nothing in a desktop's settings installs a speech model or grants window capture, and only GNOME
// has a sound page that its program opens directly.
const QList<Candidate>& candidates()
{
    static const QList<Candidate> all {
        { { QStringLiteral("GNOME"), QStringLiteral("Unity") }, Page::accessibility,
            QStringLiteral("gnome-control-center"), { QStringLiteral("universal-access") } },
        { { QStringLiteral("GNOME"), QStringLiteral("Unity") }, Page::microphone,
            QStringLiteral("gnome-control-center"), { QStringLiteral("sound") } },
        { { QStringLiteral("XFCE") }, Page::accessibility, QStringLiteral("xfce4-accessibility-settings"), {} },
        { { QStringLiteral("MATE") }, Page::accessibility, QStringLiteral("mate-at-properties"), {} },
        // Older Plasma releases name the program systemsettings5.
        { { QStringLiteral("KDE") }, Page::accessibility, QStringLiteral("systemsettings"),
            { QStringLiteral("kcm_access") } },
        { { QStringLiteral("KDE") }, Page::accessibility, QStringLiteral("systemsettings5"),
            { QStringLiteral("kcm_access") } },
    };
    return all;
}

} // namespace

std::optional<DesktopSettingsCommand::Command> DesktopSettingsCommand::forPage(
    Page page, const QStringList& desktops, const ExecutableFinder& findExecutable)
{
    for (const QString& desktop : desktops) {
        for (const Candidate& candidate : candidates()) {
            if (candidate.page != page || !candidate.desktops.contains(desktop, Qt::CaseInsensitive))
                continue;
            const QString path = findExecutable(candidate.program);
            if (!path.isEmpty())
                return Command { path, candidate.arguments };
        }
    }
    return std::nullopt;
}

std::optional<DesktopSettingsCommand::Command> DesktopSettingsCommand::forPage(Page page)
{
    return forPage(page, currentDesktops(), [](const QString& name) { return QStandardPaths::findExecutable(name); });
}

QStringList DesktopSettingsCommand::currentDesktops()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}
