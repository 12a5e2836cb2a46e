#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Features/Panel/FloatingPanel.h"

#include <QObject>

#include <functional>
#include <optional>

class ChatPanelView;

// The floating chat window. This one holds only the composer: it takes dictated text and reports
// when it gains and loses keyboard focus.
class ChatPanel final : public QObject
{
    Q_OBJECT
public:
    ChatPanel();

    // The key that closes the panel.
    std::optional<Shortcut> shortcut;
    std::function<void()> onOpenSettings;
    std::function<void(bool)> onFocusChanged;

    ChatPanelView& content() const { return *view; }
    // In front as the key window, with the composer focused.
    void present();
    // Hides the panel; one that had focus reports losing it.
    void dismiss() { window.dismiss(); }
    bool isVisible() const { return window.isVisible(); }
    bool isKeyWindow() const { return window.isKeyWindow(); }

private:
    // Owned by the window.
    ChatPanelView* view;
    FloatingPanel window;
};
