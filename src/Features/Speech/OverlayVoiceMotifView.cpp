#include "Features/Speech/OverlayVoiceMotifView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double risingFactor = 0.4;
constexpr double fallingFactor = 0.18;
constexpr double ringRadius = 8;

} // namespace

OverlayVoiceMotifView::OverlayVoiceMotifView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OverlayVoiceMotifView::apply(OverlayAppearance::Style newStyle, const QColor& newColor)
{
    if (newStyle != style)
        smoothedLevel = 0;
    style = newStyle;
    color = newColor;
    update();
}

void OverlayVoiceMotifView::setState(OverlayContentView::State state)
{
    if (state == currentState)
        return;
    currentState = state;
    smoothedLevel = 0;
    update();
}

double OverlayVoiceMotifView::smoothed(double current, double level)
{
    const double target = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    return current + (target - current) * (target > current ? risingFactor : fallingFactor);
}

double OverlayVoiceMotifView::coreRadius(double level)
{
    return 2.5 + 4.5 * std::clamp(level, 0.0, 1.0);
}

void OverlayVoiceMotifView::setLevel(double level, bool)
{
    if (currentState != OverlayContentView::State::listening)
        return;
    smoothedLevel = smoothed(smoothedLevel, level);
    update();
}

void OverlayVoiceMotifView::resetLevel()
{
    smoothedLevel = 0;
    update();
}

void OverlayVoiceMotifView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF center = QRectF(rect()).center();
    painter.setPen(QPen(color, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(center, ringRadius, ringRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double radius = coreRadius(smoothedLevel);
    painter.drawEllipse(center, radius, radius);
}
