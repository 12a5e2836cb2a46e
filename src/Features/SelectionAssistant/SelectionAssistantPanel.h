#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Features/Panel/FloatingPanel.h"
#include "Features/SelectionAssistant/SelectionVoiceCoordinating.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class ChatModels;
class LLMRefiner;
class SelectionAssistantHistoryStoring;
class SelectionAssistantView;
class SelectionInstructions;
class SelectionTransformer;
class TextInjecting;

// The floating selection assistant around its card. It makes the transformer, the text injector and
// the instruction store the card works with.
class SelectionAssistantPanel final : public QObject
{
    Q_OBJECT
public:
    SelectionAssistantPanel(SelectionAssistantHistoryStoring& history, LLMRefiner& refiner, ChatModels& models);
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
    // Shows the panel for a capture, as the key window with the instruction focused.
    void present(const std::optional<SelectedTextContext>& context, const std::optional<QString>& screenshotLoadingFor,
        bool screenshotMode, const std::optional<QString>& message);
    // Nothing when hidden; otherwise hides the panel, resets its content and reports it.
    void dismiss();
    // Takes a dictated text into the instruction only while the panel is visible and key.
    bool insertVoiceText(const QString& text);
    // Brings the panel to the front as the key window.
    void makeKeyAndOrderFront();
    bool isVisible() const { return window.isVisible(); }

private:
    std::unique_ptr<SelectionTransformer> transformer;
    std::unique_ptr<TextInjecting> injector;
    std::unique_ptr<SelectionInstructions> instructions;
    // Owned by the window.
    SelectionAssistantView* view;
    FloatingPanel window;
};
