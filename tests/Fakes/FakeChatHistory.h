#pragma once

#include "Features/Chat/ChatHistoryStoring.h"

#include <QList>

// A chat history in memory that keeps every save in order.
class FakeChatHistory final : public ChatHistoryStoring
{
public:
    QList<ChatRecordSummary> summaries() override
    {
        QList<ChatRecordSummary> result;
        for (auto it = saved.crbegin(); it != saved.crend(); ++it)
            if (std::none_of(result.cbegin(), result.cend(), [&](const auto& entry) { return entry.id == it->id; }))
                result.append(ChatRecordSummary::of(*it));
        return result;
    }
    void save(const ChatRecord& record) override { saved.append(record); }
    std::optional<ChatRecord> record(const QUuid& id) override
    {
        for (auto it = saved.crbegin(); it != saved.crend(); ++it)
            if (it->id == id)
                return *it;
        return std::nullopt;
    }
    void remove(const QUuid& id) override
    {
        if (!record(id))
            return;
        if (onWillRemove)
            onWillRemove(id);
        saved.removeIf([&](const ChatRecord& record) { return record.id == id; });
    }
    void clear() override
    {
        if (saved.isEmpty())
            return;
        if (onWillRemove)
            onWillRemove(std::nullopt);
        saved.clear();
    }
    void flush() override { }

    QList<ChatRecord> saved;
};
