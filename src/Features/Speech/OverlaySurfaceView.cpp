#include "Features/Speech/OverlaySurfaceView.h"

#include <QPainter>

#include <algorithm>

OverlaySurfaceView::OverlaySurfaceView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OverlaySurfaceView::apply(OverlayAppearance::Style style)
{
    appliedStyle = style;
    update();
}

QPainterPath OverlaySurfaceView::outline(QRectF rect)
{
    const double radius = std::min(rect.height() / 2, cornerRadius);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void OverlaySurfaceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline(QRectF(rect()));
    painter.fillPath(shape, appliedStyle.background());
    // The rim is a half-point line inside the outline, so the fill's edge stays crisp.
    QColor rim = appliedStyle.isLight() ? QColor(Qt::black) : QColor(Qt::white);
    rim.setAlphaF(0.16f);
    painter.setPen(QPen(rim, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
}
