#include "Features/Speech/OverlayMotionView.h"
#include "Fakes/FakeDisplayOptions.h"

#include <QLineF>
#include <QTest>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using Style = OverlayAppearance::Style;
using State = OverlayContentView::State;
using Calculation = OverlayAnimation::Calculation;

// The left edges of the subpaths of a path whose bounds have a given width.
QList<double> leftEdges(const QPainterPath& path, double width)
{
    QList<double> edges;
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
        const QRectF bounds = polygon.boundingRect();
        if (std::abs(bounds.width() - width) < 0.01)
            edges.append(std::round(bounds.left() * 1000) / 1000);
    }
    return edges;
}

QList<QPointF> moves(const QPainterPath& path)
{
    QList<QPointF> list;
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).isMoveTo())
            list.append(path.elementAt(i));
    return list;
}

QList<double> doubles(const QList<QVariant>& values)
{
    QList<double> list;
    for (const QVariant& value : values)
        list.append(value.toDouble());
    return list;
}

class MotionArtwork : public ::testing::Test {
protected:
    void SetUp() override { view.resize(240, 38); }

    void show(Style style, State state = State::listening)
    {
        view.style = style;
        view.state = state;
        view.level = 0;
        view.setNeedsLayout();
        view.layoutIfNeeded();
    }

    void feed(std::initializer_list<double> levels)
    {
        for (const double level : levels)
            view.setLevel(level, false);
    }

    FakeDisplayOptions options;
    OverlayMotionView view {options};
};

} // namespace

TEST(OverlayMotionGeometry, ShapesRepeatAcrossThePill)
{
    const QSizeF size(240, 38);
    // Lights and dashes every 80 points, the end of the run included.
    for (int i = 0; i < 3; ++i) {
        QList<double> expected;
        for (const double x : {-80, 0, 80, 160, 240, 320})
            expected.append(x + 17 * i);
        EXPECT_EQ(leftEdges(OverlayMotionView::shapePath(Style::parallax, i, size), i + 2), expected) << i;
    }
    // Laser lines from below the pill, shape 1 leaning the other way.
    for (int i = 0; i < 3; ++i) {
        const QPainterPath path = OverlayMotionView::shapePath(Style::laserPrism, i, size);
        QList<QPointF> expected;
        for (const double x : {-120, 0, 120, 240, 360})
            expected.append({x + 29 * i, -10});
        EXPECT_EQ(moves(path), expected) << i;
        const QPointF end = path.elementAt(1);
        EXPECT_EQ(end, QPointF(i == 1 ? -162 : -78, 48)) << i;
    }
    // Beads every 58 points while inside the line.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(leftEdges(OverlayMotionView::shapePath(Style::magneticField, i, size), 3),
                  QList<double>({28, 86, 144, 202}))
            << i;
    EXPECT_TRUE(leftEdges(OverlayMotionView::shapePath(Style::magneticField, 0, {28, 38}), 3).isEmpty());

    const QRectF ring = OverlayMotionView::shapePath(Style::resonance, 2, size).boundingRect();
    EXPECT_EQ(ring, QRectF(120 - 77, 19 - 15, 154, 30));
    EXPECT_EQ(OverlayMotionView::shapePath(Style::heartbeatPulse, 2, size).boundingRect(),
              QRectF(120 - 18, 19 - 18, 36, 36));
    EXPECT_EQ(OverlayMotionView::shapePath(Style::volumetricLight, 1, size).boundingRect(),
              QRectF(120 - 58, -8, 98, 38 + 24));
    EXPECT_EQ(leftEdges(OverlayMotionView::shapePath(Style::mistGlass, 1, {60, 38}), 0.7),
              QList<double>({5, 22, 39, 56}));
}

TEST(OverlayMotionGeometry, WavesAreClosedAndLoopOverTheirPhase)
{
    const QSizeF size(300, 38);
    for (const bool top : {false, true}) {
        const QPainterPath start = OverlayMotionView::silkPath(0, top, size);
        const QPainterPath loop = OverlayMotionView::silkPath(2 * M_PI, top, size);
        ASSERT_EQ(start.elementCount(), loop.elementCount());
        for (int e = 0; e < start.elementCount(); ++e)
            EXPECT_NEAR(QLineF(start.elementAt(e), loop.elementAt(e)).length(), 0, 1e-9);
        // The band lies along its edge, 7 points deep give or take the wave.
        EXPECT_EQ(QPointF(start.elementAt(0)), QPointF(0, top ? 38 : 0));
        EXPECT_EQ(QPointF(start.elementAt(1)), QPointF(0, top ? 31 : 7));
        EXPECT_EQ(OverlayMotionView::silkPath(1.3, top, size).elementCount(), start.elementCount());
    }
    const QPainterPath ribbon = OverlayMotionView::auroraPath(M_PI / 2, 2, size);
    EXPECT_EQ(QPointF(ribbon.elementAt(0)), QPointF(0, 3 + 22));
    EXPECT_EQ(ribbon.elementCount(), OverlayMotionView::auroraPath(0, 2, size).elementCount());
}

