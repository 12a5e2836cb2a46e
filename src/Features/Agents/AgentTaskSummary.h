#pragma once

#include "Features/Agents/AgentProviderKind.h"
#include "Features/Agents/AgentRunStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

struct AgentTask;

// One entry of the task index: enough to draw the task list without reading the task.
struct AgentTaskSummary {
    QUuid id;
    QString title;
    AgentProviderKind provider = AgentProviderKind::claudeCode;
    QDateTime updatedAt;
    // The last turn's status; none for a task without turns.
    std::optional<AgentRunStatus> status;

    static AgentTaskSummary of(const AgentTask& task);

    bool operator==(const AgentTaskSummary&) const = default;

    // "status" is left out when absent.
    QJsonObject toJson() const;
    static std::optional<AgentTaskSummary> fromJson(const QJsonValue& value);
};
