#include "Platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

QString runtimeBase()
{
    const QByteArray value = qgetenv("XDG_RUNTIME_DIR");
    if (!value.isEmpty() && QFileInfo(QString::fromLocal8Bit(value)).isDir())
        return QString::fromLocal8Bit(value) + QStringLiteral("/tolvane");
    return QDir::tempPath() + QStringLiteral("/tolvane-") + QString::number(getuid());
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

QString AppPaths::runtime()
{
    return ensured(runtimeBase());
}

QString AppPaths::temporary()
{
    return ensured(runtimeBase() + QStringLiteral("/tmp"));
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
