#pragma once

#include "Features/Chat/ChatMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One saved conversation; also what the voice assistant hands to the chat panel.
struct ChatRecord {
    QUuid id;
    QString title;
    // The time of the last save, in UTC.
    QDateTime updatedAt;
    QList<ChatMessage> messages;

    // The saved form: {"id","title","updatedAt","messages"}, compact; the date in whole seconds.
    void appendJson(QByteArray& out) const;
    // None when a key is missing or of the wrong type, or any message is unreadable.
    static std::optional<ChatRecord> fromJson(const QJsonValue& value);

    bool operator==(const ChatRecord&) const = default;
};
