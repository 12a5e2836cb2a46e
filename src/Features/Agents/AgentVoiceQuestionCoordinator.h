#pragma once

#include "Features/Agents/AgentVoiceQuestionCoordinating.h"

class AgentWorkbenchHosting;

// The spoken question to the current agent task. Without agents to ask it never takes a question,
// so its phase stays closed.
class AgentVoiceQuestionCoordinator final : public AgentVoiceQuestionCoordinating
{
public:
    AgentVoiceQuestionCoordinator(InputSessionCoordinator& input, AgentWorkbenchHosting& workbench);

    InputSessionCoordinator& input() const override { return session; }
    VoiceQuestionPhase phase() const override { return {}; }
    void begin(const SpeechConfiguration&, const QString&) override { }
    void dismiss(bool) override { }

private:
    InputSessionCoordinator& session;
};
