#pragma once

#include "Features/Speech/OverlayAppearance.h"

#include <QPainterPath>
#include <QWidget>

// The background of the recording pill and of the voice panels' cards: the style's solid fill
// inside its rounded outline, with a thin rim.
class OverlaySurfaceView : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 19;

    explicit OverlaySurfaceView(QWidget* parent = nullptr);

    void apply(OverlayAppearance::Style style);
    OverlayAppearance::Style style() const { return appliedStyle; }

    // The closed outline of the surface in a rectangle: corners rounded by at most half its height.
    static QPainterPath outline(QRectF rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OverlayAppearance::Style appliedStyle = OverlayAppearance::Style::graphite;
};
