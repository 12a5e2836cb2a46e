#pragma once

#include "Features/SelectionAssistant/SelectionAssistantHistoryStoring.h"
#include "Platform/SerialQueue.h"

#include <QList>
#include <QString>

// The selection assistant's completed results, newest first and at most 50, in one file,
// "selection-assistant-history-v1.json". The file is read once, here; afterwards the list in memory
// is the truth and every change rewrites the whole file on the store's serial queue. A file that
// cannot be read is kept aside before the first write would replace it.
class SelectionAssistantHistory final : public SelectionAssistantHistoryStoring
{
public:
    static constexpr qsizetype maximumRecords = 50;

    explicit SelectionAssistantHistory(QString fileURL = defaultFileURL());
    ~SelectionAssistantHistory() override;
    SelectionAssistantHistory(const SelectionAssistantHistory&) = delete;
    SelectionAssistantHistory& operator=(const SelectionAssistantHistory&) = delete;

    static QString defaultFileURL();

    const QList<Record>& records() const override { return list; }
    void add(const Record& record) override;
    void clear() override;
    void flush() override;

private:
    void store();
    // Runs on the queue; false when the file could not be moved and must not be written over.
    bool moveUnreadableFileAside();

    QString fileURL;
    QList<Record> list;
    // Set at load; read and cleared only on the queue afterwards.
    bool unreadableFileInPlace = false;
    // Declared last so it finishes the queued writes before the fields are destroyed.
    SerialQueue queue;
};
