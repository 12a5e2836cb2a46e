#pragma once

#include "Features/Agents/AgentProviderKind.h"

class AgentSession;

// What the answer card's agent form shows of the agent task a spoken question goes to. The agent
// owner builds it from its current task at every render; the card never changes the task.
struct VoiceAssistantAgentState {
    // The tool the task runs.
    AgentProviderKind provider = AgentProviderKind::claudeCode;
    // A turn is under way.
    bool isRunning = false;
    // The task has turns already; a new task has none.
    bool hasTurns = false;

    // What the card shows of a live session.
    static VoiceAssistantAgentState of(const AgentSession& session);

    bool operator==(const VoiceAssistantAgentState&) const = default;
};
