#include "Features/Agents/AgentModelPickerClickMonitor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

AgentModelPickerClickMonitor::AgentModelPickerClickMonitor(QWidget& picker, QWidget& view, QWidget& button)
    : QObject(&picker)
    , picker(picker)
    , view(&view)
    , button(&button)
{
    qApp->installEventFilter(this);
}

AgentModelPickerClickMonitor::~AgentModelPickerClickMonitor()
{
    qApp->removeEventFilter(this);
}

bool AgentModelPickerClickMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton && press->button() != Qt::RightButton)
        return false;
    if (reported || !isOutside(watched, press->globalPosition()))
        return false;
    reported = true;
    // Closing the picker deletes this monitor, so it waits until the press has been delivered.
    QMetaObject::invokeMethod(
        this,
        [this] {
            reported = false;
            if (onOutsideClick)
                onOutsideClick();
        },
        Qt::QueuedConnection);
    return false;
}

bool AgentModelPickerClickMonitor::isOutside(QObject* watched, const QPointF& globalPosition) const
{
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || !view)
        return false;
    // The picker's own pop-ups (the reasoning menu's list) are windows of their own.
    for (const QWidget* widget = target; widget; widget = widget->parentWidget())
        if (widget == &picker)
            return false;
    if (target->window() != view->window())
        return true;
    const QPoint inView = view->mapFromGlobal(globalPosition).toPoint();
    if (picker.geometry().contains(inView))
        return false;
    return !button || !QRect(button->mapTo(view, QPoint(0, 0)), button->size()).contains(inView);
}
