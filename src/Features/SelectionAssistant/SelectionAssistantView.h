#pragma once

#include "Features/Panel/SurfaceView.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Features/SelectionAssistant/ActiveWindowScreenshot.h"
#include "Features/SelectionAssistant/HoverTrackingView.h"
#include "Features/SelectionAssistant/SelectedTextContext.h"
#include "Features/SelectionAssistant/SelectionAssistantHistoryStoring.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/SelectionAssistant/SelectionTransformer.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/VoiceAssistant/VoiceQuestionMessage.h"
#include "Features/VoiceAssistant/VoiceQuestionState.h"
#include "Platform/KeyEvent.h"
#include "Platform/Scheduler.h"
#include "Platform/WorkItem.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class ChatModelMenu;
class ChatModels;
class ChatTranscriptView;
class QAction;
class QMenu;
class ContextBadgeButton;
class InstructionTextView;
class OverlaySurfaceView;
class QFrame;
class QLabel;
class QPushButton;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;
class SelectionInstructionButtons;
class SelectionInstructionEditor;
class SelectionInstructions;
class TextInjecting;
class TruncatingLabel;

// The selection assistant's conversation card: what it works on (selected text or a window
// screenshot), the quick instructions as chips, a typed or spoken instruction, the streamed answer,
// and Copy or Replace for the result. Main thread only.
class SelectionAssistantView final : public SurfaceView
{
    Q_OBJECT
public:
    using ScreenshotResult = Result<ActiveWindowScreenshot, ActiveWindowScreenshot::CaptureError>;

    SelectionAssistantView(LLMRefiner& refiner, SelectionTransformer& transformer, TextInjecting& injector,
        ChatModels& models, SelectionAssistantHistoryStoring& history, SelectionInstructions& instructions,
        Scheduler& scheduler = MainScheduler::shared(), QWidget* parent = nullptr);
    ~SelectionAssistantView() override;

    std::function<void()> onClose;
    std::function<void()> onOpenSettings;
    std::function<void(bool)> onInstructionEditorFocusChanged;
    std::function<void()> onExpansionNeeded;

    // Starts afresh on a new capture.
    void show(const std::optional<SelectedTextContext>& context, const std::optional<QString>& screenshotLoadingFor,
        bool screenshotMode, const std::optional<QString>& message);
    void setPresented(bool presented);
    // Ends a pending window capture.
    void finishScreenshotCapture(const ScreenshotResult& result);
    // Brings every view in line with the state.
    void render();
    // The overlay look the card is drawn in.
    const OverlayAppearance& appearance() const { return overlayAppearance; }
    // A key-down the panel did not take; true when the card consumed it.
    bool handleKey(const KeyEvent& event);

    // The conversation. Each operation renders what it changed.
    // Adds the instruction as a user turn and asks the model; the first instruction on a text
    // selection only while the other application still selects exactly the captured text.
    void submit(const QString& instruction);
    void sendTypedInstruction();
    // The spoken instruction's recording ended; automatic when it hit its length limit.
    void setRecognizing(bool automatic);
    // Runs the recognised text, or holds it until a pending window capture arrives.
    void submitVoiceInstruction(const QString& text);
    // The spoken instruction failed; message is an interface text, shown translated.
    void showVoiceFailure(const QString& message);
    void stopGeneration();
    void resetConversation();
    void retryLastTurn();
    void copyResult();
    // Pastes the result over the captured selection while it is still focused and unchanged.
    void replaceSelection();

    // Display name of the spoken-instruction hold key; empty when none is bound. Render after a change.
    QString voiceHotkey;
    // A spoken follow-up is being recorded inside the card (set by the panel).
    bool isListening = false;
    bool isRecognizing = false;
    QList<VoiceQuestionMessage> turns;
    QString errorMessage;

    // The history button's menu: the 20 newest results, then clearing.
    void showHistoryMenu();
    // Empties the history; a reopened result leaves the card with it.
    void clearHistory();
    // A history entry's title: the label's first 48 characters and the short date and time.
    static QString historyTitle(const QString& text, const QDateTime& date);
    // The result reopened from the history, while the card shows it.
    const std::optional<SelectionAssistantHistoryStoring::Record>& reopenedRecord() const { return historyRecord; }

