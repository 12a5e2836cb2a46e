#pragma once

#include "Features/Chat/ChatRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// One entry of the chat history's index: what the history list shows without reading the messages.
struct ChatRecordSummary {
    QUuid id;
    QString title;
    QDateTime updatedAt;

    static ChatRecordSummary of(const ChatRecord& record);

    // {"id","title","updatedAt"}, compact.
    void appendJson(QByteArray& out) const;
    // None when a key is missing or of the wrong type.
    static std::optional<ChatRecordSummary> fromJson(const QJsonValue& value);

    bool operator==(const ChatRecordSummary&) const = default;
};
