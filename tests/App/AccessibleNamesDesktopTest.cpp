// What a screen reader hears from every window of the real application, in English and in Chinese:
// the settings window with each of its pages, the chat panel, the agent workbench, the selection
// card, the voice question card and the recording overlay, read over the accessibility bus.
#include "Features/Hotkey/Shortcut.h"
#include "Features/Hotkey/TriggerKey.h"
#include "Features/Localization/L10n.h"
#include "Features/Settings/SettingsWindow.h"
#include "Platform/AppPaths.h"
#include "Platform/ModifierFlags.h"
#include "Platform/UserDefaults.h"
#include "Support/AccessibleApplication.h"
#include "Support/AccessibleNames.h"
#include "Support/DesktopTools.h"
#include "Support/TolvaneProcess.h"
#include "Support/ToolkitAccessibility.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <iostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace DesktopTools;

namespace
{

void pause(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

class AccessibleNamesDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under scripts/desktop-session";
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }

    QString text(const char* key) const { return L10n::string(QString::fromUtf8(key), language); }

    void start(const QString& code)
    {
        language
            = AppLanguage(code == QStringLiteral("zh-Hans") ? AppLanguage::simplifiedChinese : AppLanguage::english);
        home = std::make_unique<QTemporaryDir>();
        app = std::make_unique<TolvaneProcess>(home->path());
        {
            AppPaths::makePrivateFolder(QFileInfo(app->defaultsPath()).path());
            UserDefaults settings(app->defaultsPath());
            settings.setString("interfaceLanguage", code);
            settings.setString("selectedLocaleCode", "en-US");
            // Option-Shift with Space, W and S open the three panels; F5 asks a question; Control
            // alone stays the dictation key.
            const ModifierFlags chord = ModifierFlag::option | ModifierFlag::shift;
            Shortcut { chord, 49, "Space" }.save(settings, Shortcut::chatPanelPrefix);
            Shortcut { chord, 13, "W" }.save(settings, Shortcut::agentWorkbenchPrefix);
            Shortcut { chord, 1, "S" }.save(settings, Shortcut::selectionAssistantPrefix);
            TriggerKey { TriggerKey::Kind::keyCode, std::nullopt, 96, "F5", 0 }.save(
                settings, TriggerKey::voiceAssistantPrefix);
        }
        app->start();
        ASSERT_TRUE(waitUntil([] { return trayIconWindow().has_value(); }, 30000)) << app->log().toStdString();
        ui = std::make_unique<AccessibleApplication>(app->pid());
        ASSERT_TRUE(waitUntil([&] { return ui->isReachable(); }, 20000)) << "the application is not on the bus";
        ASSERT_TRUE(waitUntil([&] { return app->log().contains("[Permissions] microphone=Granted"); }, 20000))
            << app->log().toStdString();
    }

    void stop()
    {
        ui.reset();
        app.reset();
        home.reset();
    }

    bool showsWindow(const QString& name, int timeoutMs = 15000)
    {
        return waitUntil([&] { return ui->windows().contains(name); }, timeoutMs);
    }

    // Reads the window's controls and keeps what is wrong with them; answers how many it read.
    qsizetype walk(const QString& window, const QString& where)
    {
        const bool chinese = language == AppLanguage::simplifiedChinese;
        if (const QString fault = AccessibleNames::fault(window, QString(), chinese); !fault.isEmpty())
            faults.append(QStringLiteral("%1: the window: %2").arg(where, fault));
        const QList<AccessibleApplication::Control> controls = ui->controls(window);
        for (const AccessibleApplication::Control& control : controls) {
            const QString fault = AccessibleNames::fault(control.name, control.label, chinese);
            if (!fault.isEmpty())
                faults.append(QStringLiteral("%1: %2 %3").arg(where, control.role, fault));
            // A pop-up is said by its value; what it chooses, and what a field is for, comes from the
            // title shown beside it through the "labelled by" relation.
            if (!control.labelBeside.isEmpty() && control.labelledBy != control.labelBeside)
                faults.append(QStringLiteral("%1: %2 \"%3\" is labelled by \"%4\", not by \"%5\" beside it")
                                  .arg(where, control.role, control.name, control.labelledBy, control.labelBeside));
            if (!control.labelledBy.isEmpty() && control.labelledByRole != QStringLiteral("label"))
                faults.append(QStringLiteral("%1: %2 \"%3\" is labelled by a %4, not a label")
                                  .arg(where, control.role, control.name, control.labelledByRole));
            if (control.role == QStringLiteral("combo box")) {
                ++comboBoxes;
                comboBoxesLabelled += control.labelledBy.isEmpty() ? 0 : 1;
                if (control.labelledBy.isEmpty())
                    faults.append(
                        QStringLiteral("%1: combo box \"%2\" is labelled by nothing that says what it chooses")
                            .arg(where, control.name));
            }
        }
        // Whatever else is said (rows, cells, labels) is said in the interface language too.
        for (const QString& said : chinese ? ui->texts(window) : QStringList()) {
            if (const QString english = AccessibleNames::englishIn(said); !english.isEmpty())
                faults.append(QStringLiteral("%1: \"%2\" says \"%3\" in English").arg(where, said, english));
        }
        return controls.size();
    }

