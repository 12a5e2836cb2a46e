#include "Features/Panel/FloatingPanel.h"

#include "Platform/MainQueue.h"

#include <QEvent>
#include <QPointer>
#include <QSize>
#include <QVBoxLayout>
#include <QWidget>

FloatingPanel::FloatingPanel(QWidget* content, const QSize& size)
    : window(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint))
{
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(size);
    window->installEventFilter(this);
}

FloatingPanel::~FloatingPanel()
{
    window->removeEventFilter(this);
}

void FloatingPanel::makeKeyAndOrderFront()
{
    window->show();
    window->raise();
    window->activateWindow();
    requestKey();
}

void FloatingPanel::dismiss()
{
    if (!window->isVisible())
        return;
    window->hide();
    keyRequested = false;
    reportFocus(false);
}

bool FloatingPanel::isVisible() const
{
    return window->isVisible();
}

bool FloatingPanel::isKeyWindow() const
{
    return window->isVisible() && (window->isActiveWindow() || keyRequested);
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window.get()
        && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)) {
        keyRequested = false;
        reportFocus(event->type() == QEvent::WindowActivate);
    }
    return QObject::eventFilter(watched, event);
}

void FloatingPanel::requestKey()
{
    keyRequested = true;
    MainQueue::async([self = QPointer<FloatingPanel>(this)] {
        if (self)
            self->keyRequested = false;
    });
}

void FloatingPanel::reportFocus(bool focused)
{
    if (focused == hasFocus)
        return;
    hasFocus = focused;
    if (onFocusChanged)
        onFocusChanged(focused);
}
