#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What the selection assistant's card and the application shell need of its result history.
class SelectionAssistantHistoryStoring
{
public:
    // One completed result. A screenshot's selection is the text naming it; no image is ever stored.
    struct Record {
        QUuid id;
        QDateTime createdAt;
        QString selection;
        QString instruction;
        QString result;
        QString model;

        // {"id","createdAt","selection","instruction","result","model"}, compact; the date in whole seconds.
        void appendJson(QByteArray& out) const;
        // None when any key is missing or of the wrong type.
        static std::optional<Record> fromJson(const QJsonValue& value);

        bool operator==(const Record&) const = default;
    };

    virtual ~SelectionAssistantHistoryStoring() = default;

    // Newest first.
    virtual const QList<Record>& records() const = 0;
    // Puts the record first and drops the oldest beyond the limit; then stores in the background.
    virtual void add(const Record& record) = 0;
    // With no records this does nothing.
    virtual void clear() = 0;
    // Waits until the writes already queued have finished (termination).
    virtual void flush() = 0;
};
