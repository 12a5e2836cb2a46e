#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Features/Panel/FloatingPanel.h"
#include "Platform/Scheduler.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class AgentWorkbench;
class AgentWorkbenchHosting;
class AgentWorkbenchView;
class UserDefaults;

// The floating agent workbench: a frameless tool window above other applications that shows one
// workbench view, opens at the top centre of the screen under the pointer at the size the user last
// gave it, hides as soon as it stops being the active window, and closes on Escape, Control-W (or
// Command-W), Control-Q and its own shortcut. It keeps no agent state: everything it shows is the
// view's. Main thread only.
class AgentWorkbenchPanel final : public QObject
{
    Q_OBJECT
public:
    explicit AgentWorkbenchPanel(AgentWorkbenchHosting& workbench);
    AgentWorkbenchPanel(AgentWorkbench& workbench, UserDefaults& defaults,
        Scheduler& scheduler = MainScheduler::shared());
    ~AgentWorkbenchPanel() override;

    // The agent workbench shortcut, which closes the panel too.
    std::optional<Shortcut> shortcut;
    // True when the panel becomes the active window, false when it loses that or is hidden.
    std::function<void(bool)> onFocusChanged;
    // The settings window on its Agents page.
    std::function<void()> onOpenSettings;

    AgentWorkbenchView& content() const { return *view; }
    // In front as the active window, at the top centre of the screen under the pointer (also when
    // shown already), with the task list's dates fresh and the composer focused.
    void present();
    // Closes the model picker; hides a visible panel, and one that had focus reports losing it.
    void dismiss();
    // After the agent settings changed: an untouched current task becomes a fresh draft of them; a
    // task that runs or has turns keeps the tool, folder and permission it started with.
    void refreshConfiguration();
    bool isVisible() const { return window.isVisible(); }
    bool isKeyWindow() const { return window.isKeyWindow(); }

    // For tests.
    FloatingPanel& floatingPanel() { return window; }

private:
    AgentWorkbenchPanel(std::unique_ptr<AgentWorkbench> own, AgentWorkbenchHosting& hosting, UserDefaults& defaults,
        Scheduler& scheduler);
    bool intercepts(const KeyEvent& key, const QString& text);
    void focusChanged(bool focused);

    // Only when the shell's registry is not a workbench; declared before the view that uses it.
    std::unique_ptr<AgentWorkbench> ownWorkbench;
    // Owned by the window.
    AgentWorkbenchView* view;
    FloatingPanel window;
};
