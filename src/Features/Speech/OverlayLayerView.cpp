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
    update();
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
    update();
}

void OverlayLayerView::paintLayers(QPainter& painter, double time)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The layers' y grows upward.
    painter.translate(0, height());
    painter.scale(1, -1);
    root.paint(painter, time, QRectF(rect()));
    painter.restore();
}

void OverlayLayerView::paintEvent(QPaintEvent*)
{
    layoutIfNeeded();
    QPainter painter(this);
    paintLayers(painter, now());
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
