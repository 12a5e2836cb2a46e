#pragma once

#include <QUuid>

#include <functional>
#include <optional>

// What the application shell needs of the chat history.
class ChatHistoryStoring
{
public:
    virtual ~ChatHistoryStoring() = default;

    // Called before one conversation (its id) or all of them (no id) are deleted.
    std::function<void(const std::optional<QUuid>& id)> onWillRemove;

    // When the history has been loaded, waits for its pending writes (termination).
    virtual void flush() = 0;
};
