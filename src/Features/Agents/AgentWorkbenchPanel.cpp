#include "Features/Agents/AgentWorkbenchPanel.h"

#include "Features/Agents/AgentComposerTextView.h"
#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentModelPickerView.h"
#include "Features/Agents/AgentTaskList.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Agents/AgentWorkbenchView.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelKeys.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// The shell may hold another registry (its tests journal one); the view then gets one of its own.
std::unique_ptr<AgentWorkbench> ownWorkbenchFor(AgentWorkbenchHosting& hosting)
{
    if (dynamic_cast<AgentWorkbench*>(&hosting))
        return nullptr;
    return std::make_unique<AgentWorkbench>(std::make_unique<AgentTaskStore>(AgentTaskStore::defaultFileURL()),
        AgentWorkbench::defaultAdapter, AgentModelCatalog::shared(), AgentModelPreferences {UserDefaults::standard()});
}

// A dialog the panel opened (the folder chooser) takes the focus without closing the panel.
bool isOwnDialog(const QWidget& panel, const QWidget* window)
{
    for (const QWidget* widget = window; widget; widget = widget->parentWidget())
        if (widget == &panel)
            return window != &panel;
    return false;
}

} // namespace

AgentWorkbenchPanel::AgentWorkbenchPanel(AgentWorkbenchHosting& hosting)
    : AgentWorkbenchPanel(ownWorkbenchFor(hosting), hosting, UserDefaults::standard(), MainScheduler::shared())
{
}

AgentWorkbenchPanel::AgentWorkbenchPanel(AgentWorkbench& workbench, UserDefaults& defaults, Scheduler& scheduler)
    : AgentWorkbenchPanel(nullptr, workbench, defaults, scheduler)
{
}

AgentWorkbenchPanel::AgentWorkbenchPanel(std::unique_ptr<AgentWorkbench> own, AgentWorkbenchHosting& hosting,
    UserDefaults& defaults, Scheduler& scheduler)
    : ownWorkbench(std::move(own))
    , view(new AgentWorkbenchView(ownWorkbench ? *ownWorkbench : dynamic_cast<AgentWorkbench&>(hosting)))
    , window(view, PanelSizing::agentWorkbench(defaults), scheduler)
{
    // Screen readers name the window by its title.
    window.window().setWindowTitle(L10n::string("Agent Workbench"));
    window.shortcut = [this] { return shortcut; };
    window.isComposing = [this] { return PanelKeys::hasMarkedText(&view->composer()); };
    window.interceptsKey = [this](const KeyEvent& key, const QString& text) { return intercepts(key, text); };
    window.onCloseKey = [this] { dismiss(); };
    window.onKey = [this](const KeyEvent& key, const QString& text) { return view->handleKey(key, text); };
    window.onFocusChanged = [this](bool focused) { focusChanged(focused); };
    const QPointer<AgentWorkbenchPanel> self(this);
    view->onClose = [self] {
        if (self)
            self->dismiss();
    };
    view->onOpenSettings = [self] {
        if (self && self->onOpenSettings)
            self->onOpenSettings();
    };
}

AgentWorkbenchPanel::~AgentWorkbenchPanel() = default;

void AgentWorkbenchPanel::present()
{
    const PanelSizing& sizing = window.sizing();
    const QRectF frame = PanelSizing::frame(sizing.savedSize(), sizing.minimumSize(), PanelSizing::visibleFrame());
    // On a screen smaller than the minimum the panel fills that side of the screen instead.
    window.window().setMinimumSize(int(std::min(std::ceil(sizing.minimumSize().width()), std::floor(frame.width()))),
        int(std::min(std::ceil(sizing.minimumSize().height()), std::floor(frame.height()))));
    window.setFrame(frame);
    window.makeKeyAndOrderFront();
    view->taskList().redate();
    view->focusComposer();
}

void AgentWorkbenchPanel::dismiss()
{
    view->dismissModelPicker();
    window.dismiss();
}

void AgentWorkbenchPanel::refreshConfiguration()
{
    view->workbench.refreshDraft();
}

bool AgentWorkbenchPanel::intercepts(const KeyEvent& key, const QString& text)
{
    // The open picker takes Escape and closes itself; the panel stays.
    return view->modelPicker() && key.keyCode == PanelKeys::escapeKeyCode && view->handleKey(key, text);
}

void AgentWorkbenchPanel::focusChanged(bool focused)
{
    if (onFocusChanged)
        onFocusChanged(focused);
    // Any loss of the focus hides the workbench, except to a dialog it opened.
    if (!focused && !isOwnDialog(window.window(), QApplication::activeModalWidget()))
        dismiss();
}
