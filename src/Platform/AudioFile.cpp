#include "Platform/AudioFile.h"

#include <QtEndian>

#include <algorithm>

namespace {

constexpr quint16 formatPCM = 1;
constexpr quint16 formatFloat = 3;
constexpr quint16 formatExtensible = 0xFFFE;

} // namespace

std::unique_ptr<AudioFile> AudioFile::open(const QString& path)
{
    std::unique_ptr<AudioFile> audio(new AudioFile);
    audio->file.setFileName(path);
    if (!audio->file.open(QIODevice::ReadOnly))
        return nullptr;
    QFile& file = audio->file;
    const QByteArray header = file.read(12);
    if (header.size() != 12 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return nullptr;

    bool haveFormat = false;
    // A file names a few chunks; a long run of unknown ones is not a WAV file worth reading.
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() != 8)
            return nullptr;
        const qint64 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        const qint64 start = file.pos();
        if (chunk.startsWith("fmt ")) {
            if (size < 16 || size > 1024)
                return nullptr;
            const QByteArray body = file.read(size);
            if (body.size() != size)
                return nullptr;
            quint16 tag = qFromLittleEndian<quint16>(body.constData());
            const int channels = qFromLittleEndian<quint16>(body.constData() + 2);
            const quint32 rate = qFromLittleEndian<quint32>(body.constData() + 4);
            const int bits = qFromLittleEndian<quint16>(body.constData() + 14);
            if (tag == formatExtensible && size >= 26)
                tag = qFromLittleEndian<quint16>(body.constData() + 24);
            if (channels < 1 || channels > 16 || rate < 1 || rate > 768000)
                return nullptr;
            AudioFormat::SampleFormat sampleFormat;
            if (tag == formatPCM && bits == 16)
                sampleFormat = AudioFormat::SampleFormat::int16;
            else if (tag == formatFloat && bits == 32)
                sampleFormat = AudioFormat::SampleFormat::float32;
            else
                return nullptr;
            audio->format = {double(rate), channels, sampleFormat};
            haveFormat = true;
        } else if (chunk.startsWith("data")) {
            if (!haveFormat)
                return nullptr;
            audio->dataOffset = start;
            // Writers that stream leave the size open; the file's end bounds it either way.
            const qint64 available = file.size() - start;
            audio->frames = std::min(size, available) / audio->format.bytesPerFrame();
            return audio;
        }
        if (!file.seek(start + size + (size & 1)))
            return nullptr;
    }
    return nullptr;
}

bool AudioFile::read(AudioPCMBuffer& buffer)
{
    if (buffer.format() != format)
        return false;
    const qint64 wanted = std::min<qint64>(buffer.frameCapacity(), frames - position);
    if (wanted <= 0) {
        buffer.setFrameLength(0);
        return true;
    }
    if (!file.seek(dataOffset + position * format.bytesPerFrame()))
        return false;
    const qint64 bytes = wanted * format.bytesPerFrame();
    if (file.read(buffer.data(), bytes) != bytes)
        return false;
    buffer.setFrameLength(int(wanted));
    position += wanted;
    return true;
}
