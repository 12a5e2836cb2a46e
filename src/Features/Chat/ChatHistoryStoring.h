#pragma once

#include "Features/Chat/ChatRecord.h"
#include "Features/Chat/ChatRecordSummary.h"

#include <QList>

#include <QUuid>

#include <functional>
#include <optional>

// What the conversations and the application shell need of the chat history.
class ChatHistoryStoring
{
public:
    virtual ~ChatHistoryStoring() = default;

    // Called before one conversation (its id) or all of them (no id) are deleted.
    std::function<void(const std::optional<QUuid>& id)> onWillRemove;

    // Every saved conversation, the most recently saved first.
    virtual QList<ChatRecordSummary> summaries() = 0;
    // Adds the record, or replaces the one with its id; the history writes it in the background.
    virtual void save(const ChatRecord& record) = 0;
    // The whole saved conversation, or none when there is no such record.
    virtual std::optional<ChatRecord> record(const QUuid& id) = 0;
    // Deletes one conversation; an id that is not listed changes nothing and calls nothing.
    virtual void remove(const QUuid& id) = 0;
    // Deletes every conversation; with none listed it changes nothing and calls nothing.
    virtual void clear() = 0;
    // When the history has been loaded, waits for its pending writes (termination).
    virtual void flush() = 0;
};
