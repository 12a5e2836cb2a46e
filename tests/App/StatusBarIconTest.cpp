#include "App/StatusBarIcon.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Drawn ten times larger than its 18-point design, so one design point is ten pixels.
constexpr int scale = 10;

QImage render(bool recording, const QColor& ink)
{
    return StatusBarIcon::makeImage(recording, ink).pixmap(18 * scale, 18 * scale).toImage();
}

// First and last rows (in design points) with ink in the column at design x.
std::optional<std::pair<double, double>> inkedRows(const QImage& image, double x)
{
    const int column = int(x * scale);
    std::optional<std::pair<double, double>> span;
    for (int row = 0; row < image.height(); ++row) {
        if (qAlpha(image.pixel(column, row)) < 128)
            continue;
        const double point = (row + 0.5) / scale;
        span = span ? std::pair(span->first, point) : std::pair(point, point);
    }
    return span;
}

} // namespace

TEST(StatusBarIcon, BarsAreCentredAndTallerWhileRecordingBesideTheCursor)
{
    struct Case {
        bool recording;
        std::array<double, 3> heights;
    };
    const Case cases[] = {{false, {5.2, 9.4, 6.6}}, {true, {8.2, 12.2, 9.8}}};
    const std::array<double, 3> barX {4.2, 6.9, 9.6};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recording ? "recording" : "idle");
        const QImage image = render(c.recording, Qt::black);
        for (std::size_t i = 0; i < barX.size(); ++i) {
            const auto rows = inkedRows(image, barX[i]);
            ASSERT_TRUE(rows) << "bar " << i;
            // Round caps reach half the line width (1.7) past each end.
            EXPECT_NEAR(rows->first, 9 - c.heights[i] / 2 - 0.85, 0.2) << "bar " << i;
            EXPECT_NEAR(rows->second, 9 + c.heights[i] / 2 + 0.85, 0.2) << "bar " << i;
        }
        // Nothing between the bars and the cursor.
        EXPECT_FALSE(inkedRows(image, 11.5));
        // The cursor stem runs from 4 to 14 at x 14; the serifs reach 1.4 to either side.
        const auto stem = inkedRows(image, 14);
        ASSERT_TRUE(stem);
        EXPECT_NEAR(stem->first, 4 - 0.8, 0.2);
        EXPECT_NEAR(stem->second, 14 + 0.8, 0.2);
        const auto serif = inkedRows(image, 14 + 1.2);
        ASSERT_TRUE(serif);
        EXPECT_NEAR(serif->second - serif->first, 10 + 1.6, 0.3);
        EXPECT_FALSE(inkedRows(image, 14 + 1.4 + 0.8 + 0.2));
    }
}

TEST(StatusBarIcon, InkFollowsThePanelAndTheTint)
{
    EXPECT_EQ(StatusBarIcon::ink(QColor(240, 240, 240)), QColor::fromRgbF(0, 0, 0, 0.92f));
    EXPECT_EQ(StatusBarIcon::ink(QColor(30, 30, 30)), QColor::fromRgbF(1, 1, 1, 0.92f));

    const QImage image = render(true, StatusBarIcon::recordingTint());
    const QColor middleOfBar = image.pixelColor(int(6.9 * scale), 9 * scale);
    EXPECT_EQ(middleOfBar.red(), 255);
    EXPECT_EQ(middleOfBar.green(), 59);
    EXPECT_EQ(middleOfBar.blue(), 48);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}
