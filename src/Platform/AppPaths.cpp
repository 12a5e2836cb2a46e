#include "Platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString envFolder(const char* name, const QString& fallbackBelowHome)
{
    const QByteArray value = qgetenv(name);
    if (!value.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(value)))
        return QString::fromLocal8Bit(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

// A folder is private when it is a real folder (not a link) of this user with mode 0700.
bool isPrivateFolder(const QByteArray& native)
{
    struct stat st {};
    return lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()
        && (st.st_mode & 0777) == 0700;
}

// The temp folder's stand-in for a taken "tolvane-<uid>": the first private "tolvane-<uid>-XXXXXX"
// found there (so that every start finds the same lock), or a new one made by mkdtemp, which never
// reuses a name someone else made.
std::optional<QString> privateTemporaryFolder(const QString& taken)
{
    const QFileInfo info(taken);
    const QString prefix = info.fileName() + QLatin1Char('-');
    const QDir parent = info.absoluteDir();
    QStringList candidates = parent.entryList({prefix + QStringLiteral("??????")}, QDir::Dirs | QDir::Hidden | QDir::System);
    candidates.sort();
    for (const QString& name : candidates) {
        const QString path = parent.filePath(name);
        if (isPrivateFolder(QFile::encodeName(path)))
            return path;
    }
    QByteArray pattern = QFile::encodeName(taken + QStringLiteral("-XXXXXX"));
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    return QFile::decodeName(pattern);
}

std::optional<QString> runtimeFolder()
{
    const QByteArray value = qgetenv("XDG_RUNTIME_DIR");
    if (!value.isEmpty() && QFileInfo(QString::fromLocal8Bit(value)).isDir()) {
        const QString folder = QString::fromLocal8Bit(value) + QStringLiteral("/tolvane");
        if (AppPaths::makePrivateFolder(folder))
            return folder;
    }
    const QString folder = QDir::tempPath() + QStringLiteral("/tolvane-") + QString::number(getuid());
    if (AppPaths::makePrivateFolder(folder))
        return folder;
    return privateTemporaryFolder(folder);
}

QString ensured(const QString& path)
{
    AppPaths::makePrivateFolder(path);
    return path;
}

} // namespace

QString AppPaths::applicationSupport()
{
    return ensured(envFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Tolvane"));
}

QString AppPaths::configuration()
{
    return ensured(envFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Tolvane"));
}

std::optional<QString> AppPaths::runtime()
{
    return runtimeFolder();
}

std::optional<QString> AppPaths::temporary()
{
    const auto runtime = runtimeFolder();
    if (!runtime || !makePrivateFolder(*runtime + QStringLiteral("/tmp")))
        return std::nullopt;
    return *runtime + QStringLiteral("/tmp");
}

bool AppPaths::makePrivateFolder(const QString& path)
{
    QFileInfo info(path);
    if (!info.exists() && !QDir().mkpath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // A folder someone else owns (a planted folder in a shared temp dir) is never used.
    if (st.st_uid != getuid())
        return false;
    if ((st.st_mode & 0777) != 0700)
        return chmod(native.constData(), 0700) == 0;
    return true;
}
