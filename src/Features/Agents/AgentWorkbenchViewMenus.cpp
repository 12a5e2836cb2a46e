#include "Features/Agents/AgentWorkbenchView.h"

#include "Features/Agents/AgentModelPickerView.h"
#include "Features/Agents/AgentSession.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Localization/L10n.h"

#include <QApplication>
#include <QPushButton>

// The workbench's header and footer menus, the folder chooser and the model picker.

void AgentWorkbenchView::showProviderMenu() { }

void AgentWorkbenchView::showPermissionMenu() { }

void AgentWorkbenchView::chooseWorkspace() { }

void AgentWorkbenchView::showConnectionMenu() { }

void AgentWorkbenchView::closeConnection()
{
    workbench.current().closeConnection();
}

void AgentWorkbenchView::showModelPicker() { }

void AgentWorkbenchView::dismissModelPicker()
{
    if (!picker)
        return;
    const bool hadFocus = picker->isAncestorOf(QApplication::focusWidget());
    delete picker.data();
    if (hadFocus)
        focusComposer();
}

void AgentWorkbenchView::placeModelPicker() { }

void AgentWorkbenchView::loadModelDirectory(bool) { }

void AgentWorkbenchView::updateModelPicker()
{
    const AgentSession& session = workbench.current();
    const std::optional<QString>& own = session.state().modelID;
    model->setText(own ? *own : L10n::string("Agent Default"));
    const AgentConnection* live = session.liveConnection();
    model->setEnabled(!session.isRunning() && !(live && live->isConfiguring()));
}
