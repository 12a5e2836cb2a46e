#include "Features/Speech/OverlayAnimation.h"
#include "Features/Speech/OverlayLayer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using Calculation = OverlayAnimation::Calculation;

QVariant valueAt(const OverlayAnimation& animation, double time, const QString& keyPath)
{
    for (const auto& [path, value] : animation.valuesAt(time))
        if (path == keyPath)
            return value;
    return {};
}

} // namespace

TEST(OverlayAnimation, ValuesFollowKeyTimesAndRepeat)
{
    const OverlayAnimation fade
        = OverlayAnimation::keyframes("opacity", {0.0, 1.0, 1.0, 0.0}, 2, Calculation::linear, {0, 0.15, 0.85, 1});
    struct Case {
        double time;
        double expected;
    };
    const Case cases[] = {{0, 0}, {0.15, 0.5}, {0.3, 1}, {1, 1}, {1.85, 0.5}, {2.15, 0.5}, {4.3, 1}};
    for (const Case& c : cases)
        EXPECT_NEAR(valueAt(fade, c.time, "opacity").toDouble(), c.expected, 1e-9) << c.time;

    const OverlayAnimation slide = OverlayAnimation::basic("transform.translation.x", 0.0, -80.0, 4);
    EXPECT_DOUBLE_EQ(valueAt(slide, 1, "transform.translation.x").toDouble(), -20);

    // A smooth spline still passes through every key frame.
    const OverlayAnimation smooth
        = OverlayAnimation::keyframes("opacity", {0.15, 0.45, 0.22, 0.15}, 3, Calculation::cubic);
    EXPECT_NEAR(valueAt(smooth, 1, "opacity").toDouble(), 0.45, 1e-9);
    EXPECT_NEAR(valueAt(smooth, 2, "opacity").toDouble(), 0.22, 1e-9);
    EXPECT_GT(valueAt(smooth, 0.5, "opacity").toDouble(), 0.15);

    // Whole numbers among plain numbers are doubles like the rest: the motion equals one written in doubles.
    EXPECT_TRUE(OverlayAnimation::keyframes("opacity", {0, 1, 1, 0}, 2)
                == OverlayAnimation::keyframes("opacity", QList<QVariant>{0.0, 1.0, 1.0, 0.0}, 2));
}

TEST(OverlayAnimation, GroupsShareTheirClockAndOffset)
{
    OverlayAnimation group
        = OverlayAnimation::group({OverlayAnimation::keyframes("transform.scale", {0.12, 0.75, 1.3}, 3.6),
                                   OverlayAnimation::keyframes("opacity", {0.0, 0.9, 0.6, 0.0}, 3.6)},
                                  3.6);
    group.timeOffset = 1.2;
    // 1.2 seconds into its cycle from the start: a third of the way.
    EXPECT_NEAR(valueAt(group, 0, "transform.scale").toDouble(), 0.12 + (0.75 - 0.12) * 2 / 3, 1e-9);
    EXPECT_NEAR(valueAt(group, 0, "opacity").toDouble(), 0.9, 1e-9);
    EXPECT_NEAR(valueAt(group, 2.4, "opacity").toDouble(), 0.0, 1e-9);
}

TEST(OverlayAnimation, ColourListsAndPathsBlendElementByElement)
{
    const QList<QColor> from {QColor(0, 0, 0), QColor(255, 255, 255)};
    const QList<QColor> to {QColor(255, 255, 255), QColor(0, 0, 0)};
    const auto mid
        = OverlayAnimation::interpolate(QVariant::fromValue(from), QVariant::fromValue(to), 0.5).value<QList<QColor>>();
    ASSERT_EQ(mid.size(), 2);
    EXPECT_NEAR(mid[0].redF(), 0.5, 0.01);
    EXPECT_NEAR(mid[1].blueF(), 0.5, 0.01);

    QPainterPath a, b;
    a.moveTo(0, 0);
    a.lineTo(10, 0);
    b.moveTo(0, 10);
    b.lineTo(20, 10);
    const auto blended
        = OverlayAnimation::interpolate(QVariant::fromValue(a), QVariant::fromValue(b), 0.25).value<QPainterPath>();
    EXPECT_EQ(QPointF(blended.elementAt(0)), QPointF(0, 2.5));
    EXPECT_EQ(QPointF(blended.elementAt(1)), QPointF(12.5, 2.5));
}

TEST(OverlayLayer, MotionsMoveWhatIsShownButNotTheModel)
{
    OverlayLayer layer(OverlayLayer::Type::shape);
    layer.setFrame({10, 0, 20, 10});
    EXPECT_EQ(layer.position, QPointF(20, 5));
    EXPECT_FALSE(layer.isMoving(0));

    layer.addAnimation("spin", OverlayAnimation::basic("transform.translation.x", 0.0, 40.0, 4), 100);
    EXPECT_TRUE(layer.isMoving(100));
    EXPECT_DOUBLE_EQ(layer.presentation(101).transform.dx(), 10);
    EXPECT_EQ(layer.transform, QTransform());
    layer.removeAnimation("spin");
    EXPECT_FALSE(layer.isMoving(101));

    // A change that glides starts from what was shown.
    layer.opacity = 0.3;
    layer.beginTransition(200, 0.12);
    layer.opacity = 0.9;
    EXPECT_NEAR(layer.presentation(200.06).opacity, 0.6, 1e-9);
    EXPECT_TRUE(layer.isMoving(200.06));
    EXPECT_FALSE(layer.isMoving(200.2));
    EXPECT_DOUBLE_EQ(layer.presentation(200.2).opacity, 0.9);
}

TEST(OverlayLayer, MasksCutTheContent)
{
    OverlayLayer root(OverlayLayer::Type::plain);
    root.setFrame({0, 0, 40, 20});
    root.backgroundColor = Qt::red;
    OverlayLayer mask(OverlayLayer::Type::shape);
    mask.setFrame({0, 0, 40, 20});
    mask.path.addRect(QRectF(0, 0, 20, 20));
    root.mask = &mask;

    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        root.paint(painter, 0, QRectF(0, 0, 40, 20));
    }
    EXPECT_EQ(image.pixelColor(5, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(35, 10).alpha(), 0);
}
