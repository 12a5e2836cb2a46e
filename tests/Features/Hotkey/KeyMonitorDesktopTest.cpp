#include "Features/Hotkey/KeyMonitor.h"
#include "Platform/Linux/X11EventTap.h"
#include "Platform/Linux/XTestKeystrokeSender.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace {

using Hold = KeyMonitor::Hold;

// X keycodes of the server's evdev keymap.
constexpr int keycodeK = 45, keycodeJ = 44, keycodeV = 55, keycodeF5 = 71, keycodeEscape = 9, keycodeControlL = 37;

// The real tap and monitor, with another application's window holding the focus.
class KeyMonitorDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        target.setProgram(helperBinary("key_target"));
        target.start();
        ASSERT_TRUE(target.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return targetOutput().contains("focused"); }, 20000))
            << "the key target never got the focus";

        monitor.onHoldDown = [this](Hold hold) { log << QStringLiteral("down %1").arg(int(hold)); };
        monitor.onHoldUp = [this](Hold hold) { log << QStringLiteral("up %1").arg(int(hold)); };
        monitor.onShortcut = [this] { log << "chat"; };
        monitor.onCancelQuestion = [this] { log << "cancel"; };
        ASSERT_TRUE(monitor.start());
    }

    void TearDown() override
    {
        monitor.stop();
        target.kill();
        target.waitForFinished();
    }

    const QString& targetOutput()
    {
        output += QString::fromUtf8(target.readAllStandardOutput());
        return output;
    }
    bool targetSaw(const char* what, int keycode) { return targetOutput().contains(QStringLiteral("%1 %2\n").arg(what).arg(keycode)); }

    // Lets events arrive for a while, so that anything extra would show.
    static void settle() { waitUntil([] { return false; }, 500); }

    UserDefaults defaults;
    X11EventTap tap;
    KeyMonitor monitor{defaults, tap, MainScheduler::shared()};
    QStringList log;
    QProcess target;
    QString output;
};

} // namespace

TEST_F(KeyMonitorDesktop, LeftControlHeldAloneGivesOneHoldDownAndOneHoldUp)
{
    sendKeys({"down:Control_L", "sleep:200", "up:Control_L"});
    EXPECT_TRUE(waitUntil([&] { return log.size() >= 2; })) << log.join(", ").toStdString();
    settle();
    EXPECT_EQ(log, QStringList({"down 0", "up 0"}));
    // A modifier key cannot be kept from other applications without breaking their shortcuts.
    EXPECT_TRUE(targetSaw("press", keycodeControlL)) << output.toStdString();
}

// The paste chord presses Control, the default dictation key: were it taken for the user's, every
// delivered dictation would start the next one.
TEST_F(KeyMonitorDesktop, TheApplicationsOwnPasteChordIsNoHold)
{
    XTestKeystrokeSender sender;
    ASSERT_TRUE(sender.sendPaste());
    EXPECT_TRUE(waitUntil([&] { return targetSaw("release", keycodeV); })) << output.toStdString();
    EXPECT_TRUE(targetSaw("press", keycodeControlL)) << "the focused application still gets Control+V";
    settle();
    EXPECT_EQ(log, QStringList());

    // The user's own Control right after it is a hold again.
    sendKeys({"down:Control_L", "sleep:200", "up:Control_L"});
    EXPECT_TRUE(waitUntil([&] { return log.size() >= 2; })) << log.join(", ").toStdString();
    EXPECT_EQ(log, QStringList({"down 0", "up 0"}));
}

TEST_F(KeyMonitorDesktop, AGrabbedShortcutStaysAwayFromTheFocusedApplicationWhileOtherKeysReachIt)
{
    monitor.setShortcut(Shortcut{ModifierFlag::command | ModifierFlag::shift, 40, "K"});
    sendKeys({"down:Super_L", "down:Shift_L", "down:k", "up:k", "up:Shift_L", "up:Super_L", "down:j", "up:j"});
    EXPECT_TRUE(waitUntil([&] { return targetSaw("release", keycodeJ); })) << output.toStdString();
    settle();
    EXPECT_EQ(log, QStringList{"chat"});
    EXPECT_FALSE(targetSaw("press", keycodeK)) << output.toStdString();
    EXPECT_TRUE(targetSaw("press", keycodeJ));

    // Without the shortcut the same key reaches the application again.
    monitor.setShortcut(std::nullopt);
    sendKeys({"down:k", "up:k"});
    EXPECT_TRUE(waitUntil([&] { return targetSaw("press", keycodeK); })) << output.toStdString();
}

TEST_F(KeyMonitorDesktop, AHeldKeyCodeHoldKeyAndItsRepeatsAreKeptWhileKeysTypedMeanwhilePass)
{
    monitor.setTriggerKey(TriggerKey{TriggerKey::Kind::keyCode, std::nullopt, 96, "F5", 0});
    // A key typed during the hold; then a hold long enough for the server to repeat F5 (it repeats only
    // the last key pressed).
    sendKeys({"down:F5", "sleep:500", "down:j", "up:j", "sleep:300", "up:F5", "down:F5", "sleep:1200", "up:F5"});
    EXPECT_TRUE(waitUntil([&] { return log.size() >= 4; })) << log.join(", ").toStdString();
    settle();
    EXPECT_EQ(log, QStringList({"down 0", "up 0", "down 0", "up 0"}));
    EXPECT_TRUE(targetSaw("press", keycodeJ)) << output.toStdString();
    EXPECT_FALSE(targetSaw("press", keycodeF5)) << output.toStdString();
}

// While one of its grabs is active the tap gets the server's core events in place of raw ones; a main
// thread too busy to let go of the grab at once must still see every key.
TEST_F(KeyMonitorDesktop, KeysPressedBeforeTheTapLetsGoOfAGrabAreNotLost)
{
    monitor.setTriggerKey(TriggerKey{TriggerKey::Kind::keyCode, std::nullopt, 96, "F5", 0});
    monitor.setShortcut(Shortcut{ModifierFlag::shift, 40, "K"});
    // Sent while this thread waits, so the tap reads everything only afterwards.
    ASSERT_TRUE(run(helperBinary("xtest_keys"), {"down:F5", "down:Shift_L", "up:Shift_L", "up:F5"}));
    EXPECT_TRUE(waitUntil([&] { return log.size() >= 2; })) << log.join(", ").toStdString();
    sendKeys({"down:k", "up:k"});
    EXPECT_TRUE(waitUntil([&] { return targetSaw("release", keycodeK); })) << output.toStdString();
    settle();
    EXPECT_EQ(log, QStringList({"down 0", "up 0"})) << "Shift must not count as still held";
}

TEST_F(KeyMonitorDesktop, EscapeIsKeptFromTheApplicationOnlyWhileItCancelsAQuestion)
{
    monitor.setInterceptQuestionEscape(true);
    sendKeys({"down:Escape", "up:Escape"});
    EXPECT_TRUE(waitUntil([&] { return log.size() >= 1; }));
    settle();
    EXPECT_EQ(log, QStringList{"cancel"});
    EXPECT_FALSE(targetSaw("press", keycodeEscape)) << output.toStdString();

    monitor.setInterceptQuestionEscape(false);
    sendKeys({"down:Escape", "up:Escape"});
    EXPECT_TRUE(waitUntil([&] { return targetSaw("press", keycodeEscape); })) << output.toStdString();
    EXPECT_EQ(log, QStringList{"cancel"});
}