TEST(OverlayMotionGeometry, MotionsOfEveryStyle)
{
    const QSizeF size(240, 38);
    struct Case {
        Style style;
        int layer;
        OverlayAnimation::Kind kind;
        QString keyPath;
        double duration;
        double timeOffset;
    };
    using Kind = OverlayAnimation::Kind;
    const Case cases[] = {
        {Style::parallax, 1, Kind::basic, "transform.translation.x", 7.8, 0},
        {Style::laserPrism, 2, Kind::basic, "transform.translation.x", 8.1, 0},
        {Style::chromaticTide, -1, Kind::keyframe, "colors", 12, 0},
        {Style::liquidSilk, 1, Kind::keyframe, "path", 6.4, 0},
        {Style::heartbeatPulse, 2, Kind::group, "", 2.4, 0},
        {Style::particleBloom, 2, Kind::group, "", 3.6, 2.4},
        {Style::volumetricLight, 2, Kind::group, "", 8, 0},
        {Style::mistGlass, -1, Kind::keyframe, "opacity", 7.5, 0},
        {Style::auroraVeil, 2, Kind::keyframe, "path", 11, 0},
        {Style::spotlight, -1, Kind::group, "", 8, 0},
        {Style::satinShimmer, -1, Kind::group, "", 4.8, 0},
    };
    for (const Case& c : cases) {
        const std::string name = c.style.rawValue().toStdString();
        bool found = false;
        for (const OverlayMotionView::Motion& motion : OverlayMotionView::motions(c.style, size)) {
            if (motion.layer != c.layer)
                continue;
            found = true;
            EXPECT_EQ(motion.animation.kind, c.kind) << name;
            EXPECT_EQ(motion.animation.keyPath, c.keyPath) << name;
            EXPECT_DOUBLE_EQ(motion.animation.duration, c.duration) << name;
            EXPECT_DOUBLE_EQ(motion.animation.timeOffset, c.timeOffset) << name;
        }
        EXPECT_TRUE(found) << name;
    }
    EXPECT_TRUE(OverlayMotionView::motions(Style::resonance, size).isEmpty());
    EXPECT_TRUE(OverlayMotionView::motions(Style::magneticField, size).isEmpty());

    // parallax's middle shape drifts the other way.
    const auto parallax = OverlayMotionView::motions(Style::parallax, size);
    EXPECT_EQ(parallax[1].animation.values, QList<QVariant>({0.0, -80.0}));
    EXPECT_EQ(parallax[2].animation.values, QList<QVariant>({0.0, 80.0}));

    // Two beats, then rest.
    const OverlayAnimation beat = OverlayMotionView::motions(Style::heartbeatPulse, size)[0].animation;
    EXPECT_EQ(doubles(beat.animations[0].values), QList<double>({1, 1.16, 1, 1.09, 1, 1}));
    EXPECT_EQ(doubles(beat.animations[1].values), QList<double>({0.35, 1, 0.4, 0.85, 0.35, 0.35}));
    EXPECT_EQ(beat.animations[0].keyTimes, QList<double>({0, 0.12, 0.25, 0.38, 0.52, 1}));

    // The silk's wave loops through phases i + kπ/2 and comes back to where it started.
    const OverlayAnimation silk = OverlayMotionView::motions(Style::liquidGlass, size)[1].animation;
    ASSERT_EQ(silk.values.size(), 5);
    EXPECT_EQ(silk.calculation, Calculation::cubic);
    EXPECT_EQ(silk.values[2].value<QPainterPath>(), OverlayMotionView::silkPath(1 + M_PI, true, size));

    // The light band sweeps from beyond one edge to beyond the other, fading at the ends.
    const OverlayAnimation straight = OverlayMotionView::lightBand(4.8, false, 240);
    EXPECT_EQ(doubles(straight.animations[0].values), QList<double>({-80, 320}));
    EXPECT_EQ(doubles(straight.animations[1].values), QList<double>({0, 1, 1, 0}));
    EXPECT_EQ(straight.animations[1].keyTimes, QList<double>({0, 0.15, 0.85, 1}));
    const OverlayAnimation wander = OverlayMotionView::lightBand(8, true, 200);
    EXPECT_EQ(doubles(wander.animations[0].values), QList<double>({-90, 80, 290, 120, -90}));
    EXPECT_EQ(wander.animations[0].calculation, Calculation::cubic);
}

