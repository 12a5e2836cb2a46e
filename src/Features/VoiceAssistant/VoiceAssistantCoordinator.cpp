#include "Features/VoiceAssistant/VoiceAssistantCoordinator.h"

#include "Features/Chat/ChatConversation.h"
#include "Features/Chat/ChatHistoryStoring.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Features/Localization/L10n.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Features/VoiceAssistant/VoiceAssistantPanel.h"
#include "Features/VoiceAssistant/VoiceAssistantView.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/UserDefaults.h"

namespace {

using Kind = VoiceQuestionPhase::Kind;
using Event = InputSessionCoordinator::QuestionEvent;

// A closure that does nothing once the coordinator is gone.
template <typename Body> auto weakly(const std::shared_ptr<VoiceAssistantCoordinator*>& self, Body body)
{
    return [weak = std::weak_ptr<VoiceAssistantCoordinator*>(self), body](auto&&... arguments) {
        if (const auto alive = weak.lock())
            body(**alive, std::forward<decltype(arguments)>(arguments)...);
    };
}

} // namespace

VoiceAssistantCoordinator::VoiceAssistantCoordinator(InputSessionCoordinator& input, ChatHistoryStoring& history,
    LLMRefiner& refiner)
    : VoiceAssistantCoordinator(input, history, refiner, UserDefaults::standard(), ServiceHTTP::shared(),
          MainScheduler::shared(), [](ChatModels& models, LLMRefiner& refiner) {
              return std::make_unique<VoiceAssistantPanel>(models, refiner, UserDefaults::standard());
          })
{
}

VoiceAssistantCoordinator::VoiceAssistantCoordinator(InputSessionCoordinator& input, ChatHistoryStoring& history,
    LLMRefiner& refiner, UserDefaults& defaults, ServiceHTTP& http, Scheduler& scheduler, PanelMaker makePanel)
    : session(input)
    , history(history)
    , refiner(refiner)
    , http(http)
    , scheduler(scheduler)
    , panelMaker(std::move(makePanel))
    , models(std::make_unique<ChatModels>(defaults, ChatModels::makeSession(http), ChatModels::voiceAssistantNamespace,
          scheduler))
    , self(std::make_shared<VoiceAssistantCoordinator*>(this))
{
}

VoiceAssistantCoordinator::~VoiceAssistantCoordinator()
{
    self.reset();
    if (session.hasQuestionFeedback())
        session.cancel(true);
    if (chat)
        chat->onChange = nullptr;
}

ChatConversation& VoiceAssistantCoordinator::conversation()
{
    if (!chat) {
        chat = std::make_unique<ChatConversation>(refiner, models.get(), &history, ChatConversation::makeSession(http),
            1.0 / 15, scheduler);
        chat->onChange = weakly(self, [](VoiceAssistantCoordinator& c) { c.conversationChanged(); });
    }
    return *chat;
}

bool VoiceAssistantCoordinator::isUsable() const
{
    const LLMRefiner::Configuration configuration = models->current(refiner).configuration;
    return !configuration.validate(configuration.keyRequired()).has_value();
}

// MARK: - Questions

void VoiceAssistantCoordinator::begin(const SpeechConfiguration& configuration, const QString& key)
{
    if (currentPhase.kind == Kind::recognizing || currentPhase.kind == Kind::recording
        || session.state() == InputSessionCoordinator::State::recording)
        return;
    hotkey = key;
    if (!window)
        makePanel();
    if (!isUsable()) {
        setPhase(VoiceQuestionPhase::noModel());
        window->expand();
        return;
    }
    session.begin(configuration, hotkey, InputSessionCoordinator::RefinementMode::automatic,
        weakly(self, [](VoiceAssistantCoordinator& c, const Event& event) { c.receive(event); }));
}

void VoiceAssistantCoordinator::receive(const Event& event)
{
    if (!window)
        return;
    switch (event.kind) {
    case Event::Kind::recording:
        setPhase(VoiceQuestionPhase::recording());
        if (conversation().isResponding())
            conversation().stop();
        window->listen(hotkey);
        break;
    case Event::Kind::transcript:
        if (window->isListening())
            window->showTranscript(event.text);
        break;
    case Event::Kind::level:
        if (window->isListening())
            window->updateAudioLevel(event.audioLevel);
        break;
    case Event::Kind::recognizing:
        setPhase(VoiceQuestionPhase::recognizing(event.automatic));
        window->expand();
        break;
    case Event::Kind::finished:
        if (event.text.isEmpty()) {
            setPhase(VoiceQuestionPhase::speechError(L10n::string("No speech recognized. Hold the shortcut to try again.")));
            break;
        }
        setPhase(VoiceQuestionPhase::conversation());
        conversation().send(event.text);
        break;
    case Event::Kind::failed:
        setPhase(VoiceQuestionPhase::speechError(L10n::string(event.text)));
        window->expand();
        break;
    }
}

