#pragma once

#include <QString>

#include <functional>

class VoiceAssistantView;

// What a voice question's owner drives of its floating window: the listening strip, the answer
// card it grows into, and the recording feedback of a follow-up inside the card.
class VoiceAssistantPresenting
{
public:
    virtual ~VoiceAssistantPresenting() = default;

    // The card's Close button and Escape in the card.
    std::function<void()> onClose;

    // Shows a recording: the strip, or the feedback inside an open card. hotkey is the held key's name.
    virtual void listen(const QString& hotkey) = 0;
    virtual void stopListening() = 0;
    // Turns into the answer card, or stays it; ends a recording display.
    virtual void expand() = 0;
    // Hides everything; the card and its transcript stay for the next question.
    virtual void dismiss() = 0;
    virtual bool isListening() const = 0;
    // A partial transcript of the recording; only while listening.
    virtual void showTranscript(const QString& text) = 0;
    // An audio level (0 to 1) of the recording; only while listening.
    virtual void updateAudioLevel(float level) = 0;
    // The answer card, which owners render and whose buttons they hear.
    virtual VoiceAssistantView& result() const = 0;
};
