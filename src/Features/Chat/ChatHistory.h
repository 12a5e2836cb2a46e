#pragma once

#include "Features/Chat/ChatHistoryStoring.h"

// The saved chat conversations. This history keeps none yet: nothing is ever loaded or written, so
// there is nothing to wait for and nothing is removed.
class ChatHistory final : public ChatHistoryStoring
{
public:
    void save(const ChatRecord&) override { }
    std::optional<ChatRecord> record(const QUuid&) override { return std::nullopt; }
    void flush() override { }
};
