#pragma once

#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlayLayerView.h"

#include <array>
#include <optional>

class DisplayOptions;
class OverlayMotionView;

// The themed background of the recording pill and of the voice panels' cards. For one style it
// draws a fixed stack of layers: the glass, a shading gradient, the moving bands of the flowing
// styles, a top glaze, a rim with an optional rotating light, a thin highlight, the plate and
// ornaments of the motif styles, a status marker, an ornament that travels along the rim, up to
// three particle fields and, for the motion-artwork styles, the full-surface motion artwork.
// Everything moves only while the surface is presented and listening (or told to keep moving),
// and never when the desktop asks for less motion.
class OverlaySurfaceView : public OverlayLayerView {
    Q_OBJECT
public:
    static inline const QString rotationKey = QStringLiteral("prismRotation");
    static inline const QString surfaceFlowKey = QStringLiteral("surfaceFlow");
    static inline const QString ornamentFlowKey = QStringLiteral("ornamentFlow");
    static inline const QString particleDriftKey = QStringLiteral("particleDrift");

    explicit OverlaySurfaceView(QWidget* parent = nullptr);
    OverlaySurfaceView(DisplayOptions& displayOptions, QWidget* parent = nullptr);

    void apply(OverlayAppearance::Style style);
    OverlayAppearance::Style appliedStyle() const { return style; }
    void setState(OverlayContentView::State state);
    void setPresented(bool presented);
    bool presented() const { return isPresented; }
    // Keeps every motion running in every state (the assistants' cards); every write re-evaluates them.
    void setKeepsMotionActive(bool keep);
    bool keepsMotionActive() const { return keepsMotion; }

    // The full-surface artwork; none until the first motion-artwork style.
    OverlayMotionView* motionArtwork() const { return artwork; }

    // The style sets the surface draws by.
    static bool hasRotatingRim(OverlayAppearance::Style style);
    static bool isFlowing(OverlayAppearance::Style style);
    static bool isCascade(OverlayAppearance::Style style);
    static bool hasAnimatedOrnament(OverlayAppearance::Style style);
    static bool hasFlowingOrnament(OverlayAppearance::Style style);
    static bool isRoute(OverlayAppearance::Style style);

    // The plate behind the motif and the detail lines of a style in a surface of a size.
    struct Decoration {
        QPainterPath plate;
        QPainterPath detail;
    };
    static Decoration decoration(OverlayAppearance::Style style, QSizeF size);
    // The repeating pattern a route style slides by one spacing per cycle.
    static double routeSpacing(OverlayAppearance::Style style);
    static QPainterPath routePattern(OverlayAppearance::Style style, QSizeF size);
    // The rounded bars of the cascade styles, repeating every 76 points.
    static QPainterPath cascadeBars(QSizeF size);
    static QPainterPath statusMark(OverlayAppearance::Style style, OverlayContentView::State state, QSizeF size);

    // The motions of each family for a style at a size.
    static OverlayAnimation rimRotation(OverlayAppearance::Style style);
    static OverlayAnimation surfaceFlow(OverlayAppearance::Style style);
    static OverlayAnimation ornamentFlow(OverlayAppearance::Style style);
    static OverlayAnimation particleDrift(OverlayAppearance::Style style, int b);

    // The layers, back to front; read by tests.
    OverlayLayer effect {OverlayLayer::Type::plain};
    OverlayLayer container {OverlayLayer::Type::plain};
    OverlayLayer shading {OverlayLayer::Type::gradient};
    OverlayLayer flowingSurface {OverlayLayer::Type::gradient};
    OverlayLayer cascadeMask {OverlayLayer::Type::shape};
    OverlayLayer glaze {OverlayLayer::Type::gradient};
    OverlayLayer edge {OverlayLayer::Type::gradient};
    OverlayLayer rotatingEdge {OverlayLayer::Type::gradient};
    OverlayLayer edgeMask {OverlayLayer::Type::shape};
    OverlayLayer highlight {OverlayLayer::Type::gradient};
    OverlayLayer outlineMask {OverlayLayer::Type::shape};
    OverlayLayer motifPlate {OverlayLayer::Type::shape};
    OverlayLayer ornaments {OverlayLayer::Type::shape};
    OverlayLayer statusMarker {OverlayLayer::Type::shape};
    OverlayLayer flowingOrnament {OverlayLayer::Type::shape};
    std::array<OverlayLayer, 3> particles {OverlayLayer(OverlayLayer::Type::shape),
                                           OverlayLayer(OverlayLayer::Type::shape),
                                           OverlayLayer(OverlayLayer::Type::shape)};

protected:
    void layoutLayers() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isActive() const;
    void updateRotatingEdge();
    void updateFlowingSurface();
    void updateAnimatedOrnament();
    void updateAnimations();
    void updateStatusMarker();
    void layoutParticles();
    void syncArtworkState();

    DisplayOptions& displayOptions;
    OverlayMotionView* artwork = nullptr;
    OverlayAppearance::Style style = OverlayAppearance::Style::graphite;
    OverlayContentView::State state = OverlayContentView::State::listening;
    bool isPresented = true;
    std::optional<OverlayAppearance::Style> rotatingEdgeStyle;
    std::optional<OverlayAppearance::Style> flowingSurfaceStyle;
    std::optional<OverlayAppearance::Style> animatedOrnamentStyle;
    bool keepsMotion = false;
};
