#pragma once

#include "Features/VoiceAssistant/VoiceQuestionPhase.h"

#include <QString>

#include <functional>

class InputSessionCoordinator;
struct SpeechConfiguration;

// What the application shell needs of the spoken question to an agent task, over the borrowed
// dictation session.
class AgentVoiceQuestionCoordinating
{
public:
    virtual ~AgentVoiceQuestionCoordinating() = default;

    std::function<void()> onOpenSettings;
    std::function<void()> onOpenAgent;
    std::function<void()> onPhaseChanged;

    virtual InputSessionCoordinator& input() const = 0;
    virtual VoiceQuestionPhase phase() const = 0;
    // Starts a spoken prompt for the question's task; ignored while it records or recognises, or when
    // the dictation session is busy or may not take input.
    virtual void begin(const SpeechConfiguration& configuration, const QString& hotkey) = 0;
    // Nothing when closed; otherwise cancels the borrowed session when it holds it, with stopAgent
    // also interrupts the agent's turn, and closes.
    virtual void dismiss(bool stopAgent) = 0;
};
