#pragma once

#include "Features/SelectionAssistant/SelectionAssistantHistoryStoring.h"

// The selection assistant's history in memory: newest first, 50 at most, nothing written.
class FakeSelectionHistory final : public SelectionAssistantHistoryStoring
{
public:
    const QList<Record>& records() const override { return list; }
    void add(const Record& record) override
    {
        list.prepend(record);
        while (list.size() > 50)
            list.removeLast();
    }
    void clear() override { list.clear(); }
    void flush() override { }

    QList<Record> list;
};
