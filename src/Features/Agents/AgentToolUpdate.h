#pragma once

#include "Features/Agents/AgentRunStatus.h"

#include <QString>

#include <optional>

// One streamed update of one tool call; updates with the same id belong to the same call.
struct AgentToolUpdate {
    QString id;
    // Absent or empty leaves the known name.
    std::optional<QString> name;
    // Absent leaves the known input or output; an empty text replaces it.
    std::optional<QString> input;
    std::optional<QString> output;
    AgentRunStatus status = AgentRunStatus::running;
    // The protocol step that produced the update; the key under which raw is kept.
    QString phase;
    // The message the update came from; empty keeps nothing.
    QString raw;
};
