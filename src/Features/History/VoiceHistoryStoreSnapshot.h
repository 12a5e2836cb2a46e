#pragma once

#include "Features/History/VoiceHistoryOutbox.h"
#include "Features/History/VoiceHistoryRecord.h"

#include <QList>

#include <optional>

// A copy of everything the history store holds, for the sync client.
struct VoiceHistoryStoreSnapshot {
    QList<VoiceHistoryRecord> records;
    QList<VoiceHistoryOutbox> outbox;
    qint64 pullCursor = 0;
    std::optional<qint64> pullHighWatermark;
};
