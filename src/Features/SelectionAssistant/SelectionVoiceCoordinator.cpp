#include "Features/SelectionAssistant/SelectionVoiceCoordinator.h"

SelectionVoiceCoordinator::SelectionVoiceCoordinator(InputSessionCoordinator& input, SelectionAssistantPanel&)
    : session(input)
{
}
