#include "Features/Settings/Panes/ApplicationShareBar.h"

#include "Features/Panel/PanelTheme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

ApplicationShareBar::ApplicationShareBar(double fraction, QWidget* parent)
    : QWidget(parent)
    , share(fraction)
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ApplicationShareBar::setFraction(double fraction)
{
    share = fraction;
    update();
}

void ApplicationShareBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    painter.setBrush(PanelTheme::quaternaryLabel().resolved(palette()));
    painter.drawRoundedRect(track, 2, 2);
    const double filled = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
    if (filled <= 0)
        return;
    painter.setBrush(PanelTheme::accent().resolved(palette()));
    painter.drawRoundedRect(QRectF(track.left(), track.top(), filled * track.width(), track.height()), 2, 2);
}
