#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Features/Panel/FloatingPanel.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class AgentWorkbench;
class AgentWorkbenchHosting;
class AgentWorkbenchView;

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
    void dismiss() { window.dismiss(); }
    void refreshConfiguration() { }
    bool isVisible() const { return window.isVisible(); }
    bool isKeyWindow() const { return window.isKeyWindow(); }

private:
    // Only when the shell's registry is not a workbench; declared before the view that uses it.
    std::unique_ptr<AgentWorkbench> ownWorkbench;
    // Owned by the window.
    AgentWorkbenchView* view;
    FloatingPanel window;
};
