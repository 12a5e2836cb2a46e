#include "Platform/Linux/X11Workspace.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>

namespace {

// Desktop entries are small; anything bigger is not one.
constexpr qint64 maximumEntrySize = 256 * 1024;
constexpr int maximumEntries = 10000;

struct DesktopEntry {
    QString name;
    QString startupWMClass;
};

// Reads the [Desktop Entry] group's name (in the system's language when given) and WM class.
std::optional<DesktopEntry> readDesktopEntry(const QString& path)
{
    QFile file(path);
    if (file.size() > maximumEntrySize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString language = QLocale::system().name();
    const QStringList localisedKeys = { "Name[" + language + "]", "Name[" + language.section('_', 0, 0) + "]" };
    QHash<QString, QString> values;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals <= 0 || line.startsWith('#'))
            continue;
        values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    DesktopEntry entry;
    entry.name = values.value("Name");
    for (const QString& key : localisedKeys) {
        if (values.contains(key)) {
            entry.name = values.value(key);
            break;
        }
    }
    entry.startupWMClass = values.value("StartupWMClass");
    if (entry.name.isEmpty())
        return std::nullopt;
    return entry;
}

QHash<QString, QString> loadDesktopEntryNames()
{
    QHash<QString, QString> byFileName;
    QHash<QString, QString> byClass;
    int read = 0;
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : folders) {
        const QFileInfoList files = QDir(folder).entryInfoList({ "*.desktop" }, QDir::Files);
        for (const QFileInfo& file : files) {
            if (read++ >= maximumEntries)
                break;
            const auto entry = readDesktopEntry(file.filePath());
            if (!entry)
                continue;
            // Earlier folders take precedence, like the desktop's own lookup.
            const QString fileName = file.completeBaseName().toLower();
            if (!byFileName.contains(fileName))
                byFileName.insert(fileName, entry->name);
            const QString wmClass = entry->startupWMClass.toLower();
            if (!wmClass.isEmpty() && !byClass.contains(wmClass))
                byClass.insert(wmClass, entry->name);
        }
    }
    for (auto it = byFileName.cbegin(); it != byFileName.cend(); ++it) {
        if (!byClass.contains(it.key()))
            byClass.insert(it.key(), it.value());
    }
    return byClass;
}

} // namespace

std::optional<Workspace::RunningApplication> X11Workspace::frontmostApplication()
{
    const auto client = x11.activeClient();
    // Without a process id the application cannot be told apart from others.
    if (!client || !client->pid)
        return std::nullopt;
    RunningApplication application;
    application.pid = *client->pid;
    if (!client->className.isEmpty())
        application.bundleIdentifier = client->className;
    const QString name = applicationName(*client);
    if (!name.isEmpty())
        application.localizedName = name;
    return application;
}

QString X11Workspace::applicationName(const X11Connection::ClientWindow& client)
{
    if (!desktopEntryNames)
        desktopEntryNames = loadDesktopEntryNames();
    for (const QString& key : { client.className.toLower(), client.instanceName.toLower() }) {
        if (!key.isEmpty() && desktopEntryNames->contains(key))
            return desktopEntryNames->value(key);
    }
    return client.className;
}

QList<QRectF> X11Workspace::screenFrames()
{
    QList<QRectF> frames;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return frames;
    const QRect origin = primary->geometry();
    QList<QScreen*> screens = QGuiApplication::screens();
    screens.removeAll(primary);
    screens.prepend(primary);
    for (const QScreen* screen : screens) {
        const QRect g = screen->geometry();
        // y grows upwards from the bottom edge of the primary screen.
        frames.append(QRectF(
            g.x() - origin.x(), (origin.y() + origin.height()) - (g.y() + g.height()), g.width(), g.height()));
    }
    return frames;
}

QList<Workspace::WindowInfo> X11Workspace::windowList()
{
    return x11.windowList().value_or(QList<WindowInfo>());
}

bool X11Workspace::activateWindow(quint32 number)
{
    return x11.activate(number);
}
