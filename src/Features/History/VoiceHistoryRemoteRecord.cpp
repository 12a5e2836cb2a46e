#include "Features/History/VoiceHistoryRemoteRecord.h"

#include "Features/History/VoiceHistoryCoding.h"

#include <QJsonObject>

using C = VoiceHistoryCoding;

void VoiceHistoryRemoteRecord::appendJson(QByteArray& out) const
{
    C::ObjectWriter object(out);
    object.field("client_id", clientID);
    object.field("text", text);
    object.field("language", language);
    object.field("duration_ms", durationMs);
    object.field("source_app_bundle_id", sourceAppBundleID);
    object.field("source_app_name", sourceAppName);
    object.field("recorded_at", recordedAt);
    object.field("revision", revision);
    object.field("is_deleted", isDeleted);
    object.field("deleted_at", deletedAt);
    object.close();
}

std::optional<VoiceHistoryRemoteRecord> VoiceHistoryRemoteRecord::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    VoiceHistoryRemoteRecord record;
    const bool readable = C::readString(object, QLatin1String("client_id"), record.clientID)
        && C::readString(object, QLatin1String("text"), record.text)
        && C::readString(object, QLatin1String("language"), record.language)
        && C::readInteger(object, QLatin1String("duration_ms"), record.durationMs)
        && C::readString(object, QLatin1String("source_app_bundle_id"), record.sourceAppBundleID)
        && C::readString(object, QLatin1String("source_app_name"), record.sourceAppName)
        && C::readString(object, QLatin1String("recorded_at"), record.recordedAt)
        && C::readInteger(object, QLatin1String("revision"), record.revision)
        && C::readBool(object, QLatin1String("is_deleted"), record.isDeleted)
        && C::readString(object, QLatin1String("deleted_at"), record.deletedAt);
    if (!readable)
        return std::nullopt;
    return record;
}

bool operator==(const VoiceHistoryRemoteRecord& a, const VoiceHistoryRemoteRecord& b)
{
    return C::sameText(a.clientID, b.clientID) && C::sameText(a.text, b.text) && C::sameText(a.language, b.language)
        && a.durationMs == b.durationMs && C::sameText(a.sourceAppBundleID, b.sourceAppBundleID)
        && C::sameText(a.sourceAppName, b.sourceAppName) && C::sameText(a.recordedAt, b.recordedAt)
        && a.revision == b.revision && a.isDeleted == b.isDeleted && C::sameText(a.deletedAt, b.deletedAt);
}
