#include "Features/Agents/AgentVoiceQuestionCoordinator.h"

#include "Features/Agents/AgentExecutableLocator.h"
#include "Features/Agents/AgentSession.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Features/Localization/L10n.h"
#include "Features/VoiceAssistant/VoiceAssistantAgentState.h"
#include "Features/VoiceAssistant/VoiceAssistantPanel.h"
#include "Features/VoiceAssistant/VoiceAssistantView.h"
#include "Platform/UserDefaults.h"

#include <QFileInfo>

namespace {

using Kind = VoiceQuestionPhase::Kind;
using Event = InputSessionCoordinator::QuestionEvent;

// A closure that does nothing once the coordinator is gone.
template <typename Body> auto weakly(const std::shared_ptr<AgentVoiceQuestionCoordinator*>& self, Body body)
{
    return [weak = std::weak_ptr<AgentVoiceQuestionCoordinator*>(self), body](auto&&... arguments) {
        if (const auto alive = weak.lock())
            body(**alive, std::forward<decltype(arguments)>(arguments)...);
    };
}

bool isBusy(const VoiceQuestionPhase& phase)
{
    return phase.kind == Kind::recognizing || phase.kind == Kind::recording;
}

std::optional<QString> responseModel(const AgentSession& task)
{
    if (const AgentConnection* connection = task.liveConnection(); connection && connection->currentModelID)
        return connection->currentModelID;
    return task.state().modelID;
}

QString activityText(const AgentTurn& turn)
{
    for (auto tool = turn.tools.crbegin(); tool != turn.tools.crend(); ++tool)
        if (tool->status == AgentRunStatus::running)
            return L10n::format(QStringLiteral("Running %@…"), tool->name);
    for (auto notice = turn.notices.crbegin(); notice != turn.notices.crend(); ++notice)
        if (notice->kind == AgentEvent::Kind::status)
            return notice->text;
    return {};
}

} // namespace

AgentVoiceQuestionCoordinator::AgentVoiceQuestionCoordinator(InputSessionCoordinator& input, AgentWorkbench& workbench)
    : AgentVoiceQuestionCoordinator(input, workbench, [](const VoiceAssistantAgentState& agent) {
        return std::make_unique<VoiceAssistantPanel>(agent, UserDefaults::standard());
    })
{
}

AgentVoiceQuestionCoordinator::AgentVoiceQuestionCoordinator(InputSessionCoordinator& input, AgentWorkbench& workbench,
    PanelMaker makePanel)
    : dictation(input)
    , workbench(workbench)
    , panelMaker(std::move(makePanel))
    , self(std::make_shared<AgentVoiceQuestionCoordinator*>(this))
{
    observerID = workbench.addObserver(weakly(self, [](AgentVoiceQuestionCoordinator& c, AgentSession& changed) {
        if (&changed == c.session.get())
            c.refresh();
    }));
}

AgentVoiceQuestionCoordinator::~AgentVoiceQuestionCoordinator()
{
    self.reset();
    workbench.removeObserver(observerID);
    if (dictation.hasQuestionFeedback())
        dictation.cancel(true);
}

// MARK: - Questions

void AgentVoiceQuestionCoordinator::begin(const SpeechConfiguration& configuration, const QString& key)
{
    if (isBusy(currentPhase) || dictation.state() != InputSessionCoordinator::State::idle || !dictation.canInput())
        return;
    hotkey = key;
    if (!session) {
        session = workbench.makeTask(workbench.current());
        ++generation;
    }
    if (!window)
        makePanel(*session);
    const AgentProviderKind provider = session->provider();
    if (!AgentExecutableLocator::locate(provider)) {
        refuse(L10n::format(QStringLiteral("%@ is not available. Open Agent settings to configure it."),
            provider.executableName()));
        return;
    }
    if (!QFileInfo(session->workspace()).isDir()) {
        refuse(L10n::string(QStringLiteral("The Agent workspace folder is not available.")));
        return;
    }
    dictation.begin(configuration, hotkey, InputSessionCoordinator::RefinementMode::automatic,
        weakly(self, [](AgentVoiceQuestionCoordinator& c, const Event& event) { c.receive(event); }));
}

void AgentVoiceQuestionCoordinator::refuse(const QString& message)
{
    setPhase(VoiceQuestionPhase::speechError(message));
    window->expand();
}

void AgentVoiceQuestionCoordinator::receive(const Event& event)
{
    if (!window || !session)
        return;
    switch (event.kind) {
    case Event::Kind::recording:
        setPhase(VoiceQuestionPhase::recording());
        // A follow-up cuts off an answer still in progress.
        session->stop();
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
    case Event::Kind::finished: {
        const QString text = event.text.trimmed();
        if (text.isEmpty()) {
            setPhase(VoiceQuestionPhase::speechError(
                L10n::string(QStringLiteral("No speech recognized. Hold the shortcut to try again."))));
            break;
        }
        if (const AgentConnection* connection = session->liveConnection(); connection && connection->isConfiguring()) {
            setPhase(VoiceQuestionPhase::speechError(
                L10n::string(QStringLiteral("The Agent is still preparing. Hold the shortcut to try again."))));
            break;
        }
        session->runAfterStopping(text);
        setPhase(VoiceQuestionPhase::conversation());
        break;
    }
    case Event::Kind::failed:
        setPhase(VoiceQuestionPhase::speechError(L10n::string(event.text)));
        window->expand();
        break;
    }
}

