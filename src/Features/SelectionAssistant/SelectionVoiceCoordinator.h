#pragma once

#include "App/InputSessionCoordinator.h"
#include "Features/SelectionAssistant/SelectionVoiceCoordinating.h"

#include <memory>

class SelectionAssistantPanel;

// The spoken instruction for the selection assistant. It borrows the dictation session, whose
// events it routes into the assistant's pill and card instead of the recording overlay.
class SelectionVoiceCoordinator final : public SelectionVoiceCoordinating
{
public:
    SelectionVoiceCoordinator(InputSessionCoordinator& input, SelectionAssistantPanel& panel);

    InputSessionCoordinator& input() const override { return session; }
    bool isRecording() const override { return recording; }
    bool isRecognizing() const override { return recognizing; }
    void begin(const SpeechConfiguration& configuration, const QString& hotkey, Capture capture) override;
    void cancel() override;

    // The display name of the hold key of the current instruction.
    const QString& hotkey() const { return holdKey; }

private:
    void receive(const InputSessionCoordinator::QuestionEvent& event);
    void setPhase(bool recording, bool recognizing);

    InputSessionCoordinator& session;
    SelectionAssistantPanel& panel;
    bool recording = false;
    bool recognizing = false;
    QString holdKey;
    // The session's callback holds this weakly: it may outlive the coordinator.
    std::shared_ptr<SelectionVoiceCoordinator*> self;
};
