#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Features/Panel/FloatingPanel.h"
#include "Features/SelectionAssistant/SelectionVoiceCoordinating.h"

#include <QObject>

#include <functional>
#include <optional>

class SelectionAssistantHistoryStoring;
class SelectionAssistantView;

// The floating selection assistant. This one shows the captured context and takes an instruction,
// typed or dictated, but carries out none yet.
class SelectionAssistantPanel final : public QObject
{
    Q_OBJECT
public:
    explicit SelectionAssistantPanel(SelectionAssistantHistoryStoring& history);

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
    // Owned by the window.
    SelectionAssistantView* view;
    FloatingPanel window;
};
