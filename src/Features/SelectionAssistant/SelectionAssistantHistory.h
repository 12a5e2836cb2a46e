#pragma once

#include "Features/SelectionAssistant/SelectionAssistantHistoryStoring.h"

// The results of the selection assistant. This history keeps none yet: nothing is written, so there
// is nothing to wait for.
class SelectionAssistantHistory final : public SelectionAssistantHistoryStoring
{
public:
    void flush() override { }
};
