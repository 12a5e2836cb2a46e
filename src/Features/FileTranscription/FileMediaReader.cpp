#include "Features/FileTranscription/FileMediaReader.h"

#include "Features/Speech/AudioPCMEncoder.h"
#include "Features/FileTranscription/FileAudioNormalizer.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Platform/AppPaths.h"
#include "Platform/MediaReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using Code = FileTranscriptionError::Code;

const QString rootName = QStringLiteral("Tolvane-file-transcription");
const QStringList videoExtensions = {"mp4", "mov", "m4v"};

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A real folder (not a link to one) that this user owns.
bool isOwnFolder(const QString& path)
{
    struct stat st {};
    return lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// Whether the process that made the job folder of that name ("<UUID>.<pid>") still runs. A folder
// named otherwise has no owner to wait for.
bool ownerRuns(const QString& name)
{
    const qsizetype mark = name.lastIndexOf(QLatin1Char('.'));
    if (mark < 0 || QUuid::fromString(QStringView(name).left(mark)).isNull())
        return false;
    bool isNumber = false;
    const qint64 pid = QStringView(name).mid(mark + 1).toLongLong(&isNumber);
    if (!isNumber || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // EPERM: a live process of another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The root, created 0700 when missing; nothing when it cannot be made or is not this user's own
// folder.
std::optional<QString> ensuredRoot()
{
    const QString root = FileMediaReader::temporaryRoot();
    const QString base = QFileInfo(root).absolutePath();
    if (qEnvironmentVariableIsEmpty("TMPDIR") ? !AppPaths::makePrivateFolder(base) : !QDir().mkpath(base))
        return std::nullopt;
    if (::mkdir(native(root).constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isOwnFolder(root) || ::chmod(native(root).constData(), 0700) != 0)
        return std::nullopt;
    return root;
}

// Bytes a new job folder's volume can still take; nothing when unknown.
std::optional<qint64> availableCapacity(const QString& path)
{
    struct statvfs fs {};
    if (statvfs(native(path).constData(), &fs) != 0)
        return std::nullopt;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

AnyError cancelled()
{
    return FileTranscriptionCancellation::Cancelled{};
}

FileTranscriptionError mapped(MediaReader::Error error, Code noTrack)
{
    switch (error) {
    case MediaReader::Error::unreadable:
        return Code::unreadable;
    case MediaReader::Error::noTrack:
        return noTrack;
    case MediaReader::Error::invalid:
        break;
    }
    return Code::invalidMedia;
}

// Writes the decoded audio to "audio.pcm" as it comes, checking the size limit before every write
// and reporting whole percents of the expected length.
class PCMWriter {
public:
    PCMWriter(int file, double duration, const std::function<void(double)>& progress)
        : file(file), duration(duration), progress(progress)
    {
    }

    std::optional<FileTranscriptionError> append(const QByteArray& chunk)
    {
        if (chunk.isEmpty())
            return std::nullopt;
        const qint64 total = written + chunk.size();
        if (auto error = FileTranscriptionLimits::validate(double(total) / FileTranscriptionLimits::bytesPerSecond, total))
            return error;
        qsizetype done = 0;
        while (done < chunk.size()) {
            const ssize_t put = ::write(file, chunk.constData() + done, size_t(chunk.size() - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return Code::storage;
            done += put;
        }
        written = total;
        const int percent = int(std::min(100.0, std::floor(double(written) / FileTranscriptionLimits::bytesPerSecond / duration * 100)));
        if (percent != reported) {
            reported = percent;
            if (progress)
                progress(percent / 100.0);
        }
        return std::nullopt;
    }

    qint64 bytes() const { return written; }

private:
    int file;
    double duration;
    const std::function<void(double)>& progress;
    qint64 written = 0;
    int reported = -1;
};

Result<qint64, AnyError> decode(const FileMediaInfo& info, const FileTranscriptionCancellation& cancellation,
                                PCMWriter& writer)
{
    auto reader = MediaReader::open(info.url.toLocalFile(), info.trackIndex);
    if (!reader)
        return AnyError(mapped(reader.error(), info.trackIndex < 0 ? Code::invalidMedia : Code::noAudio));
    // In effect no limit: the 2 GiB check of every chunk bounds the audio.
    AudioPCMEncoder encoder((qint64(1) << 61) - 1, true);
    // Converted audio goes to the file unless the job was cancelled meanwhile; an encoder error
    // other than the service's size limit means audio that cannot be converted.
    const auto store = [&](const Result<QByteArray, AnyError>& chunk) -> std::optional<AnyError> {
        if (!chunk)
            return chunk.error().is<ServiceError>() ? chunk.error() : AnyError(FileTranscriptionError(Code::invalidMedia));
        if (cancellation.isCancelled())
            return cancelled();
        if (auto error = writer.append(chunk.value()))
            return AnyError(*error);
        return std::nullopt;
    };
    while (true) {
        if (cancellation.isCancelled())
            return cancelled();
        auto block = reader.value()->read();
        if (!block)
            return AnyError(FileTranscriptionError(Code::invalidMedia));
        if (!block.value())
            break;
        auto mono = FileAudioNormalizer::mono(*block.value());
        if (!mono)
            return AnyError(mono.error());
        if (auto error = store(encoder.encode(mono.value())))
            return *error;
    }
    if (auto error = store(encoder.finish()))
        return *error;
    return writer.bytes();
}

} // namespace

QString FileMediaReader::temporaryRoot()
{
    const QString tmpdir = qEnvironmentVariable("TMPDIR");
    const QString base = !tmpdir.isEmpty() && QDir::isAbsolutePath(tmpdir)
        ? QDir::cleanPath(tmpdir)
        : QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/tolvane-files-") + QString::number(getuid());
    return base + QLatin1Char('/') + rootName;
}

Result<FileMediaInfo, AnyError> FileMediaReader::inspect(const QUrl& url, const FileTranscriptionCancellation& cancellation)
{
    if (cancellation.isCancelled())
        return cancelled();
    if (!url.isLocalFile())
        return AnyError(FileTranscriptionError(Code::singleFile));
    const QString path = url.toLocalFile();
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!FileTranscriptionLimits::extensions.contains(extension))
        return AnyError(FileTranscriptionError(Code::unsupported));
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return AnyError(FileTranscriptionError(Code::unreadable));
    if (::access(native(path).constData(), R_OK) != 0)
        return AnyError(FileTranscriptionError(Code::unreadable));
    if (st.st_size > maximumSourceBytes)
        return AnyError(FileTranscriptionError(Code::sourceTooLarge));

    FileMediaInfo info{url, 0, qint64(st.st_size), 0, -1};
    const auto description = MediaReader::describe(path);
    // A plain audio file is read as a whole, through its first decodable audio track.
    if (!videoExtensions.contains(extension) && description) {
        for (const MediaReader::AudioTrack& track : description.value().audioTracks) {
            if (!track.decodable)
                continue;
            if (!std::isfinite(track.duration) || track.duration <= 0)
                return AnyError(FileTranscriptionError(Code::invalidMedia));
            info.duration = track.duration;
            info.audioTracks = 1;
            return info;
        }
    }
    if (!description)
        return AnyError(mapped(description.error(), Code::noAudio));
    const QList<MediaReader::AudioTrack>& tracks = description.value().audioTracks;
    for (int index = 0; index < tracks.size(); ++index) {
        if (cancellation.isCancelled())
            return cancelled();
        if (!tracks[index].decodable || !std::isfinite(tracks[index].duration) || tracks[index].duration <= 0)
            continue;
        info.duration = tracks[index].duration;
        info.audioTracks = int(tracks.size());
        info.trackIndex = index;
        return info;
    }
    return AnyError(FileTranscriptionError(Code::noAudio));
}

Result<PreparedFileAudio, AnyError> FileMediaReader::prepare(const FileMediaInfo& info, const FileTranscriptionLimits& limits,
                                                             const FileTranscriptionCancellation& cancellation,
                                                             const std::function<void(double)>& progress)
{
    if (cancellation.isCancelled())
        return cancelled();
    if (auto error = FileTranscriptionLimits::validate(info.duration))
        return AnyError(*error);
    const auto root = ensuredRoot();
    if (!root)
        return AnyError(FileTranscriptionError(Code::storage));
    // Named after this process too, so that another start's clean-up can tell a running job from one
    // whose process is gone.
    const QString folder = *root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QLatin1Char('.') + QString::number(::getpid());
    // A new name each time: mkdir fails rather than reuse anything that is already there.
    if (::mkdir(native(folder).constData(), 0700) != 0)
        return AnyError(FileTranscriptionError(Code::storage));
    const auto fail = [&](AnyError error) -> Result<PreparedFileAudio, AnyError> {
        removeJobFolder(folder);
        return error;
    };
    const qint64 needed = qint64(info.duration * FileTranscriptionLimits::bytesPerSecond) + limits.bytes;
    if (const auto capacity = availableCapacity(folder); capacity && *capacity < needed)
        return fail(FileTranscriptionError(Code::storage));

    const QString path = folder + QLatin1Char('/') + audioFileName;
    const int file = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return fail(FileTranscriptionError(Code::storage));
    PCMWriter writer(file, info.duration, progress);
    const auto bytes = decode(info, cancellation, writer);
    ::close(file);
    if (!bytes)
        return fail(bytes.error());
    const qint64 written = bytes.value();
    if (written <= 0 || written % 2 != 0
        || std::abs(double(written) / FileTranscriptionLimits::bytesPerSecond - info.duration) > durationTolerance)
        return fail(FileTranscriptionError(Code::incomplete));
    if (cancellation.isCancelled())
        return fail(cancelled());
    return PreparedFileAudio{QUrl::fromLocalFile(path), written / 2};
}

void FileMediaReader::cleanTemporaryFiles()
{
    const QString root = temporaryRoot();
    if (!isOwnFolder(root))
        return;
    const QDir directory(root);
    for (const QString& name : directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = directory.filePath(name);
        struct stat st {};
        if (lstat(native(path).constData(), &st) != 0 || st.st_uid != getuid())
            continue;
        if (!S_ISDIR(st.st_mode))
            ::unlink(native(path).constData());
        else if (!ownerRuns(name))
            QDir(path).removeRecursively();
    }
}

void FileMediaReader::removeJobFolder(const QString& folder)
{
    const QString root = temporaryRoot();
    if (QFileInfo(folder).absolutePath() != root || !isOwnFolder(root) || !isOwnFolder(folder))
        return;
    QDir(folder).removeRecursively();
}
