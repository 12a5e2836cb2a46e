#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

// The sync service's copy of a record: an element of a pulled page, and the conflict snapshot of an
// outbox entry.
struct VoiceHistoryRemoteRecord {
    QString clientID;
    std::optional<QString> text;
    std::optional<QString> language;
    std::optional<qint64> durationMs;
    std::optional<QString> sourceAppBundleID;
    std::optional<QString> sourceAppName;
    QString recordedAt;
    qint64 revision = 0;
    bool isDeleted = false;
    std::optional<QString> deletedAt;

    void appendJson(QByteArray& out) const;
    // None when a required key is missing or any key has the wrong type; problem then says which
    // key, or that the value is not an object.
    static std::optional<VoiceHistoryRemoteRecord> fromJson(const QJsonValue& value, QString* problem = nullptr);

    friend bool operator==(const VoiceHistoryRemoteRecord& a, const VoiceHistoryRemoteRecord& b);
};
