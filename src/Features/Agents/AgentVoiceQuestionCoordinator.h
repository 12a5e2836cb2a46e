#pragma once

#include "App/InputSessionCoordinator.h"
#include "Features/Agents/AgentProviderKind.h"
#include "Features/Agents/AgentVoiceQuestionCoordinating.h"
#include "Features/VoiceAssistant/VoiceAssistantPresenting.h"
#include "Features/VoiceAssistant/VoiceQuestionState.h"

#include <QUuid>

#include <functional>
#include <memory>

class AgentSession;
class AgentWorkbench;
struct VoiceAssistantAgentState;

// Hold-to-ask for the coding agent: borrows the dictation session to record and recognise the
// question, sends the text to an agent task of the question's own (made like the workbench's
// current task, listed once it has a turn, current only when opened from the card) and streams the
// answer into the voice assistant's card in its agent form. Further holds while the card is open
// ask follow-ups in the same task. Main thread only.
class AgentVoiceQuestionCoordinator final : public AgentVoiceQuestionCoordinating
{
public:
    // Makes the card's window, once, for the task first asked.
    using PanelMaker = std::function<std::unique_ptr<VoiceAssistantPresenting>(const VoiceAssistantAgentState& agent)>;

    // The card in the voice assistant's floating panel.
    AgentVoiceQuestionCoordinator(InputSessionCoordinator& input, AgentWorkbench& workbench);
    AgentVoiceQuestionCoordinator(InputSessionCoordinator& input, AgentWorkbench& workbench, PanelMaker makePanel);
    ~AgentVoiceQuestionCoordinator() override;

    InputSessionCoordinator& input() const override { return dictation; }
    VoiceQuestionPhase phase() const override { return currentPhase; }
    void begin(const SpeechConfiguration& configuration, const QString& hotkey) override;
    void dismiss(bool stopAgent) override;

    // For tests: the card's window once made, the task the questions go to (none while closed), and
    // what the card shows of a task.
    VoiceAssistantPresenting* panel() const { return window.get(); }
    AgentSession* task() const { return session.get(); }
    VoiceQuestionState makeState(const AgentSession& task) const;

private:
    void receive(const InputSessionCoordinator::QuestionEvent& event);
    void setPhase(const VoiceQuestionPhase& phase);
    void makePanel(const AgentSession& task);
    void refresh();
    void selectAgent(AgentProviderKind kind);
    void replaceTask(std::shared_ptr<AgentSession> task);
    void startNewTask();
    void openInWorkbench();
    // Shows the error in the card, which opens at once; nothing is recorded.
    void refuse(const QString& message);

    InputSessionCoordinator& dictation;
    AgentWorkbench& workbench;
    PanelMaker panelMaker;
    std::unique_ptr<VoiceAssistantPresenting> window;
    QUuid observerID;
    int generation = 0;
    std::shared_ptr<AgentSession> session;
    QString hotkey;
    VoiceQuestionPhase currentPhase;
    // Lets the callbacks handed out know whether this coordinator still exists.
    std::shared_ptr<AgentVoiceQuestionCoordinator*> self;
};
