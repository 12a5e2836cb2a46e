#include "Platform/SymbolImage.h"

#include <QImage>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(SymbolImage, DrawsTheSymbolInOneColourAtThePixelRatio)
{
    const QPixmap pixmap = SymbolImage::tinted(QStringLiteral("checkmark"), QColor(200, 30, 60), 16, 2);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2);

    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    int transparent = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) {
                ++transparent;
                continue;
            }
            ++covered;
            if (pixel.alpha() == 255) {
                EXPECT_EQ(pixel.rgb(), QColor(200, 30, 60).rgb()) << x << "," << y;
            }
        }
    }
    // The symbol's shape, not a filled square.
    EXPECT_GT(covered, 0);
    EXPECT_GT(transparent, 0);

    QPixmap missing;
    EXPECT_NONFATAL_FAILURE(missing = SymbolImage::tinted(QStringLiteral("no.such.symbol"), Qt::red, 16, 1),
        ":/icons/no.such.symbol.svg");
    EXPECT_TRUE(missing.isNull());
}
