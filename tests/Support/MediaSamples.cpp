#include "Support/MediaSamples.h"

#include <QFile>
#include <QProcess>

namespace MediaSamples {

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool ffmpeg(const QStringList& arguments)
{
    return run(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"} + arguments);
}

bool sox(const QStringList& arguments)
{
    return run(QStringLiteral("sox"), arguments);
}

bool breakTrack(const QString& path, int track)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    qsizetype start = bytes.indexOf("trak");
    for (int i = 0; i < track && start >= 0; ++i)
        start = bytes.indexOf("trak", start + 4);
    if (start < 0)
        return false;
    qsizetype end = bytes.indexOf("trak", start + 4);
    if (end < 0)
        end = bytes.size();
    // The sample description, its format atom and the decoder configuration all name the codec.
    QByteArray atoms = bytes.mid(start, end - start);
    atoms.replace("mp4a", "zzzz").replace("esds", "zzzz");
    bytes.replace(start, end - start, atoms);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

bool sparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace MediaSamples
