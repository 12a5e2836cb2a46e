#pragma once

#include "Features/Chat/ChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

// One saved conversation; also what the voice assistant hands to the chat panel.
struct ChatRecord {
    QUuid id;
    QString title;
    // The time of the last save, in UTC.
    QDateTime updatedAt;
    QList<ChatMessage> messages;

    bool operator==(const ChatRecord&) const = default;
};
