#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Panel/FloatingPanel.h"
#include "Features/SelectionAssistant/SelectedTextContext.h"
#include "Platform/Scheduler.h"
#include "Platform/Workspace.h"

#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class ChatModels;
class DisplayOptions;
class LLMRefiner;
class OverlayContentView;
class OverlayResizeAnimation;
class OverlayTranscriptPreview;
class SelectionAssistantHistoryStoring;
class SelectionAssistantView;
class SelectionInstructions;
class SelectionTransformer;
class TextInjecting;

// The floating selection assistant. Its card opens beside the captured selection (at the pointer
// when the application gives no rectangle), compact until a conversation starts; while a spoken
// instruction is recorded with the assistant closed, a listening pill stands there instead, which
// lets clicks through and never takes focus. Main thread only.
class SelectionAssistantPanel final : public QObject
{
    Q_OBJECT
public:
    // The application passes only the stores; tests also their own injector, clock and display options.
    SelectionAssistantPanel(SelectionAssistantHistoryStoring& history, LLMRefiner& refiner, ChatModels& models);
    SelectionAssistantPanel(SelectionAssistantHistoryStoring& history, LLMRefiner& refiner, ChatModels& models,
        std::unique_ptr<TextInjecting> injector, Scheduler& scheduler, DisplayOptions& displayOptions);
    ~SelectionAssistantPanel() override;

    // The key that closes the panel.
    std::optional<Shortcut> shortcut;
    // The display name of the selection-voice hold key, empty when none.
    QString voiceHotkey;
    std::function<void(bool)> onFocusChanged;
    std::function<void(bool)> onVisibilityChanged;
    std::function<void()> onOpenSettings;
    std::function<void()> onDismiss;

    SelectionAssistantView& content() const { return *view; }
    // Opens the compact card for a fresh capture, as the key window with the instruction focused.
    void present(const std::optional<SelectedTextContext>& context, const std::optional<QString>& screenshotLoadingFor,
        bool screenshotMode, const std::optional<QString>& message);
    // Nothing when hidden and not listening; otherwise hides the panel, resets its card and reports it.
    void dismiss();
    // Takes a dictated text into the instruction only while the card is shown and key.
    bool insertVoiceText(const QString& text);
    // Cancels the card's instruction editor while it has the keyboard; false when it is not open or not key.
    bool cancelInstructionEditor();
    // Closes the card's open menu for an Escape meant for it; false when the card has no menu open.
    bool closeMenu();
    // Brings the card to the front as the key window.
    void makeKeyAndOrderFront();
    bool isVisible() const;

    // A spoken instruction: the pill beside the selection, or listening inside an open conversation.
    void beginVoiceListening(const QString& hotkey, const std::optional<SelectedTextContext>& context,
        const std::optional<QString>& screenshotLoadingFor, bool screenshotMode, const std::optional<QString>& message);
    // Ends listening where the panel stands.
    void stopListening();
    // The pill becomes the card, or the open card grows to its conversation size.
    void expandFromVoice();
    // Live transcripts of the spoken instruction go through this throttle.
    OverlayTranscriptPreview& transcriptPreview();
    // Where audio levels and live transcripts show: the card's recording strip or the pill.
    OverlayContentView& listeningFeedback() const;

    bool isExpanded() const { return expanded; }
    bool isListening() const { return listening; }
    OverlayContentView& pill() const { return *feedback; }
    // The face on screen (y upwards from the bottom of the primary screen).
    QRectF frame() const;
    double currentPillWidth() const { return pillWidth; }

private:
    void installContent();
    void ensureLanguage();
    void captureAnchor(const std::optional<QRectF>& rect);
    QRectF frameFor(QSizeF size) const;
    void setFrame(const QRectF& frame);
    void animateFrame(const QRectF& target, double duration, std::function<void()> completion);
    void expandToConversationSizeIfNeeded();
    void showPreview(const QString& text);
    void showCard(bool makeKey);
    void reportFocus(bool focused);
    bool showsCard() const;
    bool hasConversation() const;
    static QPointF mouseLocation();

    LLMRefiner& refiner;
    ChatModels& models;
    SelectionAssistantHistoryStoring& history;
    Scheduler& scheduler;
    DisplayOptions& displayOptions;
    std::unique_ptr<SelectionTransformer> transformer;
    std::unique_ptr<TextInjecting> injector;
    std::unique_ptr<SelectionInstructions> instructions;
    // Owned by the card window.
    SelectionAssistantView* view;
    AppLanguage cardLanguage;
    FloatingPanel window;
    // The pill's window and view.
    std::unique_ptr<QWidget> pillWindow;
    OverlayContentView* feedback;
    std::unique_ptr<OverlayTranscriptPreview> preview;
    std::unique_ptr<OverlayResizeAnimation> resize;
    bool hasFocus = false;
    bool expanded = false;
    bool listening = false;
    double pillWidth = 260;
    std::optional<QRectF> anchorRect;
    QRectF anchorArea;
    // The application in front when the card opened, which gets the keyboard back when it closes.
    std::optional<Workspace::RunningApplication> cameFrom;
};
