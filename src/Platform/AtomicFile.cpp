#include "Platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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
    const QString prefix = info.fileName() + temporarySuffix;
    const QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        bool isNumber = false;
        const qint64 pid = name.mid(prefix.size()).toLongLong(&isNumber);
        if (!isNumber || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
            continue;
        // A writer that still runs may be about to rename its file into place.
        if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
            continue;
        ::unlink(QFile::encodeName(folder.filePath(name)).constData());
    }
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
