#pragma once

#include "Features/Agents/AgentSessionTransport.h"
#include "Features/Agents/AgentTurn.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The saved conversation of one task and what the next turn needs to resume it.
struct AgentRunState {
    // Oldest first.
    QList<AgentTurn> turns;
    // The tool's session (or thread) the next turn resumes, and the protocol it belongs to.
    std::optional<QString> sessionID;
    std::optional<AgentSessionTransport> sessionTransport;
    // Absent means the tool's default.
    std::optional<QString> modelID;
    // The model the tool last reported as its default.
    std::optional<QString> defaultModelID;
    // Absent means the tool's default.
    std::optional<QString> reasoningEffort;

    // The last turn's answer; empty, and not writable, without turns.
    QString assistantText() const;
    void setAssistantText(const QString& text);

    bool operator==(const AgentRunState&) const = default;

    QJsonObject toJson() const;
    // "turns" is required.
    static std::optional<AgentRunState> fromJson(const QJsonValue& value);
};
