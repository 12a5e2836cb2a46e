#pragma once

#include "Features/SelectionAssistant/SelectedTextContext.h"

#include <QString>

#include <functional>
#include <optional>

class InputSessionCoordinator;
struct SpeechConfiguration;

// What the application shell needs of the spoken instruction for the selection assistant, over the
// borrowed dictation session.
class SelectionVoiceCoordinating
{
public:
    // What the assistant works on: a selection, or a window screenshot on its way, and a note.
    struct CaptureContext {
        std::optional<SelectedTextContext> context;
        // The application whose window is being captured.
        std::optional<QString> screenshotLoadingFor;
        bool screenshotMode = false;
        // Status text for the card.
        std::optional<QString> message;
    };
    using Capture = std::function<CaptureContext()>;

    virtual ~SelectionVoiceCoordinating() = default;

    std::function<void()> onPhaseChanged;

    virtual InputSessionCoordinator& input() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isRecognizing() const = 0;
    // Starts a spoken instruction; ignored while it records or recognises or the session records.
    // With the panel hidden, capture is asked first for what the instruction works on.
    virtual void begin(const SpeechConfiguration& configuration, const QString& hotkey, Capture capture) = 0;
    // Nothing unless it records or recognises; otherwise cancels the borrowed session and stops
    // the panel's listening.
    virtual void cancel() = 0;
};
