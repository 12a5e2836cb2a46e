#include "Features/FileTranscription/PreparedFileAudio.h"

#include "Features/FileTranscription/FileMediaReader.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

Result<QByteArray, FileTranscriptionError> PreparedFileAudio::read(const FrameRange& range) const
{
    if (range.lowerBound < 0 || range.upperBound > frames || range.upperBound < range.lowerBound)
        return FileTranscriptionError(FileTranscriptionError::Code::incomplete);
    if (range.count() == 0)
        return QByteArray();
    const int file = ::open(QFile::encodeName(url.toLocalFile()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return FileTranscriptionError(FileTranscriptionError::Code::incomplete);
    QByteArray bytes(qsizetype(range.count() * 2), Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(file, bytes.data() + done, size_t(bytes.size() - done), off_t(range.lowerBound * 2 + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    ::close(file);
    if (done < bytes.size())
        return FileTranscriptionError(FileTranscriptionError::Code::incomplete);
    return bytes;
}

void PreparedFileAudio::remove() const
{
    FileMediaReader::removeJobFolder(QFileInfo(url.toLocalFile()).absolutePath());
}