void VoiceAssistantCoordinator::setPhase(const VoiceQuestionPhase& phase)
{
    if (phase == currentPhase)
        return;
    currentPhase = phase;
    if (!currentPhase.isClosed() && window) {
        const VoiceQuestionState shown = state();
        // The transcript too: a conversation emptied while the card was closed must not show again.
        window->result().transcript().render(shown);
        window->result().render(shown, currentPhase, hotkey);
    }
    if (onPhaseChanged)
        onPhaseChanged();
}

void VoiceAssistantCoordinator::refresh()
{
    if (currentPhase.isClosed() || !window)
        return;
    window->result().render(state(), currentPhase, hotkey);
}

VoiceQuestionState VoiceAssistantCoordinator::state()
{
    ChatConversation& chat = conversation();
    QList<VoiceQuestionMessage> messages;
    messages.reserve(chat.messages().size());
    for (const ChatMessage& message : chat.messages())
        messages.append({message.role == ChatMessage::Role::user ? VoiceQuestionMessage::Role::user
                                                                 : VoiceQuestionMessage::Role::assistant,
            message.text});
    const bool usable = isUsable();
    return {messages, chat.generation(), chat.isResponding(), chat.errorMessage(), QString(), chat.responseModel(),
        chat.wasStopped(), usable ? models->current(refiner).model : QString(), usable, !usable,
        L10n::string("Open in Chat")};
}

// MARK: - The card

void VoiceAssistantCoordinator::makePanel()
{
    window = panelMaker(*models, refiner);
    window->onClose = weakly(self, [](VoiceAssistantCoordinator& c) { c.dismiss(); });
    VoiceAssistantView& card = window->result();
    card.onNew = weakly(self, [](VoiceAssistantCoordinator& c) { c.startNewConversation(); });
    card.onStop = weakly(self, [](VoiceAssistantCoordinator& c) { c.conversation().stop(); });
    card.onRetry = weakly(self, [](VoiceAssistantCoordinator& c) {
        if (c.currentPhase.kind == Kind::conversation)
            c.conversation().retry(false);
    });
    card.onOpenConversation = weakly(self, [](VoiceAssistantCoordinator& c) { c.openConversation(); });
    card.onOpenSettings = weakly(self, [](VoiceAssistantCoordinator& c) {
        if (c.onOpenSettings)
            c.onOpenSettings();
    });
    card.onModelChanged = weakly(self, [](VoiceAssistantCoordinator& c) { c.modelChanged(); });
    conversation();
}

void VoiceAssistantCoordinator::modelChanged()
{
    if (currentPhase.kind != Kind::speechError && currentPhase.kind != Kind::conversation
        && currentPhase.kind != Kind::noModel)
        return;
    if (!conversation().messages().isEmpty()) {
        setPhase(VoiceQuestionPhase::conversation());
        conversation().retry(true);
    }
    refresh();
}

void VoiceAssistantCoordinator::conversationChanged()
{
    if (currentPhase.isClosed())
        return;
    if (window)
        window->result().transcript().render(state());
    if (wasResponding != chat->isResponding() || !chat->isResponding()) {
        wasResponding = chat->isResponding();
        refresh();
    }
}

void VoiceAssistantCoordinator::startNewConversation()
{
    if (session.hasQuestionFeedback())
        session.cancel(true);
    setPhase(VoiceQuestionPhase::conversation());
    window->stopListening();
    conversation().reset();
}

void VoiceAssistantCoordinator::openConversation()
{
    const std::optional<QUuid> id = conversation().recordID();
    if (!id)
        return;
    dismiss();
    const std::optional<ChatRecord> record = history.record(*id);
    if (record && onOpenConversation)
        onOpenConversation(*record);
}

void VoiceAssistantCoordinator::dismiss()
{
    if (currentPhase.isClosed())
        return;
    if (session.hasQuestionFeedback())
        session.cancel(true);
    if (window)
        window->dismiss();
    setPhase(VoiceQuestionPhase::closed());
    conversation().reset();
}

void VoiceAssistantCoordinator::historyWillRemove(const std::optional<QUuid>& id)
{
    if (currentPhase.isClosed() || !chat || !chat->recordID())
        return;
    const QUuid current = *chat->recordID();
    if (id && *id != current)
        return;
    chat->forget(current);
    dismiss();
}
