#include "Features/SelectionAssistant/SelectionVoiceCoordinator.h"

#include "Features/SelectionAssistant/SelectionAssistantPanel.h"
#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlayTranscriptPreview.h"

SelectionVoiceCoordinator::SelectionVoiceCoordinator(InputSessionCoordinator& input, SelectionAssistantPanel& panel)
    : session(input)
    , panel(panel)
    , self(std::make_shared<SelectionVoiceCoordinator*>(this))
{
}

void SelectionVoiceCoordinator::begin(const SpeechConfiguration& configuration, const QString& hotkey, Capture capture)
{
    if (recording || recognizing || session.state() == InputSessionCoordinator::State::recording)
        return;
    holdKey = hotkey;
    // An open conversation keeps its material: the instruction becomes a follow-up.
    CaptureContext captured;
    if (!panel.isVisible() && capture)
        captured = capture();
    recording = true;
    panel.beginVoiceListening(
        hotkey, captured.context, captured.screenshotLoadingFor, captured.screenshotMode, captured.message);
    if (onPhaseChanged)
        onPhaseChanged();
    std::weak_ptr<SelectionVoiceCoordinator*> weak = self;
    session.begin(configuration, hotkey, InputSessionCoordinator::RefinementMode::automatic,
        [weak](const InputSessionCoordinator::QuestionEvent& event) {
            if (const auto coordinator = weak.lock())
                (*coordinator)->receive(event);
        });
}

void SelectionVoiceCoordinator::receive(const InputSessionCoordinator::QuestionEvent& event)
{
    using Kind = InputSessionCoordinator::QuestionEvent::Kind;
    switch (event.kind) {
    case Kind::transcript:
        if (panel.isListening())
            panel.transcriptPreview().update(event.text);
        return;
    case Kind::level:
        if (panel.isListening())
            panel.listeningFeedback().updateAudioLevel(event.audioLevel);
        return;
    case Kind::recording:
        setPhase(true, false);
        return;
    case Kind::recognizing:
        recording = false;
        recognizing = true;
        panel.expandFromVoice();
        panel.content().setRecognizing(event.automatic);
        break;
    case Kind::finished:
        recording = false;
        recognizing = false;
        panel.expandFromVoice();
        panel.content().submitVoiceInstruction(event.text);
        break;
    case Kind::failed:
        recording = false;
        recognizing = false;
        panel.expandFromVoice();
        panel.content().showVoiceFailure(event.text);
        break;
    }
    if (onPhaseChanged)
        onPhaseChanged();
}

void SelectionVoiceCoordinator::setPhase(bool isRecording, bool isRecognizing)
{
    recording = isRecording;
    recognizing = isRecognizing;
    if (onPhaseChanged)
        onPhaseChanged();
}

void SelectionVoiceCoordinator::cancel()
{
    if (!recording && !recognizing)
        return;
    if (session.hasQuestionFeedback())
        session.cancel(true);
    recording = false;
    recognizing = false;
    panel.stopListening();
    if (onPhaseChanged)
        onPhaseChanged();
}
