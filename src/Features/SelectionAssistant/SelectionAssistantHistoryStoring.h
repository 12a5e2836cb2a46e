#pragma once

// What the application shell needs of the selection assistant's history.
class SelectionAssistantHistoryStoring
{
public:
    virtual ~SelectionAssistantHistoryStoring() = default;

    // Waits until the writes already queued have finished (termination).
    virtual void flush() = 0;
};
