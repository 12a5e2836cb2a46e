#pragma once

#include "Features/Speech/OverlayLayer.h"

#include <QImage>
#include <QWidget>

class QTimer;

// A view that draws a tree of overlay layers. Its geometry is rebuilt in layoutLayers() when a
// layout was requested (on a resize, or through setNeedsLayout) before the next paint; its layers
// are painted turned over, so their y grows upward. A frame timer repaints the view only while
// something in the tree moves, and stops by itself once nothing does. The tree is drawn into a
// picture once per change or frame and the picture is copied to the screen: the views above it
// (the waveform, the label) repaint many times a second, and each repaint draws the part of this
// view beneath them again.
class OverlayLayerView : public QWidget {
    Q_OBJECT
public:
    explicit OverlayLayerView(QWidget* parent = nullptr);
    ~OverlayLayerView() override;

    // The view's own layer: holds the artwork's layers as its sublayers.
    OverlayLayer& layer() { return root; }
    const OverlayLayer& layer() const { return root; }

    // Asks for layoutLayers() before the next paint or pass of the event loop.
    void setNeedsLayout();
    bool needsLayout() const { return layoutPending; }
    void layoutIfNeeded();

    // The clock every motion of the tree runs on, in seconds.
    static double now();

    // Paints the tree as it looks at a time.
    void paintLayers(QPainter& painter, double time);

protected:
    virtual void layoutLayers() = 0;
    // To be called after motions are installed or removed, or a change starts to glide.
    void motionChanged();
    // To be called after a layer changed outside a layout or a change of motion.
    void setNeedsDisplay();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Starts the timer for the next frame the moving layers need, or stops it when none moves.
    void scheduleFrame();

    OverlayLayer root;
    bool layoutPending = false;
    bool layoutQueued = false;
    QTimer* frameTimer;
    // The tree as last drawn, and whether it must be drawn again before it is shown.
    QImage picture;
    bool pictureStale = true;
    // Changes with every change of the tree, so that pictures of its still parts are drawn again.
    quint64 generation = 1;
};