TEST_F(MotionArtwork, ColoursTradePlacesInChromaticTide)
{
    show(Style::chromaticTide);
    const OverlayAnimation* tide = view.gradient.animation(OverlayMotionView::motionKey);
    ASSERT_NE(tide, nullptr);
    const QList<QColor> abcd = Style(Style::chromaticTide).motionColors();
    const QColor a = abcd[0], b = abcd[1], c = abcd[2], d = abcd[3];
    const QList<QList<QColor>> expected {{a, b, c, d}, {b, c, d, a}, {c, d, a, b}, {d, a, b, c}, {a, b, c, d}};
    ASSERT_EQ(tide->values.size(), 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(tide->values[k].value<QList<QColor>>(), expected[k]) << k;
    EXPECT_EQ(tide->duration, 12);
    EXPECT_FALSE(view.gradient.hidden);
    for (const OverlayLayer& shape : view.shapes)
        EXPECT_TRUE(shape.hidden);
}

TEST_F(MotionArtwork, LayoutGivesEachStyleItsLook)
{
    show(Style::spotlight);
    EXPECT_EQ(view.gradient.bounds, QRectF(0, 0, 180, 95));
    EXPECT_EQ(view.gradient.position, QPointF(120, 19));
    EXPECT_EQ(view.gradient.gradientType, OverlayLayer::GradientType::radial);

    show(Style::satinShimmer);
    EXPECT_EQ(view.gradient.bounds, QRectF(0, 0, 80, 95));
    EXPECT_EQ(view.gradient.gradientType, OverlayLayer::GradientType::axial);
    EXPECT_NEAR(std::atan2(view.gradient.transform.m12(), view.gradient.transform.m11()), -0.25, 1e-12);

    show(Style::liquidGlass);
    EXPECT_FALSE(view.gradient.hidden);
    EXPECT_FALSE(view.shapes[0].hidden);
    EXPECT_FALSE(view.shapes[1].hidden);
    EXPECT_TRUE(view.shapes[2].hidden);
    EXPECT_FALSE(view.shapes[0].fillColor.isValid());

    show(Style::laserPrism);
    EXPECT_TRUE(view.gradient.hidden);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view.shapes[i].strokeColor, Style(Style::laserPrism).motionColors()[i]);
        EXPECT_DOUBLE_EQ(view.shapes[i].lineWidth, 1 + 0.6 * i);
        EXPECT_EQ(view.shapes[i].opacity, 1);
    }

    show(Style::parallax);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(view.shapes[i].opacity, 0.55 + 0.15 * i);
        EXPECT_EQ(view.shapes[i].fillColor, Style(Style::parallax).ornamentColor());
    }

    show(Style::mistGlass);
    EXPECT_EQ(view.gradient.opacity, 0.25);
    EXPECT_FALSE(view.shapes[2].hidden);
}