    // The preview of the context under the badge while it is shown; pinned by a click on the badge.
    QWidget* contextPopover() const;
    bool isContextPopoverPinned() const { return popoverPinned; }

    // The more-instructions or history menu while it is open; actions carry their payload as data.
    QMenu* openMenu() const { return shownMenu.get(); }
    // Escape, seen by the global key watch, meant for one of the card's menus: closes the innermost open
    // menu of the card, and answers true also when a menu closed on that same Escape a moment ago.
    bool closeMenu();
    // The instruction editor while it is open; at most one at a time.
    SelectionInstructionEditor* instructionEditor() const { return editor; }

    // State, read by the panel and by tests.
    const std::optional<SelectedTextContext>& context() const { return selectionContext; }
    const std::optional<ActiveWindowScreenshot>& screenshot() const { return windowScreenshot; }
    bool screenshotMode() const { return isScreenshotMode; }
    bool screenshotCapturePending() const { return isCapturePending; }
    std::optional<QString> screenshotPreviewMessage() const { return previewMessage; }
    std::optional<QString> pendingVoiceInstruction() const { return pendingVoice; }
    bool isProcessing() const { return processing; }
    bool isResultComplete() const { return resultComplete; }
    bool wasStopped() const { return stopped; }
    // Streamed text waiting for the next transcript redraw.
    const QString& pendingStream() const { return pendingStreamText; }
    // The status line's whole text.
    QString statusText() const;
    VoiceQuestionState transcriptState() const;
    // The last answer, trimmed; empty when there is none.
    QString latestAssistantText() const;
    // The current service's configuration when usable, else the refinement service's when usable.
    std::optional<LLMRefiner::Configuration> selectedConfiguration() const;
    OverlayContentView::State surfaceState() const;

