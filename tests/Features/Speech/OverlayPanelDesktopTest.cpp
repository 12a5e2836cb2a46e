#include "Features/Speech/OverlayPanel.h"
#include "Platform/WindowEffects.h"
#include "Support/DesktopTools.h"
#include "Support/Screenshots.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace DesktopTools;

TEST(OverlayPanelDesktop, ThePillKeepsFocusWithTheFocusedWindowAndLetsClicksThrough)
{
    QProcess probe;
    probe.start(helperBinary("focus_probe"), {});
    ASSERT_TRUE(probe.waitForStarted());
    QByteArray output;
    auto said = [&](const QByteArray& line) {
        output += probe.readAllStandardOutput();
        return output.contains(line);
    };
    ASSERT_TRUE(waitUntil([&] { return said("ready"); }, 20000)) << output.toStdString();
    const auto probeWindow = run("xdotool", {"search", "--name", "^focus probe$"});
    ASSERT_TRUE(probeWindow && !probeWindow->isEmpty());
    ASSERT_TRUE(waitUntil([&] { return run("xdotool", {"getwindowfocus"}) == *probeWindow; }));

    OverlayPanel panel;
    panel.show("Right Alt", false, OverlayAppearance());
    std::optional<QString> pillWindow;
    ASSERT_TRUE(waitUntil([&] {
        pillWindow = run("xdotool", {"search", "--onlyvisible", "--name", "^Tolvane Overlay$"});
        return pillWindow && !pillWindow->isEmpty();
    }));
    panel.showTranscript("hello from the pill");
    for (int i = 0; i < 10; ++i)
        panel.updateAudioLevel(0.6f);
    // Give a window manager that wanted to focus the pill every chance to do so.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(run("xdotool", {"getwindowfocus"}), *probeWindow);
    EXPECT_FALSE(said("focus-lost")) << output.toStdString();

    // A click on the pill reaches the window beneath it.
    const QPoint centre = panel.geometry().center();
    ASSERT_TRUE(run("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"}));
    const QByteArray press = QStringLiteral("press:%1,%2").arg(centre.x()).arg(centre.y()).toUtf8();
    EXPECT_TRUE(waitUntil([&] { return said(press); })) << output.toStdString();
    EXPECT_EQ(run("xdotool", {"getwindowfocus"}), *probeWindow);

    panel.dismiss();
    EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); }));
    EXPECT_FALSE(said("focus-lost")) << output.toStdString();

    probe.terminate();
    probe.waitForFinished(5000);
}

// The test desktop runs no compositor: there, a translucent window's clear pixels show black unless
// the window is cut to the pill's outline.
TEST(OverlayPanelDesktop, ThePillsCornersShowTheDesktopBehindItWithoutACompositor)
{
    ASSERT_FALSE(WindowEffects::shared().isCompositing());
    const QColor behind(46, 139, 87);
    QWidget backdrop(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, behind);
    backdrop.setPalette(palette);
    backdrop.setAutoFillBackground(true);
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    using Style = OverlayAppearance::Style;
    OverlayPanel panel;
    for (const Style style : {Style::graphite, Style::frosted, Style::tailwind, Style::peachBloom, Style::starlight}) {
        SCOPED_TRACE(style.rawValue().toStdString());
        OverlayAppearance appearance;
        appearance.style = style;
        panel.showAppearancePreview(appearance);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        const QRect pill = panel.geometry();
        // Once the pill has its width, the server has drawn it.
        ASSERT_TRUE(waitUntil([&] { return panel.geometry().width() >= OverlayPanel::previewMinimumWidth; }));
        waitUntil([] { return false; }, 300);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, pill.x() - 8, pill.y() - 8,
                                                                           pill.width() + 16, pill.height() + 16)
                                .toImage();
        shot.save(Screenshots::folder() + "/overlay-desktop-" + style.rawValue() + ".png");

        // Points clearly outside the outline (no neighbour inside) show the backdrop.
        const QRegion shape = OverlayPanel::shape(style, pill.size());
        const int w = pill.width(), h = pill.height();
        const QPoint candidates[] = {{1, 1},         {w - 2, 1},     {1, h - 2},     {w - 2, h - 2},
                                     {2, h / 2},     {w - 2, h / 2}, {w - 4, 2},     {w - 4, h - 3},
                                     {w - 14, 1},    {w - 14, h - 2}};
        int outside = 0;
        for (const QPoint& point : candidates) {
            if (shape.intersects(QRect(point - QPoint(1, 1), QSize(3, 3))))
                continue;
            ++outside;
            const QColor seen = shot.pixelColor(point + QPoint(8, 8));
            EXPECT_EQ(seen, behind) << point.x() << "," << point.y() << " shows " << seen.name().toStdString();
        }
        EXPECT_GT(outside, 0) << "every style leaves some corner outside its outline";
        EXPECT_NE(shot.pixelColor(8 + w / 2, 8 + h / 2), behind) << "the pill itself is drawn";
    }
    panel.dismiss();
}
