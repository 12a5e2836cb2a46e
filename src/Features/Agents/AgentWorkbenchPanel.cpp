#include "Features/Agents/AgentWorkbenchPanel.h"

#include "Features/Agents/AgentWorkbenchView.h"

#include "Features/Panel/PanelKeys.h"
#include "Platform/UserDefaults.h"

#include <QPlainTextEdit>

AgentWorkbenchPanel::AgentWorkbenchPanel(AgentWorkbenchHosting&)
    : view(new AgentWorkbenchView)
    , window(view, PanelSizing::agentWorkbench(UserDefaults::standard()))
{
    window.shortcut = [this] { return shortcut; };
    window.isComposing = [this] { return PanelKeys::hasMarkedText(&view->composer()); };
    window.onFocusChanged = [this](bool focused) {
        if (onFocusChanged)
            onFocusChanged(focused);
    };
}

void AgentWorkbenchPanel::present()
{
    window.makeKeyAndOrderFront();
    view->composer().setFocus(Qt::OtherFocusReason);
}
