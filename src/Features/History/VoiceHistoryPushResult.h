#pragma once

#include <QString>

#include <optional>

enum class VoiceHistoryPushStatus { created, updated, unchanged, deleted, conflict };

// The sync service's answer for one pushed change.
struct VoiceHistoryPushResult {
    QString clientID;
    VoiceHistoryPushStatus status = VoiceHistoryPushStatus::created;
    std::optional<qint64> revision;
    std::optional<QString> code;
};
