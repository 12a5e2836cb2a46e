#pragma once

#include "Features/History/VoiceHistoryRecord.h"
#include "Features/History/VoiceHistoryRemoteRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

enum class VoiceHistoryOutboxKind { upsert, delete_ };

QString jsonString(VoiceHistoryOutboxKind kind);
std::optional<VoiceHistoryOutboxKind> outboxKindFromJson(const QString& text);

// One local change that still has to reach the sync service; at most one per client id.
struct VoiceHistoryOutbox {
    QString clientID;
    VoiceHistoryOutboxKind kind = VoiceHistoryOutboxKind::upsert;
    qint64 baseRevision = 0;
    std::optional<VoiceHistoryRecord> record;
    std::optional<VoiceHistoryRemoteRecord> conflictSnapshot;
    qint64 attemptCount = 0;
    std::optional<QDateTime> nextRetryAt;
    std::optional<QString> lastError;
    QDateTime createdAt;
    QString recordUpdatedAt;

    void appendJson(QByteArray& out) const;
    static std::optional<VoiceHistoryOutbox> fromJson(const QJsonValue& value);

    friend bool operator==(const VoiceHistoryOutbox& a, const VoiceHistoryOutbox& b);
};
