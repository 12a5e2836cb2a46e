#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Panel/FloatingPanel.h"

#include <QObject>

#include <functional>
#include <optional>

class ChatConversation;
class ChatPanelView;
class DisplayOptions;
class LLMRefiner;
class QVariantAnimation;

// The floating chat window: one ChatPanelView for the application's chat conversation, opened on
// the screen under the pointer at its remembered size, hidden when it loses focus or on a close key.
// The content is built again when the interface language changed since it was built.
class ChatPanel final : public QObject
{
    Q_OBJECT
public:
    static constexpr double minimumWidth = 640;
    static constexpr double minimumHeight = 400;

    ChatPanel(ChatConversation& conversation, LLMRefiner& refiner, UserDefaults& defaults,
        Scheduler& scheduler = MainScheduler::shared(), DisplayOptions* displayOptions = nullptr);
    ~ChatPanel() override;

    ChatConversation& conversation;
    // The panel's own toggle shortcut, which hides it when pressed inside.
    std::optional<Shortcut> shortcut;
    std::function<void()> onOpenSettings;
    std::function<void(bool)> onFocusChanged;
    LLMRefiner& refiner;

    ChatPanelView& content() const { return *view; }
    // In front as the key window, with the composer focused and the model lists refreshed; it fades in
    // over `fadeDuration` seconds unless the desktop asks for reduced motion.
    void present();
    // Hides the panel; one that had focus reports losing it.
    void dismiss() { window.dismiss(); }
    bool isVisible() const { return window.isVisible(); }
    bool isKeyWindow() const { return window.isKeyWindow(); }
    FloatingPanel& floatingPanel() { return window; }

    static constexpr double fadeDuration = 0.16;

private:
    ChatPanelView* makeContent();

    Scheduler& scheduler;
    DisplayOptions& displayOptions;
    QVariantAnimation* fade;
    // Owned by the window.
    ChatPanelView* view = nullptr;
    FloatingPanel window;
};
