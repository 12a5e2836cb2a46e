#include "Fakes/FakeDisplayOptions.h"
#include "Features/Speech/OverlayVoiceMotifView.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using Style = OverlayAppearance::Style;
using State = OverlayContentView::State;

class VoiceMotif : public ::testing::Test {
protected:
    void SetUp() override { motif.resize(28, 24); }

    void show(Style style, State state = State::listening)
    {
        motif.setState(state);
        motif.apply(style, Qt::white);
        motif.layoutIfNeeded();
    }

    // The height a layer's path stands at after its transform.
    static double shownHeight(const OverlayLayer& layer)
    {
        return layer.transform.mapRect(layer.path.boundingRect()).height();
    }

    FakeDisplayOptions options;
    OverlayVoiceMotifView motif {options};
};

} // namespace

TEST_F(VoiceMotif, LevelRisesAndFallsAtItsOwnPaceWhileListening)
{
    show(Style::daylight);
    motif.setLevel(0.5, false);
    EXPECT_DOUBLE_EQ(motif.level(), 0.2);
    struct Case {
        double from;
        double level;
        double expected;
    };
    const Case cases[] = {{0.5, 0, 0.41},
                          {0, 2, 0.4},
                          {0.5, -1, 0.41},
                          {0.5, std::numeric_limits<double>::quiet_NaN(), 0.41},
                          {0.5, std::numeric_limits<double>::infinity(), 0.41}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(OverlayVoiceMotifView::smoothed(c.from, c.level), c.expected) << c.level;

    // The sun rises with the level.
    EXPECT_DOUBLE_EQ(motif.moving.transform.dy(), 6 * 0.2 - 3);

    // Outside listening nothing moves; after sending the figure stands at 0.65.
    show(Style::daylight, State::sent);
    motif.setLevel(1, false);
    EXPECT_EQ(motif.level(), 0);
    EXPECT_DOUBLE_EQ(motif.moving.transform.dy(), 6 * 0.65 - 3);

    // Less motion keeps every figure in its level-0 pose.
    options.setReduceMotion(true);
    show(Style::daylight);
    motif.setLevel(1, true);
    EXPECT_DOUBLE_EQ(motif.moving.transform.dy(), -3);
}

TEST_F(VoiceMotif, FiguresAreDrawnInTheirBox)
{
    show(Style::spectrum);
    motif.setLevel(1, false);
    motif.setLevel(1, false);
    motif.setLevel(1, false);
    const double l = motif.level();
    const double weights[] = {0.45, 0.75, 1.0, 0.7, 0.4};
    const QList<OverlayLayer*> bars = motif.shapes();
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(shownHeight(*bars[i]), 3 + 19 * weights[i] * l, 1e-9) << i;

    show(Style::daylight);
    EXPECT_EQ(motif.moving.path.boundingRect(), QRectF(8, 7, 12, 12));
    EXPECT_NEAR(motif.detail.path.boundingRect().right(), 15 + 5 * std::sqrt(3.0), 1e-9);
    EXPECT_EQ(motif.framing.strokeColor, QColor(Qt::white));
    EXPECT_FALSE(motif.framing.fillColor.isValid());

    // The companion smiles once the words are sent.
    show(Style::sidekick);
    EXPECT_EQ(motif.detail.path.boundingRect(), QRectF(8, 12, 12.5, 4));
    EXPECT_TRUE(motif.features.fillColor.isValid());
    show(Style::sidekick, State::sent);
    EXPECT_EQ(motif.detail.path.boundingRect(), QRectF(8, 13, 13, 1.6));
    EXPECT_FALSE(motif.features.fillColor.isValid());
    EXPECT_EQ(motif.features.strokeColor, QColor::fromRgbF(1, 0.97f, 0.91f));
    EXPECT_EQ(motif.framing.lineWidth, 3);

    // The cassette's reels turn in their own small layers beside the centre.
    show(Style::mixtape);
    EXPECT_EQ(motif.moving.bounds, QRectF(0, 0, 8, 8));
    EXPECT_EQ(motif.moving.position, QPointF(7, 14));
    EXPECT_EQ(motif.secondary.position, QPointF(21, 14));

    const QPainterPath flame = OverlayVoiceMotifView::flame({14, 22}, 8);
    EXPECT_EQ(QPointF(flame.elementAt(0)), QPointF(14, 3));
    EXPECT_EQ(QPointF(flame.elementAt(3)), QPointF(14, 22));

    show(Style::graphite);
    for (const OverlayLayer* shape : motif.shapes())
        EXPECT_TRUE(shape->path.isEmpty());
}

TEST_F(VoiceMotif, AmbientFiguresMoveOnTheirOwnOnlyWhileListening)
{
    show(Style::campfire);
    ASSERT_EQ(motif.animatedStyle(), Style::campfire);
    const OverlayAnimation* flicker = motif.moving.animation("motifMotion");
    ASSERT_NE(flicker, nullptr);
    EXPECT_EQ(flicker->keyPath, "path");
    EXPECT_EQ(flicker->duration, 1.7);
    EXPECT_EQ(flicker->values[2].value<QPainterPath>(), OverlayVoiceMotifView::flame({15.5, 23}, 8));
    EXPECT_EQ(motif.detail.animation("motifMotion")->duration, 1.3);

    // A new style waits for its artwork before it moves.
    motif.apply(Style::lantern, Qt::white);
    EXPECT_FALSE(motif.animatedStyle());
    EXPECT_EQ(motif.moving.animation("motifMotion"), nullptr);
    motif.layoutIfNeeded();
    EXPECT_EQ(motif.animatedStyle(), Style::lantern);
    EXPECT_EQ(motif.moving.animation("motifMotion")->keyPath, "shadowRadius");

    show(Style::hug);
    const OverlayAnimation* open = motif.framing.animation("motifMotion");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->additive);
    EXPECT_EQ(open->keyTimes, QList<double>({0, 0.4, 0.6, 1}));
    EXPECT_EQ(motif.secondary.animation("motifMotion")->values[1].toDouble(), -1.3);

    motif.setState(State::processing);
    EXPECT_FALSE(motif.animatedStyle());
    motif.setState(State::listening);
    motif.layoutIfNeeded();
    EXPECT_EQ(motif.animatedStyle(), Style::hug);
    motif.setPresented(false);
    EXPECT_FALSE(motif.animatedStyle());
    motif.setPresented(true);
    options.setReduceMotion(true);
    motif.setPresented(true);
    EXPECT_FALSE(motif.animatedStyle());

    options.setReduceMotion(false);
    show(Style::daylight);
    EXPECT_FALSE(motif.animatedStyle());
}
