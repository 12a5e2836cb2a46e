#include "Features/SelectionAssistant/HoverTrackingView.h"

#include "Features/Panel/PanelTheme.h"

#include <QMouseEvent>
#include <QPainter>

HoverTrackingView::HoverTrackingView(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    setMouseTracking(true);
}

void HoverTrackingView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onMouseExited)
        onMouseExited();
}

void HoverTrackingView::mousePressEvent(QMouseEvent* event)
{
    if (windowType() == Qt::Popup && !rect().contains(event->position().toPoint()) && anchor) {
        // A press elsewhere goes on to what lies there once the pop-up has closed; one on the anchor does not.
        const QPoint onAnchor = anchor->mapFromGlobal(event->globalPosition().toPoint());
        setAttribute(Qt::WA_NoMouseReplay, anchor->isVisible() && anchor->rect().contains(onAnchor));
    }
    QWidget::mousePressEvent(event);
}

void HoverTrackingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PanelTheme::raised().resolved(palette()));
    painter.setPen(PanelTheme::hairline().resolved(palette()));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
