#include "Features/Panel/FloatingPanel.h"
#include "Features/Panel/PanelKeys.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace DesktopTools;

// Real keys from the X server reach the panel through its windows: the close keys hide it, other
// keys reach the composer.
TEST(FloatingPanelDesktop, RealKeysCloseThePanelOnTheScreenUnderThePointer)
{
    UserDefaults defaults;
    auto* composer = new QPlainTextEdit;
    FloatingPanel panel(composer, PanelSizing::chatPanel(defaults));
    const Shortcut controlOptionSpace {ModifierFlag::control | ModifierFlag::option, 49, "Space"};
    panel.shortcut = [&] { return controlOptionSpace; };
    panel.isComposing = [composer] { return PanelKeys::hasMarkedText(composer); };

    const auto open = [&] {
        panel.makeKeyAndOrderFront();
        composer->setFocus();
        return waitUntil([&] { return panel.window().isActiveWindow(); });
    };
    ASSERT_TRUE(open()) << "the window manager never gave the panel the focus";
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The window is in place on the screen at once; Qt learns its position from the window
    // manager's answer after reparenting it, which a loaded machine delivers later.
    waitUntil([&] {
        const QRect frame = panel.window().geometry();
        return frame.top() == available.top() && std::abs(frame.center().x() - available.center().x()) <= 1;
    });
    EXPECT_EQ(panel.window().geometry().top(), available.top()) << "the top edge at the top of the area";
    EXPECT_NEAR(panel.window().geometry().center().x(), available.center().x(), 1);

    sendKeys({"down:a", "up:a"});
    EXPECT_TRUE(waitUntil([&] { return composer->toPlainText() == "a"; }));
    EXPECT_TRUE(panel.isVisible());

    const QList<QStringList> closing {
        {"down:Escape", "up:Escape"},
        {"down:Control_L", "down:w", "up:w", "up:Control_L"},
        {"down:Control_L", "down:Alt_L", "down:space", "up:space", "up:Alt_L", "up:Control_L"},
    };
    for (const QStringList& keys : closing) {
        // Opened again at once, with the pointer where the panel was.
        if (!panel.isVisible()) {
            ASSERT_TRUE(open()) << "reopening before " << keys.join(' ').toStdString();
        }
        sendKeys(keys);
        EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); })) << keys.join(' ').toStdString();
    }
    EXPECT_EQ(composer->toPlainText(), "a") << "closing keys never reach the composer";
}
