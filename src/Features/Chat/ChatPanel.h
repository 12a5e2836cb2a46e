#pragma once

#include "Features/Hotkey/Shortcut.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class ChatPanelView;
class QWidget;

// The floating chat window. This one holds only the composer: it takes dictated text and reports
// when it gains and loses keyboard focus.
class ChatPanel final : public QObject
{
    Q_OBJECT
public:
    ChatPanel();
    ~ChatPanel() override;

    // The key that closes the panel.
    std::optional<Shortcut> shortcut;
    std::function<void()> onOpenSettings;
    std::function<void(bool)> onFocusChanged;
    // The panel is the key window.
    bool hasFocus = false;

    ChatPanelView& content() const { return *view; }
    // In front as the key window, with the composer focused.
    void present();
    // Hides the panel.
    void orderOut();
    bool isVisible() const;
    bool isKeyWindow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window manager grants key status only after the panel was asked to take it; until the end
    // of the current event the panel counts as key already, so a text that opened it can follow.
    void requestKey();
    std::unique_ptr<QWidget> window;
    bool keyRequested = false;
    ChatPanelView* view;
};
