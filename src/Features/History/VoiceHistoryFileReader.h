#pragma once

#include "Features/History/VoiceHistoryStore.h"

#include <QByteArray>

#include <optional>

// Reads "voice-history-v1.json" in one pass, without a tree of the whole document: years of daily
// dictation make a file of hundreds of thousands of records, and the application waits for it while
// it starts. The rules are the file's own: whatever QJsonDocument would reject, or any record or
// entry that breaks its type's rules, makes the whole document unreadable.
class VoiceHistoryFileReader {
public:
    static std::optional<VoiceHistoryStore::PersistedStore> read(const QByteArray& bytes);
};
