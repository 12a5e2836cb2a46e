#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

#include "Features/History/VoiceHistoryCoding.h"

enum class VoiceHistoryRecordKind { voiceInput, fileTranscription };

enum class VoiceHistorySyncState { pending, synced, conflict };

QString jsonString(VoiceHistoryRecordKind kind);
QString jsonString(VoiceHistorySyncState state);
std::optional<VoiceHistoryRecordKind> recordKindFromJson(const QString& text);
std::optional<VoiceHistorySyncState> syncStateFromJson(const QString& text);

// One dictated utterance or file transcription, or the tombstone of a deleted one.
struct VoiceHistoryRecord {
    QString clientID;
    QString text;
    std::optional<QString> language;
    std::optional<qint64> durationMs;
    std::optional<QString> sourceAppBundleID;
    std::optional<QString> sourceAppName;
    std::optional<VoiceHistoryRecordKind> sourceKind;
    QString recordedAt;
    qint64 cloudRevision = 0;
    bool isDeleted = false;
    std::optional<QString> deletedAt;
    VoiceHistorySyncState syncState = VoiceHistorySyncState::pending;
    QString updatedAt;

    void appendJson(QByteArray& out) const;
    // No value when the object breaks the file's rules; nothing is repaired.
    static std::optional<VoiceHistoryRecord> fromJson(const QJsonValue& value);
    // The same rules for a record that the history file's streaming reader collected.
    static std::optional<VoiceHistoryRecord> fromFields(const VoiceHistoryCoding::Fields& fields);

    friend bool operator==(const VoiceHistoryRecord& a, const VoiceHistoryRecord& b);
};

// Strings, numbers and optionals of them: moved in memory without their constructors, which makes
// growing and filtering a long history cheaper.
Q_DECLARE_TYPEINFO(VoiceHistoryRecord, Q_RELOCATABLE_TYPE);
