#include "Features/Agents/AgentRecordBuffer.h"

#include <QStringDecoder>

#include <cstring>

namespace {

std::optional<QString> strictText(const char* bytes, qsizetype size)
{
    bool ascii = true;
    for (qsizetype i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii)
        return QString::fromLatin1(bytes, size).trimmed();
    // A byte-order mark is a character of the record like any other.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(bytes, size));
    if (decoder.hasError())
        return std::nullopt;
    return text.trimmed();
}

} // namespace

AgentRecordBuffer::Taken AgentRecordBuffer::append(const QByteArray& chunk)
{
    Taken taken;
    buffer.append(chunk);
    const char* data = buffer.constData();
    const qsizetype size = buffer.size();
    qsizetype start = 0;
    qsizetype searchFrom = scannedBytes;
    while (searchFrom < size) {
        const void* found = std::memchr(data + searchFrom, '\n', size_t(size - searchFrom));
        if (!found)
            break;
        const qsizetype end = static_cast<const char*>(found) - data;
        if (end - start > recordLimit) {
            buffer.clear();
            scannedBytes = 0;
            taken.overflow = true;
            return taken;
        }
        if (auto line = strictText(data + start, end - start))
            taken.lines.append(std::move(*line));
        start = end + 1;
        searchFrom = start;
    }
    buffer.remove(0, start);
    scannedBytes = buffer.size();
    if (buffer.size() > recordLimit) {
        buffer.clear();
        scannedBytes = 0;
        taken.lines.clear();
        taken.overflow = true;
    }
    return taken;
}

std::optional<QString> AgentRecordBuffer::takeTrailing()
{
    if (buffer.isEmpty())
        return std::nullopt;
    auto line = strictText(buffer.constData(), buffer.size());
    buffer.clear();
    scannedBytes = 0;
    return line;
}
