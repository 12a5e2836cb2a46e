#pragma once

#include "Features/Panel/SurfaceView.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/VoiceAssistant/VoiceAssistantAgentState.h"
#include "Features/VoiceAssistant/VoiceQuestionPhase.h"
#include "Features/VoiceAssistant/VoiceQuestionState.h"
#include "Platform/Scheduler.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ChatModelMenu;
class ChatModels;
class ChatTranscriptView;
class LLMRefiner;
class OverlaySurfaceView;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The answer card of a spoken question: a header with the title, the model control and the New and
// Close buttons, the conversation, the recording feedback of a follow-up, and a footer with the
// status line and the Stop, Open and settings buttons. It keeps no conversation: its owner renders
// it from a state and a phase and hears every button through the slots. It takes the look of the
// recording pill it grows from. Its agent form shows the tool of an agent task instead of a chat
// model and offers a new task with another tool. Main thread only.
class VoiceAssistantView final : public SurfaceView
{
    Q_OBJECT
public:
    static constexpr int modelButtonMaximumWidth = 220;

    // The chat form: the model control opens the menu of the feature's chat services.
    VoiceAssistantView(ChatModels& models, LLMRefiner& refiner, Scheduler& scheduler = MainScheduler::shared(),
        QWidget* parent = nullptr);
    // The agent form, showing the task given.
    explicit VoiceAssistantView(const VoiceAssistantAgentState& agent, Scheduler& scheduler = MainScheduler::shared(),
        QWidget* parent = nullptr);
    ~VoiceAssistantView() override;

    std::function<void()> onNew;
    std::function<void()> onClose;
    std::function<void()> onStop;
    std::function<void()> onRetry;
    std::function<void()> onOpenConversation;
    std::function<void()> onOpenSettings;
    std::function<void()> onModelChanged;
    // A tool was picked in the agent menu.
    std::function<void(AgentProviderKind)> onAgentSelected;

    // Shows everything but the transcript, which owners render themselves. The agent owner passes its
    // current task; the chat owner none.
    void render(const VoiceQuestionState& state, const VoiceQuestionPhase& phase, const QString& hotkey,
        const std::optional<VoiceAssistantAgentState>& agent = std::nullopt);
    // The agent form's menu for the task last shown: the tools, or with a task that has turns its own
    // tool on top and the others under "New Task". Empty in the chat form.
    std::unique_ptr<QMenu> makeAgentMenu();
    // A pick in the agent menu; an item without a tool does nothing.
    void selectAgent(const QAction* item);
    // Starts or stops the surface's motion.
    void setPresented(bool presented);

    // Translated when shown; the hold key's name fills its place as text, once.
    static QString statusText(const VoiceQuestionPhase& phase, const VoiceQuestionState& state, const QString& hotkey);
    // The surface's state for a phase.
    static OverlayContentView::State surfaceState(const VoiceQuestionPhase& phase, const VoiceQuestionState& state);

    // Views, for the panel, the owners and tests.
    OverlayContentView& recordingFeedback() const { return *feedback; }
    ChatTranscriptView& transcript() const { return *conversation; }
    OverlaySurfaceView& surface() const { return *overlaySurface; }
    const OverlayAppearance& appearance() const { return overlayAppearance; }
    QLabel& titleLabel() const { return *title; }
    QLabel& statusLabel() const { return *status; }
    QLabel& agentModelLabel() const { return *agentModel; }
    QPushButton& modelButton() const { return *model; }
    QToolButton& newButton() const { return *newChat; }
    QToolButton& closeButton() const { return *closer; }
    QToolButton& stopButton() const { return *stop; }
    QToolButton& openButton() const { return *open; }
    QToolButton& settingsButton() const { return *settings; }
    // The model control's whole title, before it is cut to fit.
    const QString& modelTitle() const { return modelText; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    VoiceAssistantView(ChatModels* models, LLMRefiner* refiner, const std::optional<VoiceAssistantAgentState>& agent,
        Scheduler& scheduler, QWidget* parent);
    void buildLayout();
    void tintControls();
    void setModelTitle(const QString& title);
    void showModels();

    ChatModels* models;
    LLMRefiner* refiner;
    std::unique_ptr<ChatModelMenu> modelMenu;
    // The agent form's task as last shown.
    std::optional<VoiceAssistantAgentState> agentTask;

    OverlayAppearance overlayAppearance;
    OverlaySurfaceView* overlaySurface;
    OverlayContentView* feedback;
    QLabel* title;
    QFrame* rule;
    ChatTranscriptView* conversation;
    QLabel* status;
    QLabel* agentModel;
    QPushButton* model;
    QToolButton* newChat;
    QToolButton* closer;
    QToolButton* stop;
    QToolButton* open;
    QToolButton* settings;
    QString modelText;
    // The status line shows the accent colour while the phase is busy.
    bool busy = false;
};
