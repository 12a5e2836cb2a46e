#include "Platform/Linux/XdgAutostartLoginItem.h"

#include "Platform/AtomicFile.h"
#include "Platform/Linux/DesktopEntryCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <optional>

#include <unistd.h>

namespace {

// Far more than any entry needs; a larger file is not one of ours.
constexpr qint64 maximumEntrySize = 64 * 1024;

// The nearest folder on the way to path that exists.
QString existingAncestor(QString path)
{
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

bool sameFile(const QString& a, const QString& b)
{
    const QString first = QFileInfo(a).canonicalFilePath();
    return !first.isEmpty() && first == QFileInfo(b).canonicalFilePath();
}

} // namespace

struct XdgAutostartLoginItem::Entry {
    std::optional<QStringList> command;
    bool hidden = false;
    bool ours = false;
};

XdgAutostartLoginItem::XdgAutostartLoginItem(QString configHome, QString executable,
                                             std::optional<QStringList> dataFolders)
    : configHome(std::move(configHome))
    , executable(std::move(executable))
    , dataFolders(std::move(dataFolders))
{
}

QString XdgAutostartLoginItem::configurationFolder() const
{
    if (!configHome.isEmpty())
        return configHome;
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(fromEnvironment))
        return fromEnvironment;
    const QString home = qEnvironmentVariable("HOME");
    return QDir::isAbsolutePath(home) ? home + QStringLiteral("/.config") : QString();
}

QStringList XdgAutostartLoginItem::applicationFolders() const
{
    if (dataFolders)
        return *dataFolders;
    QStringList folders;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(dataHome))
        folders.append(dataHome);
    else if (QDir::isAbsolutePath(home))
        folders.append(home + QStringLiteral("/.local/share"));
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& folder : system.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders.append(folder);
    }
    return folders;
}

QString XdgAutostartLoginItem::installedProgram() const
{
    // The first entry found is the one the launcher shows, as it is for every desktop file id.
    for (const QString& folder : applicationFolders()) {
        const QString path = folder + QStringLiteral("/applications/") + fileName;
        if (!QFileInfo::exists(path))
            continue;
        Entry entry;
        if (read(path, entry) != Presence::present || entry.hidden || !entry.command || entry.command->isEmpty())
            return QString();
        QString program = entry.command->first();
        if (!QDir::isAbsolutePath(program))
            program = QStandardPaths::findExecutable(program);
        const QFileInfo info(program);
        return !program.isEmpty() && info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QString();
}

QString XdgAutostartLoginItem::executablePath() const
{
    // An installed copy outlives the build folder or download the running one may come from.
    if (const QString installed = installedProgram(); !installed.isEmpty())
        return installed;
    const QString path = executable.isEmpty() ? QCoreApplication::applicationFilePath() : executable;
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile() && info.isExecutable() ? path : QString();
}

QString XdgAutostartLoginItem::entryPath() const
{
    const QString folder = configurationFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/autostart/") + fileName;
}

bool XdgAutostartLoginItem::folderWritable() const
{
    const QString folder = QFileInfo(entryPath()).absolutePath();
    const QByteArray nearest = QFile::encodeName(existingAncestor(folder));
    return QFileInfo(QString::fromLocal8Bit(nearest)).isDir() && access(nearest.constData(), W_OK | X_OK) == 0;
}

XdgAutostartLoginItem::Presence XdgAutostartLoginItem::read(const QString& path, Entry& entry)
{
    QFile file(path);
    if (!QFileInfo(file.fileName()).exists() && !QFileInfo(file.fileName()).isSymLink())
        return Presence::absent;
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumEntrySize)
        return Presence::unreadable;
    const QByteArray bytes = file.read(maximumEntrySize + 1);
    if (bytes.size() > maximumEntrySize)
        return Presence::unreadable;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return Presence::unreadable;

    bool inMainGroup = false;
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Exec"))
            entry.command = DesktopEntryCommand::read(value);
        else if (key == QStringLiteral("Hidden"))
            entry.hidden = value == QStringLiteral("true");
        else if (key == ownerKey)
            entry.ours = value == QStringLiteral("true");
    }
    return Presence::present;
}

LoginItem::Status XdgAutostartLoginItem::status() const
{
    const QString program = executablePath();
    if (program.isEmpty() || entryPath().isEmpty())
        return Status::notFound;
    Entry entry;
    switch (read(entryPath(), entry)) {
    case Presence::absent:
        return folderWritable() ? Status::notRegistered : Status::notFound;
    case Presence::unreadable:
        return Status::notFound;
    case Presence::present:
        break;
    }
    if (!entry.hidden && entry.command && !entry.command->isEmpty() && sameFile(entry.command->first(), program))
        return Status::enabled;
    if (!entry.ours)
        return Status::notFound;
    return folderWritable() ? Status::notRegistered : Status::notFound;
}

std::optional<LoginItem::Error> XdgAutostartLoginItem::registerApplication()
{
    const QString program = executablePath();
    const QString path = entryPath();
    if (program.isEmpty() || path.isEmpty())
        return Error::unavailable;
    Entry entry;
    const Presence presence = read(entryPath(), entry);
    if (presence == Presence::unreadable || (presence == Presence::present && !entry.ours))
        return Error::unavailable;

    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return Error::writeFailed;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString contents = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tolvane\nExec=")
        + DesktopEntryCommand::write({program})
        + QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n") + ownerKey + QStringLiteral("=true\n");
    if (!AtomicFile::write(path, contents.toUtf8()).isEmpty())
        return Error::writeFailed;
    return std::nullopt;
}

std::optional<LoginItem::Error> XdgAutostartLoginItem::unregisterApplication()
{
    const QString path = entryPath();
    if (path.isEmpty())
        return std::nullopt;
    Entry entry;
    switch (read(entryPath(), entry)) {
    case Presence::absent:
        return std::nullopt;
    case Presence::unreadable:
        return Error::unavailable;
    case Presence::present:
        break;
    }
    if (!entry.ours)
        return Error::unavailable;
    return QFile::remove(path) ? std::nullopt : std::optional(Error::removeFailed);
}