TEST_F(MotionArtwork, LevelIsSmoothedAndOnlyTheLevelStylesTakeIt)
{
    show(Style::resonance);
    const double sequence[] = {0.45, 0.6975, 0.833625};
    for (const double expected : sequence) {
        view.setLevel(1, true);
        EXPECT_NEAR(view.level, expected, 1e-12);
    }
    view.setLevel(0, true);
    EXPECT_NEAR(view.level, 0.6835725, 1e-12);

    struct Case {
        double level;
        double expected;
    };
    const Case cases[] = {{std::numeric_limits<double>::quiet_NaN(), 0.82},
                          {std::numeric_limits<double>::infinity(), 0.82},
                          {-0.5, 0.82},
                          {2, 1}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(OverlayMotionView::smoothed(1, c.level), c.expected) << c.level;

    // Neither another style nor another state touches the stored level.
    show(Style::parallax);
    view.setLevel(1, false);
    EXPECT_EQ(view.level, 0);
    show(Style::resonance, State::processing);
    view.setLevel(1, false);
    EXPECT_EQ(view.level, 0);
}

TEST_F(MotionArtwork, LevelShapesRespondWhileListening)
{
    show(Style::resonance);
    view.level = 1;
    view.renderResponse(false);
    for (const OverlayLayer& ring : view.shapes) {
        EXPECT_NEAR(ring.transform.m11(), 1.35, 1e-12);
        EXPECT_NEAR(ring.transform.m22(), 1.15, 1e-12);
        EXPECT_NEAR(ring.opacity, 0.9, 1e-12);
    }

    show(Style::magneticField);
    view.level = 1;
    view.renderResponse(false);
    const double shifts[] = {-1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const QTransform& t = view.shapes[i].transform;
        EXPECT_NEAR(t.dx(), 8 * shifts[i], 1e-12) << i;
        EXPECT_NEAR(t.dy(), 3 * shifts[i], 1e-12) << i;
        EXPECT_NEAR(std::atan2(t.m12(), t.m11()), 0.045 * shifts[i], 1e-12) << i;
        EXPECT_NEAR(view.shapes[i].opacity, 0.9, 1e-12) << i;
    }

    // Silence, another state and less motion all rest at the level-0 pose.
    const auto restsAtZero = [this](const char* name) {
        for (const OverlayLayer& ring : view.shapes) {
            EXPECT_NEAR(ring.transform.m11(), 0.7, 1e-12) << name;
            EXPECT_NEAR(ring.transform.m22(), 0.8, 1e-12) << name;
            EXPECT_NEAR(ring.opacity, 0.3, 1e-12) << name;
        }
    };
    show(Style::resonance, State::processing);
    view.level = 1;
    view.renderResponse(false);
    restsAtZero("processing");
    show(Style::resonance);
    options.setReduceMotion(true);
    view.level = 1;
    view.renderResponse(false);
    restsAtZero("reduce motion");
}

TEST_F(MotionArtwork, MotionRunsOnlyWhenItMay)
{
    show(Style::parallax);
    EXPECT_EQ(view.animatedStyle, Style::parallax);
    EXPECT_NE(view.shapes[0].animation(OverlayMotionView::motionKey), nullptr);

    view.state = State::processing;
    view.updateMotion(false);
    EXPECT_FALSE(view.animatedStyle);
    EXPECT_TRUE(view.shapes[0].animationKeys().isEmpty());

    view.keepsMotionActive = true;
    view.updateMotion(false);
    EXPECT_EQ(view.animatedStyle, Style::parallax);

    view.isPresented = false;
    view.updateMotion(false);
    EXPECT_FALSE(view.animatedStyle);

    // Presenting again starts from the first frame, unless a layout is pending: that layout starts it.
    view.isPresented = true;
    view.setNeedsLayout();
    view.updateMotion(false);
    EXPECT_FALSE(view.animatedStyle);
    view.layoutIfNeeded();
    EXPECT_EQ(view.animatedStyle, Style::parallax);

    options.setReduceMotion(true);
    view.updateMotion(false);
    EXPECT_FALSE(view.animatedStyle);
    for (const OverlayLayer& shape : view.shapes)
        EXPECT_TRUE(shape.animationKeys().isEmpty());
    show(Style::auroraVeil);
    EXPECT_FALSE(view.animatedStyle);

    // No width, no motion.
    options.setReduceMotion(false);
    view.resize(0, 38);
    show(Style::auroraVeil);
    EXPECT_FALSE(view.animatedStyle);
}

// The slow motions are shown at fewer frames than the view's: on the widest pill, no point of their
// shapes may move a whole point from one of their frames to the next, or the motion would stutter.
TEST_F(MotionArtwork, SlowMotionsMoveLessThanAPointAFrameAtTheirRates)
{
    view.resize(1280, 38);
    int checked = 0;
    for (const Style style : Style::allCases()) {
        if (!style.isMotionArtwork())
            continue;
        show(style);
        const double start = OverlayLayerView::now();
        for (int i = 0; i < 3; ++i) {
            const OverlayLayer& shape = view.shapes[std::size_t(i)];
            const double rate = OverlayMotionView::frameRate(style, i);
            EXPECT_EQ(shape.frameRate, rate);
            if (rate <= 0 || shape.hidden || shape.animationKeys().isEmpty())
                continue;
            ++checked;
            const auto points = [&](double time) {
                const OverlayLayer::Presentation shown = shape.presentation(time);
                QList<QPointF> list;
                for (int e = 0; e < shown.path.elementCount(); ++e)
                    list.append(shown.transform.map(QPointF(shown.path.elementAt(e)) - shape.bounds.center())
                                + shown.position);
                return list;
            };
            double farthest = 0;
            for (double t = 0; t < 12; t += 1 / rate) {
                const QList<QPointF> a = points(start + t), b = points(start + t + 1 / rate);
                ASSERT_EQ(a.size(), b.size());
                for (qsizetype p = 0; p < a.size(); ++p)
                    farthest = std::max(farthest, QLineF(a[p], b[p]).length());
            }
            EXPECT_LT(farthest, 1.0) << style.rawValue().toStdString() << " shape " << i << " at " << rate;
        }
        EXPECT_EQ(view.gradient.frameRate, OverlayMotionView::frameRate(style, -1));
    }
    EXPECT_GE(checked, 6);
}

// On screen the artwork is drawn once a frame: it must keep moving from frame to frame, and show a
// still picture once its motion stops.
TEST_F(MotionArtwork, OnScreenTheArtworkMovesFromFrameToFrameUntilItStops)
{
    show(Style::auroraVeil);
    view.show();
    const QImage first = view.grab().toImage();
    QTest::qWait(250);
    EXPECT_NE(view.grab().toImage(), first) << "the ribbons fold while listening";

    options.setReduceMotion(true);
    view.updateMotion(false);
    QTest::qWait(150);
    const QImage still = view.grab().toImage();
    QTest::qWait(250);
    EXPECT_EQ(view.grab().toImage(), still);
}
