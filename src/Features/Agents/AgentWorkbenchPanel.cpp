#include "Features/Agents/AgentWorkbenchPanel.h"

#include "Features/Agents/AgentWorkbenchView.h"
#include "Platform/MainQueue.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

AgentWorkbenchPanel::AgentWorkbenchPanel(AgentWorkbenchHosting&)
    : window(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint))
{
    view = new AgentWorkbenchView(window.get());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->resize(560, 420);
    window->installEventFilter(this);
}

AgentWorkbenchPanel::~AgentWorkbenchPanel()
{
    window->removeEventFilter(this);
}

void AgentWorkbenchPanel::present()
{
    window->show();
    window->raise();
    window->activateWindow();
    requestKey();
    view->composer().setFocus(Qt::OtherFocusReason);
}

void AgentWorkbenchPanel::dismiss()
{
    if (!window->isVisible())
        return;
    window->hide();
    keyRequested = false;
    if (hasFocus) {
        hasFocus = false;
        if (onFocusChanged)
            onFocusChanged(false);
    }
}

bool AgentWorkbenchPanel::isVisible() const
{
    return window->isVisible();
}

bool AgentWorkbenchPanel::isKeyWindow() const
{
    return window->isVisible() && (window->isActiveWindow() || keyRequested);
}

bool AgentWorkbenchPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window.get()
        && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)) {
        const bool focused = event->type() == QEvent::WindowActivate;
        keyRequested = false;
        if (focused != hasFocus) {
            hasFocus = focused;
            if (onFocusChanged)
                onFocusChanged(focused);
        }
    }
    return QObject::eventFilter(watched, event);
}

void AgentWorkbenchPanel::requestKey()
{
    keyRequested = true;
    MainQueue::async([self = QPointer<AgentWorkbenchPanel>(this)] {
        if (self)
            self->keyRequested = false;
    });
}
