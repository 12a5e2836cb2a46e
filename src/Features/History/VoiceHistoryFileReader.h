#pragma once

#include "Features/History/VoiceHistoryStore.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>

// Reads "voice-history-v1.json" in one pass, without a tree of the whole document: years of daily
// dictation make a file of hundreds of thousands of records, and the application waits for it while
// it starts. The rules are the file's own: whatever QJsonDocument would reject, or any record or
// entry that breaks its type's rules, makes the whole document unreadable.
class VoiceHistoryFileReader {
public:
    struct Document {
        VoiceHistoryStore::PersistedStore store;
        // The records' text between the brackets of their array, as the file holds it, without the
        // space around it; nothing when it cannot be told. Reading it back gives the same records.
        std::optional<QByteArrayView> recordsText;
    };

    static std::optional<VoiceHistoryStore::PersistedStore> read(const QByteArray& bytes);
    // The same, with the place of the records' text in bytes, which it refers to.
    static std::optional<Document> readDocument(QByteArrayView bytes);
    // The same, told now and then how far the reading has come: it never looks at the bytes before
    // that point again, so their memory can be given back meanwhile (recordsText then gives only a place).
    static std::optional<Document> readDocument(QByteArrayView bytes, const std::function<void(qsizetype)>& onRead);
};
