#include "Features/Chat/ChatMessage.h"

#include <QJsonValue>

QString ChatMessage::rawValue(Role role)
{
    return role == Role::user ? QStringLiteral("user") : QStringLiteral("assistant");
}

std::optional<ChatMessage::Role> ChatMessage::roleFromRawValue(const QString& rawValue)
{
    for (Role role : { Role::user, Role::assistant })
        if (ChatMessage::rawValue(role) == rawValue)
            return role;
    return std::nullopt;
}

QJsonObject ChatMessage::toJson() const
{
    return { { QStringLiteral("role"), rawValue(role) }, { QStringLiteral("text"), text } };
}

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue role = object.value(QLatin1String("role"));
    const QJsonValue text = object.value(QLatin1String("text"));
    if (!role.isString() || !text.isString())
        return std::nullopt;
    const auto decoded = roleFromRawValue(role.toString());
    if (!decoded)
        return std::nullopt;
    return ChatMessage { *decoded, text.toString() };
}
