#include "Features/Speech/OverlaySurfaceView.h"
#include "Fakes/FakeDisplayOptions.h"
#include "Features/Speech/OverlayMotionView.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using Style = OverlayAppearance::Style;
using State = OverlayContentView::State;

class Surface : public ::testing::Test {
protected:
    void SetUp() override { surface.resize(240, 38); }

    void apply(Style style)
    {
        surface.apply(style);
        surface.layoutIfNeeded();
    }

    bool runs(const OverlayLayer& layer, const QString& key) const { return layer.animation(key) != nullptr; }

    FakeDisplayOptions options;
    OverlaySurfaceView surface {options};
};

QList<double> doubles(const QList<QVariant>& values)
{
    QList<double> list;
    for (const QVariant& value : values)
        list.append(value.toDouble());
    return list;
}

} // namespace

TEST_F(Surface, PlainStyleShowsOnlyItsShadingAndRim)
{
    apply(Style::graphite);
    EXPECT_TRUE(surface.effect.hidden);
    EXPECT_EQ(surface.layer().backgroundColor, Style(Style::graphite).background());
    EXPECT_EQ(surface.shading.colors, Style(Style::graphite).surfaceColors());
    EXPECT_EQ(surface.edge.colors, Style(Style::graphite).edgeColors());
    for (const OverlayLayer* layer : {&surface.flowingSurface, &surface.rotatingEdge, &surface.motifPlate,
                                      &surface.ornaments, &surface.statusMarker, &surface.flowingOrnament})
        EXPECT_TRUE(layer->hidden);
    for (const OverlayLayer& particle : surface.particles)
        EXPECT_TRUE(particle.hidden);
    EXPECT_EQ(surface.highlight.opacity, 0);
    EXPECT_EQ(surface.glaze.opacity, 0);
    EXPECT_EQ(surface.motionArtwork(), nullptr);
    EXPECT_EQ(surface.outlineMask.path, Style(Style::graphite).outline({0, 0, 240, 38}));
    EXPECT_EQ(surface.edgeMask.path, Style(Style::graphite).outline({0.5, 0.5, 239, 37}));
}

TEST_F(Surface, GlassFollowsReduceTransparency)
{
    apply(Style::crystal);
    EXPECT_FALSE(surface.effect.hidden);
    EXPECT_EQ(surface.layer().backgroundColor.alpha(), 0);
    EXPECT_EQ(surface.shading.colors, Style(Style::crystal).glassColors());
    EXPECT_EQ(surface.highlight.opacity, 0.42);

    options.setReduceTransparency(true);
    apply(Style::crystal);
    EXPECT_TRUE(surface.effect.hidden);
    EXPECT_EQ(surface.layer().backgroundColor, Style(Style::crystal).background());
    EXPECT_EQ(surface.shading.colors, Style(Style::crystal).surfaceColors());
}

TEST_F(Surface, RimRotatesOnlyWhileActive)
{
    apply(Style::aurora);
    EXPECT_FALSE(surface.rotatingEdge.hidden);
    EXPECT_EQ(surface.edgeMask.lineWidth, 1.9);
    EXPECT_EQ(surface.rotatingEdge.locations, QList<double>({0, 0.31, 0.37, 0.43, 0.48, 0.53, 0.59, 0.66, 1}));
    EXPECT_EQ(surface.rotatingEdge.bounds.width(), std::hypot(240.0, 38.0));
    ASSERT_TRUE(runs(surface.rotatingEdge, "prismRotation"));
    EXPECT_EQ(surface.rotatingEdge.animation("prismRotation")->duration, 6);

    surface.setState(State::processing);
    EXPECT_FALSE(runs(surface.rotatingEdge, "prismRotation"));
    surface.setState(State::listening);
    EXPECT_TRUE(runs(surface.rotatingEdge, "prismRotation"));
    surface.setState(State::sent);
    surface.setKeepsMotionActive(true);
    EXPECT_TRUE(runs(surface.rotatingEdge, "prismRotation"));
    surface.setPresented(false);
    EXPECT_FALSE(runs(surface.rotatingEdge, "prismRotation"));
    surface.setPresented(true);
    options.setReduceMotion(true);
    surface.setKeepsMotionActive(true);
    EXPECT_FALSE(runs(surface.rotatingEdge, "prismRotation"));

    struct Case {
        Style style;
        double to;
        double duration;
    };
    const Case cases[] = {{Style::prism, 2 * M_PI, 4.5},
                          {Style::molten, 2 * M_PI, 6.4},
                          {Style::voltage, -2 * M_PI, 3.4},
                          {Style::hologram, 2 * M_PI, 5}};
    for (const Case& c : cases) {
        const OverlayAnimation turn = OverlaySurfaceView::rimRotation(c.style);
        EXPECT_EQ(turn.keyPath, "transform.rotation.z");
        EXPECT_EQ(doubles(turn.values), QList<double>({0, c.to})) << c.style.rawValue().toStdString();
        EXPECT_EQ(turn.duration, c.duration);
    }
}

