#include "Features/Agents/AgentWorkbenchPanel.h"

#include "Features/Agents/AgentWorkbenchView.h"

#include <QPlainTextEdit>
#include <QSize>

AgentWorkbenchPanel::AgentWorkbenchPanel(AgentWorkbenchHosting&)
    : view(new AgentWorkbenchView)
    , window(view, QSize(560, 420))
{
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
