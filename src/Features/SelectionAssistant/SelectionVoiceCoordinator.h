#pragma once

#include "Features/SelectionAssistant/SelectionVoiceCoordinating.h"

class SelectionAssistantPanel;

// The spoken instruction for the selection assistant. The assistant cannot carry out an
// instruction yet, so this one never starts listening.
class SelectionVoiceCoordinator final : public SelectionVoiceCoordinating
{
public:
    SelectionVoiceCoordinator(InputSessionCoordinator& input, SelectionAssistantPanel& panel);

    InputSessionCoordinator& input() const override { return session; }
    bool isRecording() const override { return false; }
    bool isRecognizing() const override { return false; }
    void begin(const SpeechConfiguration&, const QString&, Capture) override { }
    void cancel() override { }

private:
    InputSessionCoordinator& session;
};
