#include "Features/Agents/AgentDetailScrollView.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

AgentDetailScrollView::AgentDetailScrollView(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void AgentDetailScrollView::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    if (std::abs(delta.y()) > std::abs(delta.x()) && widget() && parentWidget()) {
        const QScrollBar& bar = *verticalScrollBar();
        const bool atTop = bar.value() <= bar.minimum();
        const bool atBottom = bar.value() >= bar.maximum();
        if ((delta.y() > 0 && atTop) || (delta.y() < 0 && atBottom)) {
            // Ignored, the event goes on to the enclosing transcript.
            event->ignore();
            return;
        }
    }
    QScrollArea::wheelEvent(event);
    event->accept();
}
