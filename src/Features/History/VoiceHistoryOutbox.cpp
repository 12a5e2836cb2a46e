#include "Features/History/VoiceHistoryOutbox.h"

#include "Features/History/VoiceHistoryCoding.h"

#include <QJsonObject>

using C = VoiceHistoryCoding;

QString jsonString(VoiceHistoryOutboxKind kind)
{
    switch (kind) {
    case VoiceHistoryOutboxKind::upsert:
        return QStringLiteral("upsert");
    case VoiceHistoryOutboxKind::delete_:
        return QStringLiteral("delete");
    }
    return {};
}

std::optional<VoiceHistoryOutboxKind> outboxKindFromJson(const QString& text)
{
    for (auto kind : { VoiceHistoryOutboxKind::upsert, VoiceHistoryOutboxKind::delete_ })
        if (text == jsonString(kind))
            return kind;
    return std::nullopt;
}

void VoiceHistoryOutbox::appendJson(QByteArray& out) const
{
    C::ObjectWriter object(out);
    object.field("clientID", clientID);
    object.field("kind", jsonString(kind));
    object.field("baseRevision", baseRevision);
    if (record)
        record->appendJson(object.key("record"));
    if (conflictSnapshot)
        conflictSnapshot->appendJson(object.key("conflictSnapshot"));
    object.field("attemptCount", attemptCount);
    object.date("nextRetryAt", nextRetryAt);
    object.field("lastError", lastError);
    object.date("createdAt", createdAt);
    object.field("recordUpdatedAt", recordUpdatedAt);
    object.close();
}

std::optional<VoiceHistoryOutbox> VoiceHistoryOutbox::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    VoiceHistoryOutbox entry;
    QString kind;
    const bool readable = C::readString(object, QLatin1String("clientID"), entry.clientID)
        && C::readString(object, QLatin1String("kind"), kind)
        && C::readInteger(object, QLatin1String("baseRevision"), entry.baseRevision)
        && C::readInteger(object, QLatin1String("attemptCount"), entry.attemptCount)
        && C::readDate(object, QLatin1String("nextRetryAt"), entry.nextRetryAt)
        && C::readString(object, QLatin1String("lastError"), entry.lastError)
        && C::readDate(object, QLatin1String("createdAt"), entry.createdAt)
        && C::readString(object, QLatin1String("recordUpdatedAt"), entry.recordUpdatedAt);
    if (!readable)
        return std::nullopt;
    const auto outboxKind = outboxKindFromJson(kind);
    if (!outboxKind)
        return std::nullopt;
    entry.kind = *outboxKind;
    const QJsonValue record = object.value(QLatin1String("record"));
    if (!record.isUndefined() && !record.isNull()) {
        entry.record = VoiceHistoryRecord::fromJson(record);
        if (!entry.record)
            return std::nullopt;
    }
    const QJsonValue snapshot = object.value(QLatin1String("conflictSnapshot"));
    if (!snapshot.isUndefined() && !snapshot.isNull()) {
        entry.conflictSnapshot = VoiceHistoryRemoteRecord::fromJson(snapshot);
        if (!entry.conflictSnapshot)
            return std::nullopt;
    }
    return entry;
}

bool operator==(const VoiceHistoryOutbox& a, const VoiceHistoryOutbox& b)
{
    return C::sameText(a.clientID, b.clientID) && a.kind == b.kind && a.baseRevision == b.baseRevision
        && a.record == b.record && a.conflictSnapshot == b.conflictSnapshot && a.attemptCount == b.attemptCount
        && a.nextRetryAt == b.nextRetryAt && C::sameText(a.lastError, b.lastError) && a.createdAt == b.createdAt
        && C::sameText(a.recordUpdatedAt, b.recordUpdatedAt);
}
