#pragma once

#include "Features/Chat/ChatHistoryStoring.h"

// The saved chat conversations. This history keeps none yet: nothing is ever loaded or written, so
// there is nothing to wait for and nothing is removed.
class ChatHistory final : public ChatHistoryStoring
{
public:
    void flush() override { }
};
