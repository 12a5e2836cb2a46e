#include "Features/Speech/SpeechConfiguration.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Platform/AppPaths.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "Support/AccessibleApplication.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/TolvaneProcess.h"
#include "Support/ToolkitAccessibility.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace
{

const QString pagesList = QStringLiteral("Settings pages");
const QString englishTitle = QStringLiteral("Tolvane Settings");

void clickAt(const QRect& area)
{
    run("xdotool",
        { "mousemove", QString::number(area.center().x()), QString::number(area.center().y()), "click", "1" });
}

// The real application on the private desktop, read and driven as a person (and a screen reader)
// would: through its tray menu, clicks and keys, and what its windows show.
class SettingsWindowDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under scripts/desktop-session";
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        AppPaths::makePrivateFolder(QFileInfo(app.defaultsPath()).path());
        UserDefaults settings(app.defaultsPath());
        settings.setString("interfaceLanguage", "en");
    }

    void start()
    {
        app.start();
        ASSERT_TRUE(waitUntil([] { return trayIconWindow().has_value(); }, 30000)) << app.log().toStdString();
        ui = std::make_unique<AccessibleApplication>(app.pid());
        ASSERT_TRUE(waitUntil([&] { return ui->isReachable(); }, 20000)) << "the application is not on the bus";
    }

    // Opens the tray menu and walks it with the keyboard (popup menus are not on the accessibility
    // bus): "Settings…" is second from the end.
    void chooseSettingsFromTray() { chooseFromTray({ "Up", "Up", "Return" }); }
    // "History…" is the eighth item that takes the keyboard, after the status line (which does not
    // unless the style lets disabled items be highlighted), "Enabled", three pickers and three panels.
    void chooseHistoryFromTray()
    {
        const bool disabledCount = QApplication::style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled);
        QStringList keys;
        for (int i = 0; i < (disabledCount ? 9 : 8); ++i)
            keys.append("Down");
        keys.append("Return");
        chooseFromTray(keys);
    }
    void chooseFromTray(const QStringList& keys)
    {
        const std::optional<QString> icon = trayIconWindow();
        ASSERT_TRUE(icon.has_value());
        const qsizetype before = visibleTolvaneWindows().size();
        run("xdotool", { "mousemove", "--window", *icon, "11", "11", "click", "3" });
        ASSERT_TRUE(waitUntil([&] { return visibleTolvaneWindows().size() > before; })) << "the menu never opened";
        waitUntil([] { return false; }, 300);
        run("xdotool", QStringList { "key" } + keys);
    }

    // Waits until the settings window shows with this page selected in its sidebar.
    ::testing::AssertionResult showsPage(
        const QString& page, const QString& title = englishTitle, const QString& list = pagesList)
    {
        std::optional<QString> selected;
        if (waitUntil([&] { return (selected = ui->selectedRow(list, title)) == page; }, 20000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "selected: " << selected.value_or("none").toStdString()
                                             << "; showing: " << ui->texts().join(" | ").toStdString();
    }

    ::testing::AssertionResult shows(const QString& text, const QString& title = englishTitle)
    {
        if (waitUntil([&] { return ui->texts(title).contains(text); }, 20000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "no \"" << text.toStdString() << "\" in: " << ui->texts(title).join(" | ").toStdString();
    }

    void clickShowing(const QString& name, const QString& role = QString(), const QString& title = englishTitle)
    {
        std::optional<QRect> area;
        ASSERT_TRUE(waitUntil([&] { return (area = ui->extents(name, title, role)).has_value(); }, 10000))
            << name.toStdString() << " in: " << ui->texts(title).join(" | ").toStdString();
        clickAt(*area);
    }

    ToolkitAccessibility accessibility;
    QTemporaryDir home;
    TolvaneProcess app { home.path() };
    std::unique_ptr<AccessibleApplication> ui;
};

} // namespace

TEST_F(SettingsWindowDesktop, TheTrayOpensItAtAPageAndANewLanguageRebuildsItOnGeneralInTheSameFrame)
{
    start();
    chooseHistoryFromTray();
    ASSERT_TRUE(showsPage("History"));

    clickShowing("General", "list item");
    ASSERT_TRUE(showsPage("General"));
    const std::optional<QRect> frame = ui->extents(englishTitle);
    ASSERT_TRUE(frame.has_value());

    // The pop-up (named by its current item on the bus) opens on the stored language; the next item
    // is Simplified Chinese.
    clickShowing("English", "combo box");
    waitUntil([] { return false; }, 500);
    run("xdotool", { "key", "Down", "Return" });
    const QString chineseTitle = QStringLiteral("Tolvane 设置");
    ASSERT_TRUE(showsPage(QStringLiteral("通用"), chineseTitle, QStringLiteral("设置页面")));
    EXPECT_EQ(ui->extents(chineseTitle), frame);
    EXPECT_FALSE(ui->texts().contains(englishTitle)) << "the old window is gone";
    EXPECT_EQ(UserDefaults(app.defaultsPath()).string("interfaceLanguage"), "zh-Hans");
}

TEST_F(SettingsWindowDesktop, LosingTheKeyboardEndsARunningKeyCapture)
{
    start();
    chooseSettingsFromTray();
    ASSERT_TRUE(waitUntil([&] { return ui->selectedRow(pagesList, englishTitle).has_value(); }, 20000));
    clickShowing("Shortcuts", "list item");
    ASSERT_TRUE(showsPage("Shortcuts"));
    clickShowing("Record Hotkey", "push button");
    ASSERT_TRUE(shows("Press a modifier or key now. Escape cancels."));

    QProcess probe;
    probe.start(helperBinary("focus_probe"), {});
    ASSERT_TRUE(waitUntil([&] { return probe.readAllStandardOutput().contains("ready"); }, 20000));
    EXPECT_TRUE(shows("Capture cancelled. Your hotkey has not changed."));
    EXPECT_FALSE(ui->texts(englishTitle).contains("Press a modifier or key now. Escape cancels."));
    probe.kill();
    probe.waitForFinished();
}

TEST_F(SettingsWindowDesktop, ClosingItCancelsARunningRecognitionTest)
{
    // A speech service that takes the recording and never answers.
    LoopbackHttpServer server;
    server.handler = [](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.silent = true;
        return response;
    };
    {
        UserDefaults settings(app.defaultsPath());
        SpeechConfigurationStore store(settings, Keychain::shared());
        SpeechConfiguration service;
        service.id = "loopback";
        service.name = "Loopback";
        service.provider = SpeechConfiguration::Provider::openAI;
        service.endpoint = server.url("/v1/audio/transcriptions").toString();
        service.model = "whisper-1";
        service.apiKey = "sk-desktop";
        service.requiresAPIKey = true;
        ASSERT_EQ(store.save(service, true), std::nullopt);
    }
    start();
    chooseSettingsFromTray();
    ASSERT_TRUE(waitUntil([&] { return ui->selectedRow(pagesList, englishTitle).has_value(); }, 20000));
    clickShowing("Speech", "list item");
    ASSERT_TRUE(showsPage("Speech"));
    clickShowing("Test", "push button");
    ASSERT_TRUE(server.waitForRequests(1, 60000)) << app.log().toStdString();
    ASSERT_TRUE(shows("Testing recognition…"));

    run("xdotool", { "key", "alt+F4" });
    ASSERT_TRUE(waitUntil([&] { return !ui->texts().contains(englishTitle); }, 10000)) << "the window closes";
    EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }, 10000)) << "the upload was dropped";

    chooseSettingsFromTray();
    ASSERT_TRUE(showsPage("Speech")) << "reopened on the page it showed";
    EXPECT_TRUE(shows("Test cancelled. Saved settings are unchanged."));
}