    void openSettings()
    {
        const std::optional<QString> icon = trayIconWindow();
        ASSERT_TRUE(icon.has_value());
        const qsizetype before = visibleTolvaneWindows().size();
        run("xdotool", { "mousemove", "--window", *icon, "11", "11", "click", "3" });
        ASSERT_TRUE(waitUntil([&] { return visibleTolvaneWindows().size() > before; })) << "the menu never opened";
        pause(300);
        // "Settings…" is second from the end.
        run("xdotool", { "key", "Up", "Up", "Return" });
        ASSERT_TRUE(showsWindow(text("Tolvane Settings"))) << ui->windows().join(" | ").toStdString();
    }

    void walkEverySettingsPage()
    {
        const QString window = text("Tolvane Settings");
        const QString pages = text("Settings pages");
        for (SettingsWindow::Page page : SettingsWindow::allPages()) {
            const QString title = L10n::string(SettingsWindow::title(page), language);
            ASSERT_TRUE(ui->doAction(title, "list item", QString(), window)) << title.toStdString();
            ASSERT_TRUE(waitUntil([&] { return ui->selectedRow(pages, window) == title; }, 10000))
                << title.toStdString();
            EXPECT_GT(walk(window, title), 11) << title.toStdString();
        }
        // The other windows listen to their keys only while no settings page has the keyboard: the
        // window manager closes the window.
        sendKeys({ "down:Alt_L", "down:F4", "up:F4", "up:Alt_L" });
        ASSERT_TRUE(waitUntil([&] { return !ui->windows().contains(window); }, 10000));
    }

    // Opens a panel with its shortcut, reads it and puts it away with Escape.
    void walkPanel(const char* key, const char* title)
    {
        const QString window = text(title);
        sendKeys({ "down:Alt_L", "down:Shift_L", QStringLiteral("down:%1").arg(key), QStringLiteral("up:%1").arg(key),
            "up:Shift_L", "up:Alt_L" });
        ASSERT_TRUE(showsWindow(window)) << window.toStdString() << " in " << ui->windows().join(" | ").toStdString();
        pause(300);
        EXPECT_GT(walk(window, window), 2) << window.toStdString();
        sendKeys({ "down:Escape", "up:Escape" });
        waitUntil([&] { return !ui->windows().contains(window); }, 5000);
    }

    // Holds a key, reads the window it shows while held, and lets it go.
    void walkWhileHeld(const QString& key, const char* title, int controlsAtLeast)
    {
        const QString window = text(title);
        sendKeys({ QStringLiteral("down:%1").arg(key) });
        const bool shown = showsWindow(window);
        if (shown) {
            pause(300);
            EXPECT_GE(walk(window, window), controlsAtLeast) << window.toStdString();
        }
        sendKeys({ QStringLiteral("up:%1").arg(key) });
        EXPECT_TRUE(shown) << window.toStdString() << " in " << ui->windows().join(" | ").toStdString();
        sendKeys({ "down:Escape", "up:Escape" });
        waitUntil([&] { return !ui->windows().contains(window); }, 5000);
    }

    ToolkitAccessibility accessibility;
    AppLanguage language { AppLanguage::english };
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<TolvaneProcess> app;
    std::unique_ptr<AccessibleApplication> ui;
    QStringList faults;
    int comboBoxes = 0;
    int comboBoxesLabelled = 0;
};

} // namespace

TEST_F(AccessibleNamesDesktop, EveryControlOfEveryWindowIsNamedInTheInterfaceLanguage)
{
    for (const QString& code : { QStringLiteral("en"), QStringLiteral("zh-Hans") }) {
        SCOPED_TRACE(code.toStdString());
        QElapsedTimer clock;
        clock.start();
        start(code);
        openSettings();
        walkEverySettingsPage();
        walkPanel("space", "Chat Panel");
        walkPanel("w", "Agent Workbench");
        walkPanel("s", "Selection Assistant");
        // Without a chat model the question card opens at once and offers the model settings.
        walkWhileHeld("F5", "Tolvane Voice Questions", 2);
        walkWhileHeld("Control_L", "Tolvane Overlay", 0);
        std::cout << code.toStdString() << ": " << clock.elapsed() << " ms" << std::endl;
        stop();
    }
    faults.removeDuplicates();
    EXPECT_THAT(faults, ::testing::IsEmpty()) << faults.join('\n').toStdString();
    // The walk met the pop-ups of the settings pages in both languages, each titled beside it.
    EXPECT_GE(comboBoxesLabelled, 16) << comboBoxes << " pop-ups";
}
