#include "Features/VoiceAssistant/VoiceAssistantAgentState.h"

#include "Features/Agents/AgentSession.h"

VoiceAssistantAgentState VoiceAssistantAgentState::of(const AgentSession& session)
{
    return {session.provider(), session.isRunning(), !session.state().turns.isEmpty()};
}
