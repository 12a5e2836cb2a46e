#pragma once

#include "Features/Agents/AgentEvent.h"
#include "Features/Agents/AgentFileChange.h"
#include "Features/Agents/AgentToolUpdate.h"

#include <QList>
#include <QString>

#include <optional>

// What one parsed tool message yields, each list in message order. A message of no interest yields
// the empty result.
struct AgentParseResult {
    QList<AgentEvent> events;
    std::optional<QString> sessionID;
    // The turn's complete final answer, when the message carries it.
    std::optional<QString> finalText;
    QList<AgentToolUpdate> tools;
    QList<AgentFileChange> fileChanges;
};
