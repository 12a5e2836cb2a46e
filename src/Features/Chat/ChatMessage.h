#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One message of a chat conversation. The system prompt is never one: it exists only in requests.
struct ChatMessage {
    enum class Role { user, assistant };
    static QString rawValue(Role role);
    static std::optional<Role> roleFromRawValue(const QString& rawValue);

    Role role;
    // The answer being streamed grows in place.
    QString text;

    // {"role": "user" or "assistant", "text": ...}, the element of a saved conversation.
    QJsonObject toJson() const;
    // None for another role, or a role or text that is not a string.
    static std::optional<ChatMessage> fromJson(const QJsonValue& value);

    bool operator==(const ChatMessage&) const = default;
};
