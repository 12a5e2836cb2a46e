#include "Features/SelectionAssistant/SelectionAssistantPanelGeometry.h"

#include <gtest/gtest.h>

namespace
{

using Geometry = SelectionAssistantPanelGeometry;

const QRectF screen(0, 0, 1440, 900);

TEST(SelectionAssistantPanelGeometryTest, TheCardStandsBesideTheSelectionInsideTheScreen)
{
    const struct {
        const char* label;
        QSizeF size;
        QRectF anchor;
        QRectF area;
        QRectF frame;
    } cases[] = {
        { "below the selection, centred across", { 560, 142 }, { 600, 500, 80, 16 }, screen, { 360, 348, 560, 142 } },
        { "near the bottom: above it, 10 points away", { 560, 142 }, { 600, 40, 80, 16 }, screen,
            { 360, 66, 560, 142 } },
        { "no room either way: centred on it, 16 inside", { 560, 420 }, { 600, 440, 80, 16 }, { 0, 0, 1440, 500 },
            { 360, 64, 560, 420 } },
        { "tall card near the top", { 560, 420 }, { 600, 860, 80, 16 }, screen, { 360, 430, 560, 420 } },
        { "at the left edge", { 560, 142 }, { 0, 500, 20, 16 }, screen, { 16, 348, 560, 142 } },
        { "at the right edge", { 560, 142 }, { 1430, 500, 10, 16 }, screen, { 864, 348, 560, 142 } },
        { "a narrow screen shrinks the card to the area less 32", { 560, 142 }, { 100, 500, 10, 16 },
            { 0, 0, 400, 900 }, { 16, 348, 368, 142 } },
        { "never below 200 wide", { 560, 142 }, { 50, 500, 10, 16 }, { 0, 0, 150, 900 }, { -66, 348, 200, 142 } },
        { "no rectangle: at the pointer", { 560, 142 }, { 700, 450, 0, 0 }, screen, { 420, 298, 560, 142 } },
        { "a second screen to the right", { 560, 142 }, { 2000, 500, 80, 16 }, { 1440, 0, 1920, 1080 },
            { 1760, 348, 560, 142 } },
        { "halves round away from zero", { 561, 142 }, { 600, 500, 80, 16 }, screen, { 360, 348, 561, 142 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Geometry::frame(c.size, c.anchor, c.area), c.frame) << c.label;
}

TEST(SelectionAssistantPanelGeometryTest, TheCardGrowsToItsConversationSizeKeepingItsTopEdge)
{
    const struct {
        const char* label;
        QRectF current;
        std::optional<QSizeF> saved;
        QRectF area;
        std::optional<QRectF> grown;
    } cases[] = {
        { "compact card, default size", { 360, 600, 560, 142 }, std::nullopt, screen, QRectF(360, 322, 560, 420) },
        { "remembered size", { 360, 600, 560, 142 }, QSizeF(700, 500), screen, QRectF(360, 242, 700, 500) },
        { "too low for the top edge: kept 16 above the bottom", { 360, 100, 560, 142 }, std::nullopt, screen,
            QRectF(360, 16, 560, 420) },
        { "a small screen clamps to 320 high at least", { 16, 100, 480, 142 }, std::nullopt, { 0, 0, 800, 300 },
            QRectF(16, 16, 560, 320) },
        { "pushed left to stay on screen", { 1000, 600, 560, 142 }, std::nullopt, screen, QRectF(864, 322, 560, 420) },
        { "within 24 points of the target: no growth", { 360, 400, 560, 397 }, std::nullopt, screen, std::nullopt },
        { "already tall", { 360, 300, 560, 420 }, std::nullopt, screen, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Geometry::grownFrame(c.current, c.saved, c.area), c.grown) << c.label;
}

TEST(SelectionAssistantPanelGeometryTest, ThePillWidensInStepsUpToTwoThirdsOfTheScreen)
{
    EXPECT_EQ(Geometry::openingPillWidth(120, screen), 260);
    EXPECT_EQ(Geometry::openingPillWidth(300, screen), 300);
    EXPECT_EQ(Geometry::openingPillWidth(1200, screen), 960);
    const struct {
        double width;
        double fitting;
        double widened;
    } cases[] = {
        { 260, 200, 260 }, // fits with its 8 points
        { 260, 253, 340 },
        { 260, 420, 500 },
        { 500, 300, 500 }, // never narrower
        { 900, 2000, 960 }, // at most two thirds
        { 960, 2000, 960 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Geometry::widenedPillWidth(c.width, c.fitting, screen), c.widened) << c.width << " " << c.fitting;
}

TEST(SelectionAssistantPanelGeometryTest, TheScreenUnderTheAnchorGivesTheArea)
{
    const QList<Geometry::Screen> screens = {
        { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } },
        { { 1440, 0, 1920, 1080 }, { 1440, 40, 1920, 1040 } },
    };
    const QRectF fallback(0, 0, 1280, 800);
    EXPECT_EQ(Geometry::anchorArea({ 2000, 500 }, screens, 0, fallback), screens[1].visibleFrame);
    EXPECT_EQ(Geometry::anchorArea({ 100, 100 }, screens, 1, fallback), screens[0].visibleFrame);
    EXPECT_EQ(Geometry::anchorArea({ -500, 100 }, screens, 1, fallback), screens[1].visibleFrame) << "the main screen";
    EXPECT_EQ(Geometry::anchorArea({ -500, 100 }, screens, std::nullopt, fallback), screens[0].visibleFrame);
    EXPECT_EQ(Geometry::anchorArea({ 0, 0 }, {}, std::nullopt, fallback), fallback);
}

} // namespace
