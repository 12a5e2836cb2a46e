#pragma once

#include "App/InputSessionCoordinator.h"
#include "Features/VoiceAssistant/VoiceAssistantCoordinating.h"
#include "Features/VoiceAssistant/VoiceAssistantPresenting.h"
#include "Features/VoiceAssistant/VoiceQuestionState.h"
#include "Platform/Scheduler.h"

#include <functional>
#include <memory>

class ChatConversation;
class ChatHistoryStoring;
class ChatModels;
class LLMRefiner;
class ServiceHTTP;
class UserDefaults;

// The hold-to-ask voice assistant: checks that the feature has a usable chat service, borrows the
// dictation session to record and recognise the question, shows the listening strip and then the
// answer card, sends the recognised text into its own conversation (saved to the chat history) and
// keeps the card in step with it. A further hold while the card is open asks a follow-up. Main
// thread only.
class VoiceAssistantCoordinator final : public VoiceAssistantCoordinating
{
public:
    // Makes the window of the questions, once, for the feature's model choice.
    using PanelMaker = std::function<std::unique_ptr<VoiceAssistantPresenting>(ChatModels& models, LLMRefiner& refiner)>;

    VoiceAssistantCoordinator(InputSessionCoordinator& input, ChatHistoryStoring& history, LLMRefiner& refiner);
    VoiceAssistantCoordinator(InputSessionCoordinator& input, ChatHistoryStoring& history, LLMRefiner& refiner,
        UserDefaults& defaults, ServiceHTTP& http, Scheduler& scheduler, PanelMaker makePanel);
    ~VoiceAssistantCoordinator() override;

    InputSessionCoordinator& input() const override { return session; }
    VoiceQuestionPhase phase() const override { return currentPhase; }
    void begin(const SpeechConfiguration& configuration, const QString& hotkey) override;
    void dismiss() override;
    void historyWillRemove(const std::optional<QUuid>& id) override;

    // For tests: the feature's model choice, the window once made, and the conversation once made.
    ChatModels& modelChoices() const { return *models; }
    VoiceAssistantPresenting* panel() const { return window.get(); }
    ChatConversation& conversation();
    // What the card shows now.
    VoiceQuestionState state();

private:
    void receive(const InputSessionCoordinator::QuestionEvent& event);
    void setPhase(const VoiceQuestionPhase& phase);
    void refresh();
    void makePanel();
    void startNewConversation();
    void openConversation();
    void modelChanged();
    void conversationChanged();
    bool isUsable() const;

    InputSessionCoordinator& session;
    ChatHistoryStoring& history;
    LLMRefiner& refiner;
    ServiceHTTP& http;
    Scheduler& scheduler;
    PanelMaker panelMaker;
    std::unique_ptr<ChatModels> models;
    std::unique_ptr<ChatConversation> chat;
    std::unique_ptr<VoiceAssistantPresenting> window;
    bool wasResponding = false;
    QString hotkey;
    VoiceQuestionPhase currentPhase;
    // Lets the callbacks handed out know whether this coordinator still exists.
    std::shared_ptr<VoiceAssistantCoordinator*> self;
};
