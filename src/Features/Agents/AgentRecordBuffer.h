#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Splits an agent's standard output into records at line feeds. Each record is decoded strictly as
// UTF-8 (a record that is not is dropped) and trimmed of white space at both ends. A record longer
// than the limit breaks the stream.
class AgentRecordBuffer {
public:
    // Bytes of one record without its line feed; a record of exactly this size is accepted.
    static constexpr qsizetype recordLimit = 8388608;

    struct Taken {
        QStringList lines;
        // A record broke the limit: the buffer is empty, and the lines of the chunk after the broken
        // record are not taken.
        bool overflow = false;
    };

    // Appends a chunk and takes every complete record. A terminated record beyond the limit keeps the
    // lines taken before it; an unterminated rest beyond the limit discards the lines of this chunk.
    Taken append(const QByteArray& chunk);
    // At end of file: the unterminated rest as one more line, unless empty or not UTF-8.
    std::optional<QString> takeTrailing();

    qsizetype size() const { return buffer.size(); }

private:
    QByteArray buffer;
    // Leading bytes of buffer known to hold no line feed: a long record arriving in many chunks is
    // scanned once.
    qsizetype scannedBytes = 0;
};
