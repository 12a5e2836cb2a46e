#include "Features/VoiceAssistant/VoiceAssistantCoordinator.h"

VoiceAssistantCoordinator::VoiceAssistantCoordinator(InputSessionCoordinator& input, ChatHistoryStoring&)
    : session(input)
{
}
