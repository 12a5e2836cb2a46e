// libFuzzer target for the voice history file's reader, built with clang outside the normal build
// (see fuzz/build-history-reader). Each input is read whole and then as growing prefixes, the way
// a file torn by a crash looks. Whatever the reader accepts must be a JSON text QJsonDocument reads
// too, and a document it accepts must read back the same after writing.
#include "Features/History/VoiceHistoryFileReader.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace
{

void readOne(const QByteArray& bytes)
{
    const auto document = VoiceHistoryFileReader::readDocument(bytes);
    if (!document)
        return;
    if (QJsonDocument::fromJson(bytes).isNull())
        std::abort();
    if (document->recordsText) {
        // The records' text is a slice of the input that reads back as the same records.
        const QByteArray again = "{\"records\":[" + document->recordsText->toByteArray() + "],\"outbox\":[],\"pullCursor\":0}";
        const auto reread = VoiceHistoryFileReader::read(again);
        if (!reread || reread->records != document->store.records)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    readOne(bytes);
    // A few prefixes, ending at different depths of the text.
    const qsizetype step = std::max<qsizetype>(1, bytes.size() / 7);
    for (qsizetype length = 0; length < bytes.size(); length += step)
        readOne(bytes.first(length));
    return 0;
}
