#pragma once

#include "Features/Hotkey/Shortcut.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class AgentWorkbenchHosting;
class AgentWorkbenchView;
class QWidget;

// The floating agent workbench. This one holds only the composer: it takes dictated text and reports
// when it gains and loses keyboard focus. It has no tasks, so there is no configuration to refresh.
class AgentWorkbenchPanel final : public QObject
{
    Q_OBJECT
public:
    explicit AgentWorkbenchPanel(AgentWorkbenchHosting& workbench);
    ~AgentWorkbenchPanel() override;

    // The key that closes the panel.
    std::optional<Shortcut> shortcut;
    std::function<void(bool)> onFocusChanged;
    std::function<void()> onOpenSettings;

    AgentWorkbenchView& content() const { return *view; }
    // In front as the key window, with the composer focused.
    void present();
    // Hides the panel; one that had focus reports losing it.
    void dismiss();
    void refreshConfiguration() { }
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
    AgentWorkbenchView* view;
    bool hasFocus = false;
};
