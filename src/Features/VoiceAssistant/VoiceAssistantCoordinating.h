#pragma once

#include "Features/VoiceAssistant/VoiceQuestionPhase.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

struct ChatRecord;
class InputSessionCoordinator;
struct SpeechConfiguration;

// What the application shell needs of the voice assistant: a spoken question answered by a
// language model, over the borrowed dictation session.
class VoiceAssistantCoordinating
{
public:
    virtual ~VoiceAssistantCoordinating() = default;

    std::function<void()> onOpenSettings;
    // Loads the saved conversation into the chat panel and shows it ("Open in Chat").
    std::function<void(const ChatRecord& record)> onOpenConversation;
    std::function<void()> onPhaseChanged;

    // The dictation session it borrows.
    virtual InputSessionCoordinator& input() const = 0;
    virtual VoiceQuestionPhase phase() const = 0;
    // Starts a spoken question; ignored while it already recognises or records or the session records.
    virtual void begin(const SpeechConfiguration& configuration, const QString& hotkey) = 0;
    // Cancels the borrowed session when it holds it, closes the card and the phase.
    virtual void dismiss() = 0;
    // Forgets the conversation it shows when that one (or, with no id, any) is being deleted.
    virtual void historyWillRemove(const std::optional<QUuid>& id) = 0;
};