TEST_F(Surface, FlowingSurfacesAndCascades)
{
    apply(Style::blueCascade);
    // The bands reach one repeat of the mask beyond each edge.
    EXPECT_EQ(surface.flowingSurface.frame(), QRectF(0, -76, 240, 190));
    EXPECT_EQ(surface.flowingSurface.mask, &surface.cascadeMask);
    EXPECT_EQ(surface.cascadeMask.path.toSubpathPolygons().size(), 24);
    EXPECT_EQ(surface.flowingSurface.startPoint, QPointF(0, 0.5));
    const OverlayAnimation* slide = surface.flowingSurface.animation("surfaceFlow");
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(doubles(slide->values), QList<double>({0, -76}));
    EXPECT_EQ(slide->duration, 4.7);
    EXPECT_EQ(doubles(OverlaySurfaceView::surfaceFlow(Style::roseCascade).values), QList<double>({0, 76}));
    EXPECT_EQ(surface.highlight.opacity, 0.16);

    apply(Style::solarFlare);
    EXPECT_EQ(surface.flowingSurface.mask, nullptr);
    EXPECT_EQ(surface.flowingSurface.frame(), QRectF(0, 0, 240, 38));
    // The field runs from right to left: start points Q, end points one to their left.
    const OverlayAnimation flow = OverlaySurfaceView::surfaceFlow(Style::solarFlare);
    EXPECT_EQ(flow.duration, 7);
    EXPECT_EQ(flow.animations[0].values.first().toPointF(), QPointF(2, 0.5));
    EXPECT_EQ(flow.animations[1].values.last().toPointF(), QPointF(-1, 0.5));
    EXPECT_EQ(flow.animations[0].keyTimes, QList<double>({0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(surface.flowingSurface.startPoint, QPointF(2, 0.5));
    EXPECT_EQ(surface.flowingSurface.endPoint, QPointF(1, 0.5));
    // irisDrift circles the centre: each end point is its start point mirrored through it.
    const OverlayAnimation iris = OverlaySurfaceView::surfaceFlow(Style::irisDrift);
    EXPECT_EQ(iris.animations[0].values[1].toPointF(), QPointF(0.5, 0));
    EXPECT_EQ(iris.animations[1].values[1].toPointF(), QPointF(0.5, 1));
}

TEST_F(Surface, MotifAndCompanionStylesDrawPlatesOrnamentsAndMarkers)
{
    apply(Style::sidekick);
    // A 3-point strip at the bottom is left to the surface.
    EXPECT_EQ(surface.shading.frame(), QRectF(0, 3, 240, 35));
    EXPECT_FALSE(surface.motifPlate.hidden);
    EXPECT_FALSE(surface.statusMarker.hidden);

    apply(Style::tailwind);
    EXPECT_EQ(surface.motifPlate.path.boundingRect(), QRectF(7, 0, 3, 38));
    EXPECT_EQ(surface.motifPlate.fillColor, QColor("#CB4A2D"));
    // The marker stands 25 points from the right edge for tailwind, 16 for the others.
    EXPECT_EQ(surface.statusMarker.path.boundingRect().center(), QPointF(215, 19));
    surface.setState(State::sent);
    EXPECT_EQ(surface.statusMarker.path.elementCount(), 3);
    EXPECT_EQ(QPointF(surface.statusMarker.path.elementAt(1)), QPointF(214.5, 16));
    surface.setState(State::processing);
    EXPECT_EQ(surface.statusMarker.path.boundingRect(), QRectF(210.4, 18.4, 9.2, 1.2));
    apply(Style::hug);
    EXPECT_EQ(surface.statusMarker.path.boundingRect().center().x(), 224);

    apply(Style::daylight);
    EXPECT_EQ(surface.motifPlate.path.boundingRect(), QRectF(4, 4, 44, 30));
    EXPECT_TRUE(surface.statusMarker.hidden);
    // The rising sun: its arc reaches 7 points above its centre.
    EXPECT_NEAR(surface.ornaments.path.boundingRect().bottom(), 20, 1e-6);
    EXPECT_EQ(surface.ornaments.opacity, 0.7);
}

TEST_F(Surface, OrnamentsTravelAlongTheRim)
{
    apply(Style::marquee);
    EXPECT_FALSE(surface.flowingOrnament.hidden);
    EXPECT_EQ(surface.ornaments.lineDashPattern, QList<double>({0.1, 9.9}));
    EXPECT_EQ(surface.flowingOrnament.lineDashPattern, QList<double>({0.1, 29.9}));
    EXPECT_EQ(surface.ornaments.opacity, 0.22);
    EXPECT_EQ(surface.flowingOrnament.path,
              Style(Style::marquee).outline(QRectF(0, 0, 240, 38).adjusted(3.5, 3.5, -3.5, -3.5)));
    const OverlayAnimation* chase = surface.flowingOrnament.animation("ornamentFlow");
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase->keyPath, "lineDashPhase");
    EXPECT_EQ(doubles(chase->values), QList<double>({0, -30}));
    EXPECT_EQ(chase->duration, 1.8);

    // A route's pattern is one spacing wider than the pill on each side and slides by one spacing.
    apply(Style::lightRail);
    EXPECT_EQ(surface.flowingOrnament.frame(), QRectF(-72, 0, 384, 38));
    QList<double> rails;
    for (int i = 0; i < surface.flowingOrnament.path.elementCount(); ++i)
        if (surface.flowingOrnament.path.elementAt(i).isMoveTo())
            rails.append(surface.flowingOrnament.path.elementAt(i).x);
    EXPECT_EQ(rails, QList<double>({0, 72, 144, 216, 288, 360, 432}));
    EXPECT_TRUE(surface.flowingOrnament.lineDashPattern.isEmpty());
    EXPECT_EQ(surface.flowingOrnament.lineWidth, 18);
    EXPECT_EQ(surface.flowingOrnament.animation("ornamentFlow")->keyPath, "transform.translation.x");

    apply(Style::pixelMarch);
    EXPECT_FALSE(surface.flowingOrnament.strokeColor.isValid());
    EXPECT_EQ(surface.flowingOrnament.fillColor, Style(Style::pixelMarch).ornamentColor());
    EXPECT_EQ(doubles(OverlaySurfaceView::ornamentFlow(Style::pixelMarch).values), QList<double>({0, -36}));

    struct Case {
        Style style;
        double to;
        double duration;
    };
    const Case cases[] = {{Style::twinOrbit, -48, 2.6}, {Style::jadeRoute, 64, 2.4}, {Style::aquaCircuit, 52, 2.8},
                          {Style::embrace, -60, 4.5},   {Style::glitch, -80, 1.8},   {Style::lantern, -80, 4.2}};
    for (const Case& c : cases) {
        const OverlayAnimation flow = OverlaySurfaceView::ornamentFlow(c.style);
        EXPECT_EQ(doubles(flow.values), QList<double>({0, c.to})) << c.style.rawValue().toStdString();
        EXPECT_EQ(flow.duration, c.duration) << c.style.rawValue().toStdString();
    }
}

TEST_F(Surface, ParticleFieldsAndSparks)
{
    apply(Style::raindrop);
    const OverlayLayer& rain = surface.particles[0];
    EXPECT_FALSE(rain.hidden);
    EXPECT_EQ(rain.bounds, QRectF(0, 0, 152, 114));
    EXPECT_EQ(rain.position, QPointF(76 + 56, 57));
    // Five streaks a row for rows -1 to 2.
    EXPECT_EQ(rain.path.toSubpathPolygons().size(), 20);
    EXPECT_DOUBLE_EQ(surface.particles[2].opacity, 0.35);
    EXPECT_FALSE(rain.fillColor.isValid());
    const OverlayAnimation* fall = surface.particles[1].animation("particleDrift");
    ASSERT_NE(fall, nullptr);
    EXPECT_DOUBLE_EQ(fall->duration, 0.85 + 0.28);
    EXPECT_DOUBLE_EQ(fall->timeOffset, 0.4);
    EXPECT_EQ(doubles(fall->animations[0].values), QList<double>({0, -38}));
    EXPECT_EQ(doubles(fall->animations[1].values), QList<double>({0, -3}));

    apply(Style::meteorShower);
    EXPECT_EQ(surface.particles[0].bounds, QRectF(0, 0, 168, 228));
    // Three meteors a row, each a trail and a head, for rows -1 to 2.
    EXPECT_EQ(surface.particles[0].path.toSubpathPolygons().size(), 24);

    // A pill too narrow for a field hides it.
    surface.resize(88, 38);
    apply(Style::snowfall);
    for (const OverlayLayer& particle : surface.particles)
        EXPECT_TRUE(particle.hidden);

    surface.resize(240, 38);
    apply(Style::campfire);
    for (int b = 0; b < 3; ++b) {
        const OverlayLayer& spark = surface.particles[b];
        EXPECT_FALSE(spark.hidden);
        EXPECT_EQ(spark.position, QPointF(230 - 7 * b, 5));
        const OverlayAnimation* rise = spark.animation("particleDrift");
        ASSERT_NE(rise, nullptr);
        EXPECT_DOUBLE_EQ(rise->duration, 2.8 + 0.3 * b);
        EXPECT_DOUBLE_EQ(rise->timeOffset, 0.7 * b);
        EXPECT_EQ(doubles(rise->animations[0].values), QList<double>({0, 8, 20}));
        EXPECT_EQ(doubles(rise->animations[1].values), QList<double>({0, b % 2 ? 2.0 : -2.0, -3}));
    }
    surface.setState(State::processing);
    for (const OverlayLayer& spark : surface.particles)
        EXPECT_FALSE(runs(spark, "particleDrift"));
}

TEST_F(Surface, MotionArtworkIsMadeOnceAndFollowsTheSurface)
{
    apply(Style::heartbeatPulse);
    OverlayMotionView* artwork = surface.motionArtwork();
    ASSERT_NE(artwork, nullptr);
    EXPECT_EQ(artwork->style, Style::heartbeatPulse);
    EXPECT_FALSE(artwork->isHidden());
    artwork->layoutIfNeeded();
    EXPECT_EQ(artwork->animatedStyle, Style::heartbeatPulse);

    surface.setState(State::processing);
    EXPECT_EQ(artwork->state, State::processing);
    EXPECT_FALSE(artwork->animatedStyle);
    surface.setKeepsMotionActive(true);
    EXPECT_EQ(artwork->animatedStyle, Style::heartbeatPulse);
    surface.setPresented(false);
    EXPECT_FALSE(artwork->isPresented);
    EXPECT_FALSE(artwork->animatedStyle);
    surface.setPresented(true);
    surface.setKeepsMotionActive(false);

    apply(Style::graphite);
    EXPECT_EQ(surface.motionArtwork(), artwork);
    EXPECT_TRUE(artwork->isHidden());
    EXPECT_FALSE(artwork->isPresented);
    apply(Style::auroraVeil);
    EXPECT_EQ(surface.motionArtwork(), artwork);
    EXPECT_EQ(artwork->style, Style::auroraVeil);
}
