#pragma once

#include "Features/Chat/ChatHistoryStoring.h"

#include <QList>

// A chat history in memory that keeps every save in order.
class FakeChatHistory final : public ChatHistoryStoring
{
public:
    void save(const ChatRecord& record) override { saved.append(record); }
    std::optional<ChatRecord> record(const QUuid& id) override
    {
        for (auto it = saved.crbegin(); it != saved.crend(); ++it)
            if (it->id == id)
                return *it;
        return std::nullopt;
    }
    void flush() override { }

    QList<ChatRecord> saved;
};
