#include "Platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString temporarySuffix = QStringLiteral(".tmp-");

// Past a file-size limit (ulimit -f) the kernel sends SIGXFSZ, whose default ends the process with
// the save half done; ignored, the write fails with EFBIG and the old file stays.
void ignoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// Removes "<target>.tmp-<pid>" files in folder whose target is one of the caller's and whose writer
// has ended.
void removeDeadWritersFiles(const QString& folder, const std::function<bool(const QString&)>& isTarget)
{
    const QDir directory(folder);
    for (const QString& name : directory.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const qsizetype mark = name.lastIndexOf(temporarySuffix);
        if (mark <= 0 || !isTarget(name.left(mark)))
            continue;
        bool isNumber = false;
        const qint64 pid = QStringView(name).mid(mark + temporarySuffix.size()).toLongLong(&isNumber);
        if (!isNumber || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
            continue;
        // A writer that still runs may be about to rename its file into place; EPERM is a live
        // process of another user.
        if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
            continue;
        const QByteArray native = QFile::encodeName(directory.filePath(name));
        struct stat file {};
        if (::lstat(native.constData(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid())
            continue;
        ::unlink(native.constData());
    }
}

} // namespace

QString AtomicFile::write(const QString& path, const QByteArray& bytes)
{
    return write(path, QList<QByteArrayView> { bytes });
}

QString AtomicFile::write(const QString& path, const QList<QByteArrayView>& parts)
{
    ignoreFileSizeSignal();
    const QString temporary = path + temporarySuffix + QString::number(getpid());
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    const int fd = ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    fchmod(fd, 0600);
    for (const QByteArrayView part : parts) {
        const char* cursor = part.data();
        qint64 left = part.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, cursor, size_t(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                const QString reason = QString::fromLocal8Bit(std::strerror(errno));
                ::close(fd);
                ::unlink(nativeTemporary.constData());
                return reason;
            }
            cursor += written;
            left -= written;
        }
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(nativeTemporary.constData());
        return reason;
    }
    if (::rename(nativeTemporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(nativeTemporary.constData());
        return reason;
    }
    // Make the rename itself durable.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return QString();
}

void AtomicFile::removeLeftovers(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    removeDeadWritersFiles(info.absolutePath(), [&name](const QString& target) { return target == name; });
}

void AtomicFile::removeLeftovers(const QString& folder, const QStringList& namePatterns)
{
    QList<QRegularExpression> patterns;
    for (const QString& pattern : namePatterns)
        patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)));
    removeDeadWritersFiles(folder, [&patterns](const QString& target) {
        return std::any_of(patterns.cbegin(), patterns.cend(),
            [&target](const QRegularExpression& pattern) { return pattern.match(target).hasMatch(); });
    });
}

QString AtomicFile::moveAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return QString();
    return target;
}
