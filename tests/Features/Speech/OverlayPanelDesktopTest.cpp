#include "Features/Speech/OverlayPanel.h"
#include "Support/DesktopTools.h"

#include <QProcess>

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