TEST_F(SettingsWindowDesktop, AScreenReadersClickSwitchesThePageAndPressesButtonsAsTheMouseDoes)
{
    start();
    chooseSettingsFromTray();
    ASSERT_TRUE(showsPage("Overview"));

    // The row's first action, which is what a screen reader's "click" runs: the page follows and
    // the list keeps exactly one selected row.
    struct Case {
        const char* page;
        const char* shown;
    };
    for (const Case& c : {Case {"Shortcuts", "Record Hotkey"}, Case {"General", "Interface language"},
                          Case {"Permissions", "Check Again"}, Case {"Shortcuts", "Record Hotkey"}}) {
        ASSERT_TRUE(ui->doAction(c.page, "list item")) << c.page;
        EXPECT_TRUE(shows(c.shown)) << c.page;
        EXPECT_TRUE(showsPage(c.page));
        EXPECT_EQ(ui->selectedRows(pagesList, englishTitle), QStringList {c.page});
    }
    // "Clicking" the shown row leaves it shown and selected.
    ASSERT_TRUE(ui->doAction("Shortcuts", "list item"));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(ui->selectedRows(pagesList, englishTitle), QStringList {"Shortcuts"});
    EXPECT_TRUE(shows("Record Hotkey"));

    ASSERT_TRUE(ui->doAction("Record Hotkey", "push button"));
    EXPECT_TRUE(shows("Press a modifier or key now. Escape cancels."));
}
