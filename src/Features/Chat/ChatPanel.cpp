#include "Features/Chat/ChatPanel.h"

#include "Features/Chat/ChatPanelView.h"
#include "Platform/MainQueue.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

ChatPanel::ChatPanel()
    : window(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint))
{
    view = new ChatPanelView(window.get());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->resize(440, 360);
    window->installEventFilter(this);
}

ChatPanel::~ChatPanel()
{
    window->removeEventFilter(this);
}

void ChatPanel::present()
{
    window->show();
    window->raise();
    window->activateWindow();
    requestKey();
    view->composer().setFocus(Qt::OtherFocusReason);
}

void ChatPanel::orderOut()
{
    window->hide();
    keyRequested = false;
}

bool ChatPanel::isVisible() const
{
    return window->isVisible();
}

bool ChatPanel::isKeyWindow() const
{
    return window->isVisible() && (window->isActiveWindow() || keyRequested);
}

bool ChatPanel::eventFilter(QObject* watched, QEvent* event)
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

void ChatPanel::requestKey()
{
    keyRequested = true;
    MainQueue::async([self = QPointer<ChatPanel>(this)] {
        if (self)
            self->keyRequested = false;
    });
}
