#pragma once

#include "Features/Agents/AgentPermissionMode.h"
#include "Features/Agents/AgentProviderKind.h"
#include "Features/Agents/AgentRunState.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

class UserDefaults;

// One saved conversation with an agent tool: which tool, which folder, what it may do, every turn.
struct AgentTask {
    QUuid id;
    // Empty until the first prompt runs.
    QString title;
    AgentProviderKind provider = AgentProviderKind::claudeCode;
    // The tool's working folder, an absolute path.
    QString workspace;
    AgentPermissionMode permission = AgentPermissionMode::readOnly;
    QDateTime updatedAt;
    AgentRunState state;

    // A new empty task with the agent settings' tool, folder (the home folder when none is set) and
    // permission.
    static AgentTask draft(const UserDefaults& defaults);
    static AgentTask draft();

    // A turn still running when the application last quit ends interrupted, with its running tool
    // calls ending at the task's last save.
    void markInterrupted();

    // The first line of a prompt, its words joined by single spaces, at most 40 characters with "…".
    static QString titleFrom(const QString& prompt);

    bool operator==(const AgentTask&) const = default;

    // The task document: every key written, every key required.
    QJsonObject toJson() const;
    static std::optional<AgentTask> fromJson(const QJsonValue& value);
};
