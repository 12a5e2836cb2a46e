#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

enum class VoiceHistoryPushStatus { created, updated, unchanged, deleted, conflict };

QString jsonString(VoiceHistoryPushStatus status);
std::optional<VoiceHistoryPushStatus> pushStatusFromJson(const QString& text);

// The sync service's answer for one pushed change.
struct VoiceHistoryPushResult {
    QString clientID;
    VoiceHistoryPushStatus status = VoiceHistoryPushStatus::created;
    std::optional<qint64> revision;
    std::optional<QString> code;

    // None when a required key is missing, a value has the wrong type or the status is unknown.
    static std::optional<VoiceHistoryPushResult> fromJson(const QJsonValue& value);
};
