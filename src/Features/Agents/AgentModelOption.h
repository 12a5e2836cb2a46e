#pragma once

#include "Features/Agents/AgentReasoningOptions.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One model a tool offers.
struct AgentModelOption {
    // Sent to the tool when the model is chosen; never empty and unique within a directory.
    QString id;
    QString name;
    QString detail;
    // The picker's heading for the model; empty means none.
    QString group;
    // Absent: the tool did not report the model's levels.
    std::optional<AgentReasoningOptions> reasoning;

    // Every word of the query is found in the id, name, detail or group, without regard to case or
    // accents. A query without words matches.
    bool matches(const QString& query) const;

    bool operator==(const AgentModelOption&) const = default;

    QJsonObject toJson() const;
    static std::optional<AgentModelOption> fromJson(const QJsonValue& value);
};
