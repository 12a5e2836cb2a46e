#pragma once

#include "Features/VoiceAssistant/VoiceAssistantCoordinating.h"

class ChatHistoryStoring;

// The hold-to-ask voice assistant. This one has no chat model to answer with and no card to show
// yet: it never takes a question, so its phase stays closed.
class VoiceAssistantCoordinator final : public VoiceAssistantCoordinating
{
public:
    VoiceAssistantCoordinator(InputSessionCoordinator& input, ChatHistoryStoring& history);

    InputSessionCoordinator& input() const override { return session; }
    VoiceQuestionPhase phase() const override { return {}; }
    void begin(const SpeechConfiguration&, const QString&) override { }
    void dismiss() override { }
    void historyWillRemove(const std::optional<QUuid>&) override { }

private:
    InputSessionCoordinator& session;
};
