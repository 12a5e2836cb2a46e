#include "Features/History/VoiceHistoryPushResult.h"

#include "Features/History/VoiceHistoryCoding.h"

#include <QJsonObject>

using C = VoiceHistoryCoding;

QString jsonString(VoiceHistoryPushStatus status)
{
    switch (status) {
    case VoiceHistoryPushStatus::created:
        return QStringLiteral("created");
    case VoiceHistoryPushStatus::updated:
        return QStringLiteral("updated");
    case VoiceHistoryPushStatus::unchanged:
        return QStringLiteral("unchanged");
    case VoiceHistoryPushStatus::deleted:
        return QStringLiteral("deleted");
    case VoiceHistoryPushStatus::conflict:
        return QStringLiteral("conflict");
    }
    return {};
}

std::optional<VoiceHistoryPushStatus> pushStatusFromJson(const QString& text)
{
    using S = VoiceHistoryPushStatus;
    for (auto status : {S::created, S::updated, S::unchanged, S::deleted, S::conflict})
        if (text == jsonString(status))
            return status;
    return std::nullopt;
}

std::optional<VoiceHistoryPushResult> VoiceHistoryPushResult::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    VoiceHistoryPushResult result;
    QString status;
    if (!C::readString(object, QLatin1String("client_id"), result.clientID)
        || !C::readString(object, QLatin1String("status"), status)
        || !C::readInteger(object, QLatin1String("revision"), result.revision)
        || !C::readString(object, QLatin1String("code"), result.code))
        return std::nullopt;
    const auto known = pushStatusFromJson(status);
    if (!known)
        return std::nullopt;
    result.status = *known;
    return result;
}
