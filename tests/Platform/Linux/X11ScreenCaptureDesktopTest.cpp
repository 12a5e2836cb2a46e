#include "Platform/Linux/X11ScreenCapture.h"
#include "Support/DesktopTools.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace
{

QWidget* filled(QWidget* window, QColor colour)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    return window;
}

bool near(QColor seen, QColor expected)
{
    return std::abs(seen.red() - expected.red()) < 8 && std::abs(seen.green() - expected.green()) < 8
        && std::abs(seen.blue() - expected.blue()) < 8;
}

} // namespace

// A red window half covered by a blue one: the picture never shows blue. Without a compositing
// manager the covered half is left blank and the picture says so; with one, the covered half and a
// part beyond the screen's edge are the window's own red.
TEST(X11ScreenCaptureDesktop, ACoveredWindowIsItsOwnPictureOrBlankNeverTheWindowInFront)
{
    X11ScreenCapture capture;
    QWidget target;
    filled(&target, Qt::red);
    target.setWindowTitle(QStringLiteral("target"));
    target.setGeometry(100, 100, 300, 200);
    target.show();
    // In front of it whatever the window manager does: a window it does not manage.
    QWidget cover(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    filled(&cover, Qt::blue);
    cover.setGeometry(250, 50, 300, 300);
    cover.show();
    const auto number = quint32(target.winId());
    const auto settled = [&] {
        QApplication::processEvents();
        return target.isVisible() && cover.isVisible();
    };
    ASSERT_TRUE(waitUntil(settled));
    // The target's left half is uncovered, its right half lies under the cover.
    const QPoint open(50, 100), covered(250, 100);

    ScreenCapture::Picture picture;
    ASSERT_TRUE(waitUntil([&] {
        QApplication::processEvents();
        picture = capture.captureWindow(number);
        return !picture.image.isNull() && near(picture.image.pixelColor(open), Qt::red);
    })) << "the window never showed";
    EXPECT_EQ(picture.image.size(), QSize(300, 200));
    EXPECT_TRUE(picture.blankParts);
    EXPECT_EQ(picture.image.pixelColor(covered), QColor(Qt::black)) << "blank, not the window in front";

    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted()) << "xcompmgr is missing: run scripts/setup";
    EXPECT_TRUE(waitUntil([&] {
        QApplication::processEvents();
        picture = capture.captureWindow(number);
        return !picture.image.isNull() && near(picture.image.pixelColor(covered), Qt::red);
    })) << "the covered half never came from the window itself";
    EXPECT_FALSE(picture.blankParts);
    EXPECT_TRUE(near(picture.image.pixelColor(open), Qt::red));

    // Partly beyond the right edge of the screen.
    const int screenWidth = target.screen()->geometry().width();
    target.move(screenWidth - 150, 300);
    ASSERT_TRUE(waitUntil([&] {
        QApplication::processEvents();
        return target.geometry().right() >= screenWidth;
    })) << "the window manager kept the window on the screen";
    EXPECT_TRUE(waitUntil([&] {
        QApplication::processEvents();
        picture = capture.captureWindow(number);
        return !picture.image.isNull() && near(picture.image.pixelColor(250, 100), Qt::red);
    })) << "the part beyond the edge is not the window's own";
    EXPECT_EQ(picture.image.size(), QSize(300, 200));
    EXPECT_FALSE(picture.blankParts);

    compositor.terminate();
    compositor.waitForFinished(5000);
}
