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

bool breakSecondTrack(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype first = bytes.indexOf("trak");
    const qsizetype second = first < 0 ? -1 : bytes.indexOf("trak", first + 4);
    qsizetype third = second < 0 ? -1 : bytes.indexOf("trak", second + 4);
    if (second < 0)
        return false;
    if (third < 0)
        third = bytes.size();
    // The sample description, its format atom and the decoder configuration all name the codec.
    QByteArray track = bytes.mid(second, third - second);
    track.replace("mp4a", "zzzz").replace("esds", "zzzz");
    bytes.replace(second, third - second, track);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

bool sparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace MediaSamples