void AgentVoiceQuestionCoordinator::setPhase(const VoiceQuestionPhase& phase)
{
    if (phase == currentPhase)
        return;
    currentPhase = phase;
    refresh();
    if (onPhaseChanged)
        onPhaseChanged();
}

// MARK: - The card

void AgentVoiceQuestionCoordinator::refresh()
{
    if (currentPhase.isClosed() || !window || !session)
        return;
    const VoiceQuestionState state = makeState(*session);
    VoiceAssistantView& card = window->result();
    card.transcript().render(state);
    card.render(state, currentPhase, hotkey, VoiceAssistantAgentState::of(*session));
}

VoiceQuestionState AgentVoiceQuestionCoordinator::makeState(const AgentSession& task) const
{
    const QList<AgentTurn>& turns = task.state().turns;
    QList<VoiceQuestionMessage> messages;
    messages.reserve(turns.size() * 2);
    for (const AgentTurn& turn : turns) {
        messages.append({VoiceQuestionMessage::Role::user,
            (QStringList {turn.prompt} + turn.additionalPrompts).join(QStringLiteral("\n\n"))});
        messages.append({VoiceQuestionMessage::Role::assistant, turn.assistantText});
    }
    const AgentTurn* last = turns.isEmpty() ? nullptr : &turns.last();
    const std::optional<QString> model = responseModel(task);
    return {messages, generation, task.isRunning(), last ? last->error.value_or(QString()) : QString(),
        last ? activityText(*last) : QString(), model,
        last && (last->status == AgentRunStatus::canceled || last->status == AgentRunStatus::interrupted),
        model.value_or(QString()), false, !AgentExecutableLocator::locate(task.provider()).has_value(),
        L10n::string(QStringLiteral("Open Agent Workbench"))};
}

void AgentVoiceQuestionCoordinator::makePanel(const AgentSession& task)
{
    window = panelMaker(VoiceAssistantAgentState::of(task));
    window->onClose = weakly(self, [](AgentVoiceQuestionCoordinator& c) { c.dismiss(true); });
    VoiceAssistantView& card = window->result();
    card.onNew = weakly(self, [](AgentVoiceQuestionCoordinator& c) { c.startNewTask(); });
    card.onAgentSelected
        = weakly(self, [](AgentVoiceQuestionCoordinator& c, AgentProviderKind kind) { c.selectAgent(kind); });
    card.onStop = weakly(self, [](AgentVoiceQuestionCoordinator& c) {
        if (c.session)
            c.session->stop();
    });
    card.onRetry = weakly(self, [](AgentVoiceQuestionCoordinator& c) {
        if (c.session)
            c.session->retryLast();
    });
    card.onOpenConversation = weakly(self, [](AgentVoiceQuestionCoordinator& c) { c.openInWorkbench(); });
    card.onOpenSettings = weakly(self, [](AgentVoiceQuestionCoordinator& c) {
        if (c.onOpenSettings)
            c.onOpenSettings();
    });
}

void AgentVoiceQuestionCoordinator::startNewTask()
{
    if (!session)
        return;
    if (dictation.hasQuestionFeedback())
        dictation.cancel(true);
    window->stopListening();
    // The previous task is not stopped: its answer carries on in the workbench.
    replaceTask(workbench.makeTask(*session));
}

void AgentVoiceQuestionCoordinator::selectAgent(AgentProviderKind kind)
{
    if (!session || isBusy(currentPhase) || session->isRunning() || session->provider() == kind)
        return;
    if (!session->state().turns.isEmpty()) {
        replaceTask(workbench.makeTask(*session, kind));
        return;
    }
    session->configure(kind, session->workspace());
    setPhase(VoiceQuestionPhase::conversation());
}

void AgentVoiceQuestionCoordinator::replaceTask(std::shared_ptr<AgentSession> task)
{
    session = std::move(task);
    ++generation;
    if (currentPhase.kind != Kind::conversation)
        setPhase(VoiceQuestionPhase::conversation());
    else
        refresh();
}

void AgentVoiceQuestionCoordinator::openInWorkbench()
{
    if (!session)
        return;
    const std::shared_ptr<AgentSession> task = session;
    dismiss(false);
    workbench.makeCurrent(task);
    if (onOpenAgent)
        onOpenAgent();
}

void AgentVoiceQuestionCoordinator::dismiss(bool stopAgent)
{
    if (currentPhase.isClosed())
        return;
    if (dictation.hasQuestionFeedback())
        dictation.cancel(true);
    if (stopAgent && session)
        session->stop();
    if (window) {
        window->dismiss();
        // Blank, so that the card does not show this task when it opens for the next question.
        VoiceQuestionState blank {};
        blank.generation = generation;
        blank.openTargetTitle = L10n::string(QStringLiteral("Open in Chat"));
        window->result().transcript().render(blank);
    }
    session.reset();
    setPhase(VoiceQuestionPhase::closed());
}
