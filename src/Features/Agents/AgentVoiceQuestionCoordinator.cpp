#include "Features/Agents/AgentVoiceQuestionCoordinator.h"

AgentVoiceQuestionCoordinator::AgentVoiceQuestionCoordinator(InputSessionCoordinator& input, AgentWorkbenchHosting&)
    : session(input)
{
}
