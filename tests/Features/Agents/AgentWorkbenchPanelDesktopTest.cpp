#include "Features/Agents/AgentComposerTextView.h"
#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Agents/AgentWorkbenchPanel.h"
#include "Features/Agents/AgentWorkbenchView.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace DesktopTools;

// On the real desktop the window manager decides the focus: a click into another application's
// window takes it from the panel, which hides at once and reports the loss once.
TEST(AgentWorkbenchPanelDesktop, AClickIntoAnotherWindowHidesThePanelAndPresentingTwiceKeepsOneKeyFilter)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under scripts/desktop-session";
    UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
    QTemporaryDir workspace;
    QTemporaryDir data;
    UserDefaults defaults;
    AgentPreferences::setWorkspace(workspace.path(), defaults);
    AgentModelCatalog catalog {defaults, AgentModelCatalog::discoveryConnections(MainScheduler::shared())};
    AgentWorkbench workbench(std::make_unique<AgentTaskStore>(data.filePath("agent-tasks/index.json")),
        AgentWorkbench::defaultAdapter, catalog, AgentModelPreferences {defaults});
    AgentWorkbenchPanel panel(workbench, defaults);
    QList<bool> reports;
    panel.onFocusChanged = [&](bool focused) { reports.append(focused); };

    QProcess other;
    other.start(helperBinary("key_target"), {});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return other.canReadLine() || other.waitForReadyRead(100); }, 20000));
    const auto otherWindow = run("xdotool", {"search", "--sync", "--name", "^key_target$"});
    ASSERT_TRUE(otherWindow);

    const auto active = [&] { return panel.floatingPanel().window().isActiveWindow(); };
    panel.present();
    ASSERT_TRUE(waitUntil(active, 20000)) << "the window manager never gave the panel the focus";
    panel.present();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(reports, QList<bool> {true});

    // One key filter: a typed letter arrives once, and Control-W closes.
    sendKeys({"down:a", "up:a"});
    EXPECT_TRUE(waitUntil([&] { return panel.content().composer().toPlainText() == "a"; }));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(panel.content().composer().toPlainText(), "a");
    sendKeys({"down:Control_L", "down:w", "up:w", "up:Control_L"});
    EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); }));
    EXPECT_EQ(reports, (QList<bool> {true, false}));

    // The window manager sees the panel unmapped before it is asked to map it again.
    waitUntil([] { return false; }, 500);
    panel.present();
    ASSERT_TRUE(waitUntil(active, 20000));
    run("xdotool", {"mousemove", "--window", otherWindow->split('\n').first(), "150", "100", "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); }, 20000)) << "the panel stays after a click elsewhere";
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(reports, (QList<bool> {true, false, true, false}));

    other.kill();
    other.waitForFinished();
    UserDefaults::standard().remove(AppLanguage::storageKey);
}
