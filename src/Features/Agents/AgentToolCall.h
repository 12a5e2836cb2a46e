#pragma once

#include "Features/Agents/AgentRunStatus.h"
#include "Features/Agents/AgentToolUpdate.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// One tool invocation the agent reported, merged from its streamed updates.
struct AgentToolCall {
    QString id;
    QString name;
    QString input;
    QString output;
    AgentRunStatus status = AgentRunStatus::running;
    QDateTime startedAt;
    // When the call was first seen in a final status; never moved once set.
    std::optional<QDateTime> endedAt;
    // The last non-empty raw message of each protocol phase that reported the call.
    QMap<QString, QString> records;

    void receive(const AgentToolUpdate& update, const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The expandable text of the call: id, status, duration, input, output and raw records, with
    // translated labels.
    QString details() const;

    bool operator==(const AgentToolCall&) const = default;

    QJsonObject toJson() const;
    // Every key but "endedAt" is required.
    static std::optional<AgentToolCall> fromJson(const QJsonValue& value);
};
