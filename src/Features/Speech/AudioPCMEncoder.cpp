#include "Features/Speech/AudioPCMEncoder.h"

#include "Features/Speech/AudioCapture.h"
#include "Infrastructure/Networking/ServiceError.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

AudioPCMEncoder::AudioPCMEncoder(qint64 frameLimit, bool rejectsOverflow)
    : frameLimit(std::max<qint64>(frameLimit, 0)), rejectsOverflow(rejectsOverflow)
{
}

Result<QByteArray, AnyError> AudioPCMEncoder::encode(const AudioPCMBuffer& buffer)
{
    if (produced == frameLimit && !rejectsOverflow)
        return QByteArray();
    if (!converter)
        converter = AudioConverter::make(buffer.format(), outputFormat);
    if (!converter || converter->inputFormat() != buffer.format())
        return AnyError(AudioCapture::AudioError::conversion);
    const double capacity = std::ceil(buffer.frameLength() * outputFormat.sampleRate / buffer.format().sampleRate);
    return convert(&buffer, int(std::min<double>(capacity, AudioPCMBuffer::maximumFrameCapacity - 256)) + 256);
}

Result<QByteArray, AnyError> AudioPCMEncoder::finish()
{
    if (!converter || (produced >= frameLimit && !rejectsOverflow))
        return QByteArray();
    return convert(nullptr, 4096);
}

Result<QByteArray, AnyError> AudioPCMEncoder::convert(const AudioPCMBuffer* input, int capacity)
{
    auto output = AudioPCMBuffer::make(outputFormat, capacity);
    if (!output || !converter->convert(input, *output) || !output->int16Samples())
        return AnyError(AudioCapture::AudioError::conversion);
    const qint64 length = output->frameLength();
    if (rejectsOverflow && produced + length > frameLimit)
        return AnyError(ServiceError::http(413));
    const qint64 kept = std::min(frameLimit - produced, length);
    produced += kept;
    return QByteArray(output->data(), qsizetype(kept) * 2);
}

QByteArray AudioPCMEncoder::wav(const QByteArray& pcm)
{
    // Sizes past the 32-bit fields saturate, the customary mark of a stream of unknown length.
    const auto size = [](qint64 value) {
        return quint32(std::min<qint64>(value, std::numeric_limits<quint32>::max()));
    };
    QByteArray header(44, '\0');
    char* h = header.data();
    const auto put32 = [&](int offset, quint32 value) { qToLittleEndian<quint32>(value, h + offset); };
    const auto put16 = [&](int offset, quint16 value) { qToLittleEndian<quint16>(value, h + offset); };
    std::copy_n("RIFF", 4, h);
    put32(4, size(36 + qint64(pcm.size())));
    std::copy_n("WAVE", 4, h + 8);
    std::copy_n("fmt ", 4, h + 12);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 16000);
    put32(28, 32000);
    put16(32, 2);
    put16(34, 16);
    std::copy_n("data", 4, h + 36);
    put32(40, size(pcm.size()));
    return header + pcm;
}
