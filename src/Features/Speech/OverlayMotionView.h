#pragma once

#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlayLayerView.h"

#include <array>
#include <optional>

class DisplayOptions;

// The full-surface artwork of the motion-artwork styles: one gradient and three shapes, rebuilt on
// every layout, then set moving under "artworkMotion". resonance and magneticField do not move on
// their own; their shapes follow the microphone level while listening.
//
// The surface that hosts it writes style, state, isPresented, keepsMotionActive and level, then
// calls the steps below.
class OverlayMotionView : public OverlayLayerView {
    Q_OBJECT
public:
    static inline const QString motionKey = QStringLiteral("artworkMotion");

    explicit OverlayMotionView(QWidget* parent = nullptr);
    OverlayMotionView(DisplayOptions& displayOptions, QWidget* parent = nullptr);

    OverlayLayer gradient {OverlayLayer::Type::gradient};
    std::array<OverlayLayer, 3> shapes {OverlayLayer(OverlayLayer::Type::shape),
                                        OverlayLayer(OverlayLayer::Type::shape),
                                        OverlayLayer(OverlayLayer::Type::shape)};

    OverlayAppearance::Style style = OverlayAppearance::Style::parallax;
    OverlayContentView::State state = OverlayContentView::State::listening;
    // The surface is presented and shows a motion-artwork style.
    bool isPresented = true;
    // Keep moving in every state, not only while listening.
    bool keepsMotionActive = false;
    // The style whose motion is installed.
    std::optional<OverlayAppearance::Style> animatedStyle;
    // The smoothed microphone level, 0 to 1.
    double level = 0;

    // One microphone level; only a level-response style while listening takes it.
    void setLevel(double level, bool animated);
    void resetLevel();
    void stopMotion();
    void renderResponse(bool animated);
    void updateMotion(bool force);

    // The style groups of the artwork.
    static bool showsGradient(OverlayAppearance::Style style);
    static bool isLightBand(OverlayAppearance::Style style);
    static bool followsLevel(OverlayAppearance::Style style);

    // One smoothing step from current toward a new level.
    static double smoothed(double current, double level);

    // The path of shape i of a style in a view of a size.
    static QPainterPath shapePath(OverlayAppearance::Style style, int i, QSizeF size);
    // A ribbon 9 points thick that folds with the phase.
    static QPainterPath auroraPath(double phase, int index, QSizeF size);
    // A band between one long edge and a wave 7 points inside it.
    static QPainterPath silkPath(double phase, bool top, QSizeF size);

    // The frames a second the motion of the gradient (layer -1) or shape i of a style needs; 0 for
    // every frame of the view. The slow ones move less than a point a frame at these rates, even
    // on the widest pill.
    static double frameRate(OverlayAppearance::Style style, int layer);

    // The motion of a style in a view of a size: for the gradient (layer -1) or shape i.
    struct Motion {
        int layer;
        OverlayAnimation animation;
    };
    static QList<Motion> motions(OverlayAppearance::Style style, QSizeF size);
    // The sweep of the light band across a view of width w.
    static OverlayAnimation lightBand(double duration, bool wander, double width);

protected:
    void layoutLayers() override;

private:
    DisplayOptions& displayOptions;
};
