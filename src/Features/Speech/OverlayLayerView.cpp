#include "Features/Speech/OverlayLayerView.h"

#include "Platform/Clock.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

// The artwork's motions are slow and soft; thirty frames a second show them smoothly at half the
// cost of sixty, which matters when a dozen previews move at once. Layers whose motions are
// slower still ask for fewer.
constexpr double viewFrameRate = 30;

// Milliseconds to the next frame of a rate, counted on the motions' clock: a layer with a rate of
// its own shows the frame its time falls in, so ticking just past each frame's start shows each
// frame once.
int untilNextFrame(double now, double rate)
{
    const double next = (std::floor(now * rate) + 1) / rate;
    return int(std::ceil((next - now) * 1000)) + 1;
}

} // namespace

OverlayLayerView::OverlayLayerView(QWidget* parent)
    : QWidget(parent)
    , frameTimer(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    frameTimer->setSingleShot(true);
    frameTimer->setTimerType(Qt::PreciseTimer);
    connect(frameTimer, &QTimer::timeout, this, [this] {
        pictureStale = true;
        update();
        scheduleFrame();
    });
}

OverlayLayerView::~OverlayLayerView() = default;

double OverlayLayerView::now()
{
    return Clock::uptime();
}

void OverlayLayerView::setNeedsLayout()
{
    layoutPending = true;
    setNeedsDisplay();
    if (layoutQueued)
        return;
    layoutQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            layoutQueued = false;
            layoutIfNeeded();
        },
        Qt::QueuedConnection);
}

void OverlayLayerView::layoutIfNeeded()
{
    if (!layoutPending)
        return;
    layoutPending = false;
    root.setFrame(QRectF(0, 0, width(), height()));
    layoutLayers();
    setNeedsDisplay();
}

void OverlayLayerView::setNeedsDisplay()
{
    pictureStale = true;
    ++generation;
    update();
}

void OverlayLayerView::motionChanged()
{
    // While frames run, the next one shows the change: a level that arrives between two frames
    // costs no repaint of its own.
    if (frameTimer->isActive()) {
        pictureStale = true;
        ++generation;
        return;
    }
    scheduleFrame();
    setNeedsDisplay();
}

void OverlayLayerView::scheduleFrame()
{
    // A view off screen has nothing to repaint; showing it again restarts the frames.
    const double time = now();
    const double rate = isVisible() ? root.neededFrameRate(time, viewFrameRate) : 0;
    if (rate > 0)
        frameTimer->start(untilNextFrame(time, rate));
    else
        frameTimer->stop();
}

void OverlayLayerView::paintLayers(QPainter& painter, double time)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The layers' y grows upward.
    painter.translate(0, height());
    painter.scale(1, -1);
    root.paint(painter, time, QRectF(rect()), generation);
    painter.restore();
}

void OverlayLayerView::paintEvent(QPaintEvent* event)
{
    layoutIfNeeded();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pictureStale || picture.size() != pixels || picture.devicePixelRatio() != ratio) {
        if (picture.size() != pixels)
            picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter onPicture(&picture);
        paintLayers(onPicture, now());
        pictureStale = false;
    }
    QPainter painter(this);
    const QRect part = event->rect();
    painter.drawImage(QRectF(part), picture,
                      QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
}

void OverlayLayerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    motionChanged();
}

void OverlayLayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setNeedsLayout();
}
