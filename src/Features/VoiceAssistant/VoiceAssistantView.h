#pragma once

#include "Features/VoiceAssistant/VoiceQuestionPhase.h"
#include "Features/VoiceAssistant/VoiceQuestionState.h"

#include <QString>

// The answer card of a spoken question. This one holds only its status line: what the card says
// below the transcript for a phase and state.
class VoiceAssistantView final
{
public:
    VoiceAssistantView() = delete;

    // Translated when shown; the hold key's name fills its place as text, once.
    static QString statusText(const VoiceQuestionPhase& phase, const VoiceQuestionState& state, const QString& hotkey);
};
