#include "Features/Speech/OverlayAnimation.h"
#include "Features/Speech/OverlayLayer.h"

#include <QImage>
#include <QPainter>

#include <cmath>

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

    // The mask's coverage is kept between frames, until the mask changes.
    mask.path = QPainterPath();
    mask.path.addRect(QRectF(20, 0, 20, 20));
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        root.paint(painter, 1, QRectF(0, 0, 40, 20));
    }
    EXPECT_EQ(image.pixelColor(5, 10).alpha(), 0);
    EXPECT_EQ(image.pixelColor(35, 10), QColor(Qt::red));
}

// A layer with a frame rate of its own shows the frame its time falls in, and between its frames
// its picture is copied: copies must always look as the layer drawn afresh at that time.
TEST(OverlayLayer, SlowLayersShowTheirOwnFramesAndNeedFewerFromTheView)
{
    OverlayLayer root(OverlayLayer::Type::plain);
    root.setFrame({0, 0, 80, 20});
    OverlayLayer slow(OverlayLayer::Type::shape), fast(OverlayLayer::Type::shape), child(OverlayLayer::Type::shape);
    for (OverlayLayer* layer : {&slow, &fast}) {
        layer->setFrame({0, 0, 80, 20});
        root.addSublayer(layer);
    }
    slow.path.addRect(QRectF(0, 0, 4, 10));
    slow.fillColor = Qt::blue;
    fast.path.addRect(QRectF(0, 10, 4, 10));
    fast.fillColor = Qt::green;
    slow.frameRate = 10;
    EXPECT_EQ(root.neededFrameRate(100, 30), 0) << "nothing moves";

    const OverlayAnimation slide = OverlayAnimation::basic("transform.translation.x", 0.0, 400.0, 4);
    slow.addAnimation("slide", slide, 100);
    EXPECT_EQ(root.neededFrameRate(100, 30), 10);
    EXPECT_EQ(root.neededFrameRate(100, 5), 5) << "never more than the view shows";
    fast.addAnimation("slide", slide, 100);
    EXPECT_EQ(root.neededFrameRate(100, 30), 30);
    // The rate of a layer holds for everything beneath it.
    fast.removeAnimation("slide");
    slow.removeAnimation("slide");
    child.setFrame({0, 0, 80, 20});
    child.addAnimation("slide", slide, 100);
    slow.addSublayer(&child);
    EXPECT_EQ(root.neededFrameRate(100, 30), 10);
    slow.sublayers.clear();
    slow.addAnimation("slide", slide, 100);
    fast.addAnimation("slide", slide, 100);

    const auto render = [&](double time, quint64 generation) {
        QImage image(80, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        root.paint(painter, time, QRectF(0, 0, 80, 20), generation);
        return image;
    };
    const auto leftmost = [](const QImage& image, int y) {
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128)
                return x;
        return -1;
    };
    for (const double time : {100.01, 100.05, 100.09, 100.12, 100.33, 100.35}) {
        SCOPED_TRACE(time);
        const QImage drawn = render(time, 1);
        EXPECT_EQ(drawn, render(time, 0)) << "a kept picture that is out of date";
        EXPECT_EQ(leftmost(drawn, 5), int(std::floor((time - 100) * 10)) * 10) << "slow, at its own frames";
        EXPECT_EQ(leftmost(drawn, 15), int(std::lround((time - 100) * 100))) << "fast, at every frame";
    }
}
