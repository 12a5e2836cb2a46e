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

std::optional<VoiceHistoryRemoteRecord> VoiceHistoryRemoteRecord::fromJson(const QJsonValue& value, QString* problem)
{
    const auto fail = [problem](const char* key) {
        if (problem)
            *problem = key ? QStringLiteral("%1 is not readable").arg(QLatin1String(key))
                           : QStringLiteral("not a JSON object");
        return std::nullopt;
    };
    if (!value.isObject())
        return fail(nullptr);
    const QJsonObject object = value.toObject();
    VoiceHistoryRemoteRecord record;
    // Read in the order of the fields; the first that does not read is the one reported.
    if (!C::readString(object, QLatin1String("client_id"), record.clientID))
        return fail("client_id");
    if (!C::readString(object, QLatin1String("text"), record.text))
        return fail("text");
    if (!C::readString(object, QLatin1String("language"), record.language))
        return fail("language");
    if (!C::readInteger(object, QLatin1String("duration_ms"), record.durationMs))
        return fail("duration_ms");
    if (!C::readString(object, QLatin1String("source_app_bundle_id"), record.sourceAppBundleID))
        return fail("source_app_bundle_id");
    if (!C::readString(object, QLatin1String("source_app_name"), record.sourceAppName))
        return fail("source_app_name");
    if (!C::readString(object, QLatin1String("recorded_at"), record.recordedAt))
        return fail("recorded_at");
    if (!C::readInteger(object, QLatin1String("revision"), record.revision))
        return fail("revision");
    if (!C::readBool(object, QLatin1String("is_deleted"), record.isDeleted))
        return fail("is_deleted");
    if (!C::readString(object, QLatin1String("deleted_at"), record.deletedAt))
        return fail("deleted_at");
    return record;
}

bool operator==(const VoiceHistoryRemoteRecord& a, const VoiceHistoryRemoteRecord& b)
{
    return C::sameText(a.clientID, b.clientID) && C::sameText(a.text, b.text) && C::sameText(a.language, b.language)
        && a.durationMs == b.durationMs && C::sameText(a.sourceAppBundleID, b.sourceAppBundleID)
        && C::sameText(a.sourceAppName, b.sourceAppName) && C::sameText(a.recordedAt, b.recordedAt)
        && a.revision == b.revision && a.isDeleted == b.isDeleted && C::sameText(a.deletedAt, b.deletedAt);
}
