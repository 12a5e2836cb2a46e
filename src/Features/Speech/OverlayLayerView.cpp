#include "Features/Speech/OverlayLayerView.h"

#include "Platform/Clock.h"

#include <QPainter>
#include <QTimer>

namespace {

// The artwork's motions are slow and soft; thirty frames a second show them smoothly at half the
// cost of sixty, which matters when a dozen previews move at once.
constexpr int frameInterval = 1000 / 30;

} // namespace

OverlayLayerView::OverlayLayerView(QWidget* parent)
    : QWidget(parent)
    , frameTimer(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    frameTimer->setInterval(frameInterval);
    connect(frameTimer, &QTimer::timeout, this, [this] {
        update();
        // A view off screen has nothing to repaint; showing it again restarts the frames.
        if (!isVisible() || !root.isMoving(now()))
            frameTimer->stop();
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
    still = QImage();
    ++generation;
    update();
}

void OverlayLayerView::motionChanged()
{
    if (isVisible() && root.isMoving(now())) {
        if (!frameTimer->isActive())
            frameTimer->start();
    } else {
        frameTimer->stop();
    }
    setNeedsDisplay();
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

void OverlayLayerView::paintEvent(QPaintEvent*)
{
    layoutIfNeeded();
    const double time = now();
    QPainter painter(this);
    if (root.isMoving(time)) {
        still = QImage();
        paintLayers(painter, time);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (still.size() != pixels || still.devicePixelRatio() != ratio) {
        still = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        still.setDevicePixelRatio(ratio);
        still.fill(Qt::transparent);
        QPainter picture(&still);
        paintLayers(picture, time);
    }
    painter.drawImage(QPointF(0, 0), still);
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