    // Views.
    OverlayContentView& recordingFeedback() const { return *feedback; }
    InstructionTextView& instruction() const { return *instructionView; }
    ContextBadgeButton& contextBadge() const { return *badge; }
    SelectionInstructionButtons& instructionButtons() const { return *chips; }
    QPushButton& modelButton() const { return *model; }
    QToolButton& historyButton() const { return *history; }
    QToolButton& newButton() const { return *reset; }
    QToolButton& closeButton() const { return *closer; }
    QToolButton& sendButton() const { return *send; }
    QToolButton& stopButton() const { return *stop; }
    QToolButton& copyButton() const { return *copy; }
    QToolButton& replaceButton() const { return *replace; }
    ChatTranscriptView& transcriptView() const { return *transcript; }
    QLabel& titleLabel() const { return *title; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void configureInputView();
    void applyAppearance();
    void renderModelButton();
    void renderContextBadge();
    void fitHeader();
    void refreshActions();
    QString defaultStatusText() const;
    void setStatus(const QString& text);
    bool hasMaterial() const;
    void openSettings();
    void close();
    void showModelMenu();
    // Whether the captured control still has the focus and selects exactly the captured text.
    bool selectionUnchanged() const;
    // Whether this process's window (the card) has the keyboard rather than the other application.
    static bool cardHasTheKeyboard();
    void watchMenu(QMenu& menu);
    // Asks again every 0.05 s until the captured control has the keyboard back, then pastes.
    void awaitTargetFocus(const QString& result, int attempts);
    void injectResult(const QString& result);
    void startTurnRequest(const LLMRefiner::Configuration& configuration);
    void queueStreamUpdate(const QString& text, const QUuid& id);
    void flushPendingStream();
    void clearPendingStreamUpdate();
    void finishRequest(const Result<QString, SelectionTransformer::Error>& result, const QUuid& id,
        const QString& instruction, const QString& model);

    // Quick instructions: the more menu, the editor, deleting and restoring.
    void refreshInstructionButtons();
    void showMoreInstructionsMenu(QWidget& button, const QList<SelectionInstructions::Item>& overflow);
    // A menu entry whose title is shown as typed; `object` becomes its data.
    QAction* menuItem(QMenu& menu, const QString& title,
        std::function<void(SelectionAssistantView&, const QAction&)> action, const QVariant& object = QVariant());
    void runOverflowInstruction(const QAction& item);
    void newInstruction(const QAction& item);
    void editInstructionMenuItem(const QAction& item);
    void restoreDefaultInstructions(const QAction& item);
    void deleteInstruction(const SelectionInstructions::Item& item);
    void presentInstructionEditor(const std::optional<SelectionInstructions::Item>& editing);
    void popUpBelow(QMenu& menu, QWidget& button);
    // The context preview: shown after hovering the badge a moment, pinned or closed by a click on it.
    void handleContextBadgeHover(bool hovering);
    void showContextPopover(bool pinned);
    void scheduleHoverDismissIfUnpinned();
    void toggleContextPopover();
    void closeContextPopover();
    void setBadgePinned(bool pinned);
    // Reopens the record named by the entry's data as a finished conversation.
    void loadHistory(const QAction& item);

    LLMRefiner& refiner;
    SelectionTransformer& transformer;
    TextInjecting& injector;
    ChatModels& models;
    SelectionAssistantHistoryStoring& historyStore;
    SelectionInstructions& instructions;
    Scheduler& scheduler;

    std::unique_ptr<ChatModelMenu> modelMenu;
    // The model menu while it is open.
    std::unique_ptr<QMenu> shownModelMenu;
    std::unique_ptr<QMenu> shownMenu;
    // When one of the card's menus last closed, in the scheduler's uptime; -1 before any.
    double menuClosedAt = -1;
    SelectionInstructionEditor* editor = nullptr;
    QPointer<HoverTrackingView> popover;
    bool popoverPinned = false;
    // Set while the card itself hides or re-flags the preview, so that only other closings count as the platform's.
    bool changingPopover = false;
    // Where the pointer rested when the card appeared: the badge is not hovered before the pointer moves.
    std::optional<QPoint> pointerAtShow;
    std::optional<WorkItem> hoverPreviewWork;
    std::optional<WorkItem> hoverDismissWork;

    OverlayAppearance overlayAppearance;
    OverlaySurfaceView* overlaySurface;

    std::optional<SelectedTextContext> selectionContext;
    std::optional<ActiveWindowScreenshot> windowScreenshot;
    std::optional<QString> screenshotLoadingFor;
    bool isScreenshotMode = false;
    bool isCapturePending = false;
    std::optional<QString> previewMessage;
    std::optional<SelectionAssistantHistoryStoring::Record> historyRecord;
    int transcriptGeneration = 0;
    bool resultComplete = false;
    bool processing = false;
    bool stopped = false;
    std::optional<QString> responseModel;
    std::optional<QString> pendingVoice;
    QUuid requestID = QUuid::createUuid();
    // Streamed text not yet shown, and the redraw that will show it.
    QString pendingStreamText;
    std::optional<WorkItem> pendingStreamUpdate;
    // The model button's whole title.
    QString modelTitle;
    // The status set by an operation; render fills the line only while this is empty.
    QString status;

    QLabel* title;
    ContextBadgeButton* badge;
    QPushButton* model;
    QToolButton* history;
    QToolButton* reset;
    QToolButton* closer;
    SelectionInstructionButtons* chips;
    QFrame* rule;
    ChatTranscriptView* transcript;
    OverlayContentView* feedback;
    SurfaceView* inputContainer;
    InstructionTextView* instructionView;
    QToolButton* send;
    TruncatingLabel* statusLine;
    QToolButton* stop;
    QToolButton* copy;
    QToolButton* replace;
    QVBoxLayout* column;
    // The space after the rule, the transcript and the recording pill, which goes with them.
    QSpacerItem* afterRule;
    QSpacerItem* afterTranscript;
    QSpacerItem* afterFeedback;
};
