#include "Features/Speech/WaveformView.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double risingFactor = 0.45;
constexpr double fallingFactor = 0.18;
constexpr double silentHeight = 3;
constexpr double cornerRadius = 1.5;

} // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent), frameTimer(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Levels arrive about twenty times a second and each glide lasts 80 ms: thirty frames a second
    // show every glide, at half the repaints of sixty.
    frameTimer->setInterval(1000 / 30);
    frameTimer->setTimerType(Qt::PreciseTimer);
    connect(frameTimer, &QTimer::timeout, this, [this] { showFrame(); });
}

void WaveformView::showFrame()
{
    const double progress = std::min(glideClock.nsecsElapsed() / 1e9 / transitionDuration, 1.0);
    displayedLevel = glideStart + (glideEnd - glideStart) * progress;
    if (progress >= 1)
        frameTimer->stop();
    update();
}

double WaveformView::smoothed(double current, double level)
{
    const double target = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    const double factor = target > current ? risingFactor : fallingFactor;
    return current + (target - current) * factor;
}

QList<QRectF> WaveformView::barFrames(double height, double level)
{
    QList<QRectF> frames;
    for (int i = 0; i < weights.size(); ++i) {
        const double barHeight = (height - silentHeight) * level * weights[i] + silentHeight;
        frames.append(QRectF(barPitch * i, (height - barHeight) / 2, barWidth, barHeight));
    }
    return frames;
}

void WaveformView::setLevel(double level, bool animated)
{
    smoothedLevel = smoothed(smoothedLevel, level);
    showLevel(smoothedLevel, animated);
}

void WaveformView::resetLevel()
{
    smoothedLevel = 0;
    showLevel(0, false);
}

void WaveformView::setColor(const QColor& color)
{
    barColor = color;
    update();
}

void WaveformView::showLevel(double level, bool animated)
{
    if (animated) {
        // The glide starts from what shows; its first step comes with the next frame.
        glideStart = displayedLevel;
        glideEnd = level;
        glideClock.start();
        if (!frameTimer->isActive())
            frameTimer->start();
        return;
    }
    frameTimer->stop();
    displayedLevel = level;
    update();
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(barColor);
    for (const QRectF& bar : barFrames(height(), displayedLevel))
        painter.drawRoundedRect(bar, cornerRadius, cornerRadius);
}
