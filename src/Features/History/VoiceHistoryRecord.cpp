#include "Features/History/VoiceHistoryRecord.h"

#include "Features/History/VoiceHistoryCoding.h"

#include <QJsonObject>

using C = VoiceHistoryCoding;

QString jsonString(VoiceHistoryRecordKind kind)
{
    switch (kind) {
    case VoiceHistoryRecordKind::voiceInput:
        return QStringLiteral("voiceInput");
    case VoiceHistoryRecordKind::fileTranscription:
        return QStringLiteral("fileTranscription");
    }
    return {};
}

QString jsonString(VoiceHistorySyncState state)
{
    switch (state) {
    case VoiceHistorySyncState::pending:
        return QStringLiteral("pending");
    case VoiceHistorySyncState::synced:
        return QStringLiteral("synced");
    case VoiceHistorySyncState::conflict:
        return QStringLiteral("conflict");
    }
    return {};
}

std::optional<VoiceHistoryRecordKind> recordKindFromJson(const QString& text)
{
    for (auto kind : { VoiceHistoryRecordKind::voiceInput, VoiceHistoryRecordKind::fileTranscription })
        if (text == jsonString(kind))
            return kind;
    return std::nullopt;
}

std::optional<VoiceHistorySyncState> syncStateFromJson(const QString& text)
{
    for (auto state :
        { VoiceHistorySyncState::pending, VoiceHistorySyncState::synced, VoiceHistorySyncState::conflict })
        if (text == jsonString(state))
            return state;
    return std::nullopt;
}

void VoiceHistoryRecord::appendJson(QByteArray& out) const
{
    C::ObjectWriter object(out);
    object.field("client_id", clientID);
    object.field("text", text);
    object.field("language", language);
    object.field("duration_ms", durationMs);
    object.field("source_app_bundle_id", sourceAppBundleID);
    object.field("source_app_name", sourceAppName);
    if (sourceKind)
        object.field("source_kind", jsonString(*sourceKind));
    object.field("recorded_at", recordedAt);
    object.field("cloud_revision", cloudRevision);
    object.field("is_deleted", isDeleted);
    object.field("deleted_at", deletedAt);
    object.field("sync_state", jsonString(syncState));
    object.field("updated_at", updatedAt);
    object.close();
}

namespace
{

template <typename Object> std::optional<VoiceHistoryRecord> decode(const Object& object)
{
    VoiceHistoryRecord record;
    std::optional<QString> kind;
    QString state;
    const bool readable = C::readString(object, QLatin1String("client_id"), record.clientID)
        && C::readString(object, QLatin1String("text"), record.text)
        && C::readString(object, QLatin1String("language"), record.language)
        && C::readInteger(object, QLatin1String("duration_ms"), record.durationMs)
        && C::readString(object, QLatin1String("source_app_bundle_id"), record.sourceAppBundleID)
        && C::readString(object, QLatin1String("source_app_name"), record.sourceAppName)
        && C::readString(object, QLatin1String("source_kind"), kind)
        && C::readString(object, QLatin1String("recorded_at"), record.recordedAt)
        && C::readInteger(object, QLatin1String("cloud_revision"), record.cloudRevision)
        && C::readBool(object, QLatin1String("is_deleted"), record.isDeleted)
        && C::readString(object, QLatin1String("deleted_at"), record.deletedAt)
        && C::readString(object, QLatin1String("sync_state"), state)
        && C::readString(object, QLatin1String("updated_at"), record.updatedAt);
    if (!readable)
        return std::nullopt;
    if (kind) {
        record.sourceKind = recordKindFromJson(*kind);
        if (!record.sourceKind)
            return std::nullopt;
    }
    const auto syncState = syncStateFromJson(state);
    if (!syncState)
        return std::nullopt;
    record.syncState = *syncState;
    return record;
}

} // namespace

std::optional<VoiceHistoryRecord> VoiceHistoryRecord::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    return decode(value.toObject());
}

std::optional<VoiceHistoryRecord> VoiceHistoryRecord::fromFields(const VoiceHistoryCoding::Fields& fields)
{
    return decode(fields);
}

bool operator==(const VoiceHistoryRecord& a, const VoiceHistoryRecord& b)
{
    return C::sameText(a.clientID, b.clientID) && C::sameText(a.text, b.text) && C::sameText(a.language, b.language)
        && a.durationMs == b.durationMs && C::sameText(a.sourceAppBundleID, b.sourceAppBundleID)
        && C::sameText(a.sourceAppName, b.sourceAppName) && a.sourceKind == b.sourceKind
        && C::sameText(a.recordedAt, b.recordedAt) && a.cloudRevision == b.cloudRevision && a.isDeleted == b.isDeleted
        && C::sameText(a.deletedAt, b.deletedAt) && a.syncState == b.syncState && C::sameText(a.updatedAt, b.updatedAt);
}
