#include "App/AppDelegate.h"

#include "Fakes/FakeCuePlayer.h"
#include "Fakes/FakeEventTap.h"
#include "Fakes/FakeKeychain.h"
#include "Fakes/FakeOverlay.h"
#include "Fakes/FakePermissionSources.h"
#include "Fakes/FakeSpeechRecognizer.h"
#include "Fakes/FakeTextInjector.h"
#include "Fakes/FakeTextRefiner.h"
#include "Fakes/ManualScheduler.h"
#include "Support/DesktopTools.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace
{

using Hold = KeyMonitor::Hold;
using State = InputSessionCoordinator::State;

// Pixels of the tray icon as the tray shows it that are plainly red.
int redPixels(const QRect& area)
{
    const QImage shot
        = QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor color = shot.pixelColor(x, y);
            count += color.red() > 180 && color.green() < 110 && color.blue() < 110;
        }
    return count;
}

// Where the tray shows the icon, on the screen. Qt knows the icon's window only as placed inside the
// tray host's, so the X server is asked.
QRect dockedIcon()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->inherits("QSystemTrayIconSys") || !widget->isVisible())
            continue;
        const auto shell = run("xdotool", { "getwindowgeometry", "--shell", QString::number(widget->winId()) });
        if (!shell)
            return {};
        QHash<QString, int> values;
        for (const QString& line : shell->split('\n')) {
            const QStringList pair = line.split('=');
            if (pair.size() == 2)
                values.insert(pair[0], pair[1].toInt());
        }
        return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }
    return {};
}

// What another application reads from the clipboard. This process owns the clipboard, so it keeps
// its event loop running to answer while the reader waits.
QString clipboardSeenElsewhere()
{
    QProcess reader;
    reader.start(helperBinary("clipboard_text"), {});
    if (!reader.waitForStarted() || !waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 20000))
        return QStringLiteral("<no answer>");
    return QString::fromUtf8(reader.readAllStandardOutput());
}

} // namespace

// The delegate in this process with its real tray icon and clipboard; the dictation's recogniser and
// paste are doubles, so the paste can fail on purpose.
TEST(AppDelegateMenusDesktop, TrayShowsTheRecordingFormAndCopyRecentResultPutsTheTextOnTheClipboard)
{
    FakeKeychain keychain;
    Keychain::installShared(&keychain);
    FakePermissionSources permissions;
    PermissionSources::installShared(&permissions);
    ManualScheduler scheduler;
    FakeTextRefiner refiner;
    FakeSpeechRecognizer* speech = nullptr;
    FakeTextInjector* injector = nullptr;

    AppDelegate::Environment environment = AppDelegate::Environment::system();
    environment.scheduler = &scheduler;
    environment.eventTap = std::make_unique<FakeEventTap>();
    environment.refiner = &refiner;
    environment.makeSpeech = [&] {
        auto made = std::make_unique<FakeSpeechRecognizer>();
        speech = made.get();
        return made;
    };
    environment.makeInjector = [&] {
        auto made = std::make_unique<FakeTextInjector>();
        injector = made.get();
        return made;
    };
    environment.makeSounds = [] { return std::make_unique<FakeCuePlayer>(); };
    environment.makeOverlay = [] { return std::make_unique<FakeOverlay>(); };
    environment.captureTarget = [] { return std::optional<TextInjector::Target>(); };
    environment.cleanTemporaryFiles = [] {};
    auto delegate = std::make_unique<AppDelegate>(std::move(environment));
    delegate->applicationDidFinishLaunching();

    QSystemTrayIcon& tray = *delegate->statusItem();
    QRect icon;
    ASSERT_TRUE(waitUntil([&] { return !(icon = dockedIcon()).isEmpty(); }, 20000)) << "the icon never docked";
    ASSERT_TRUE(waitUntil([&] { return redPixels(icon) == 0; }));

    ASSERT_FALSE(tray.contextMenu()->actions().at(13)->isEnabled());
    delegate->triggerDown(Hold::dictation);
    ASSERT_EQ(delegate->session().state(), State::recording);
    EXPECT_TRUE(waitUntil([&] { return redPixels(icon) > 10; })) << redPixels(icon);

    delegate->triggerUp(Hold::dictation);
    speech->final("words for the clipboard");
    scheduler.runPending();
    ASSERT_TRUE(injector->complete(false));
    EXPECT_TRUE(waitUntil([&] { return redPixels(icon) == 0; })) << redPixels(icon);

    // Open the status menu on the icon and choose "Copy Recent Result", fourth from the bottom among
    // the items that can be chosen: it is enabled now.
    QMenu& menu = *tray.contextMenu();
    ASSERT_TRUE(menu.actions().at(13)->isEnabled());
    ASSERT_EQ(menu.actions().at(13)->text(), "Copy Recent Result");
    const QPoint centre = icon.center();
    ASSERT_TRUE(
        run("xdotool", { "mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "3" }));
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); })) << "the status menu did not open";
    run("xdotool", { "key", "Up", "Up", "Up", "Up", "Return" });
    ASSERT_TRUE(waitUntil([&] { return !menu.isVisible(); }));

    EXPECT_TRUE(waitUntil([&] { return !delegate->session().recentResult(); })) << "the text was not copied";
    EXPECT_EQ(clipboardSeenElsewhere(), "words for the clipboard");

    delegate.reset();
    PermissionSources::installShared(nullptr);
    Keychain::installShared(nullptr);
}
