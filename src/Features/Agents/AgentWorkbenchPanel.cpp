#include "Features/Agents/AgentWorkbenchPanel.h"

#include "Features/Agents/AgentComposerTextView.h"
#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Agents/AgentWorkbenchView.h"

#include "Features/Panel/PanelKeys.h"
#include "Platform/UserDefaults.h"


namespace {

// The shell may hold another registry (its tests journal one); the view then gets one of its own.
AgentWorkbench& realWorkbench(AgentWorkbenchHosting& hosting, std::unique_ptr<AgentWorkbench>& own)
{
    if (auto* workbench = dynamic_cast<AgentWorkbench*>(&hosting))
        return *workbench;
    own = std::make_unique<AgentWorkbench>(std::make_unique<AgentTaskStore>(AgentTaskStore::defaultFileURL()),
                                           AgentWorkbench::defaultAdapter, AgentModelCatalog::shared(),
                                           AgentModelPreferences { UserDefaults::standard() });
    return *own;
}

} // namespace

AgentWorkbenchPanel::AgentWorkbenchPanel(AgentWorkbenchHosting& hosting)
    : view(new AgentWorkbenchView(realWorkbench(hosting, ownWorkbench)))
    , window(view, PanelSizing::agentWorkbench(UserDefaults::standard()))
{
    window.shortcut = [this] { return shortcut; };
    window.isComposing = [this] { return PanelKeys::hasMarkedText(&view->composer()); };
    window.onKey = [this](const KeyEvent& key, const QString& text) { return view->handleKey(key, text); };
    window.onFocusChanged = [this](bool focused) {
        if (onFocusChanged)
            onFocusChanged(focused);
    };
}

AgentWorkbenchPanel::~AgentWorkbenchPanel() = default;

void AgentWorkbenchPanel::present()
{
    window.makeKeyAndOrderFront();
    view->composer().setFocus(Qt::OtherFocusReason);
}
