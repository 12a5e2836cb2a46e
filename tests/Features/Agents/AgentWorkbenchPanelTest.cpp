#include "Features/Agents/AgentWorkbenchPanel.h"

#include "Fakes/ManualScheduler.h"
#include "Features/Agents/AgentComposerTextView.h"
#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentModelPickerView.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Agents/AgentWorkbenchView.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The panel on a real workbench whose tasks are kept in a temporary folder.
class AgentWorkbenchPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setWorkspace(workspace.path(), defaults);
    }
    void TearDown() override
    {
        panel.reset();
        workbench.reset();
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    AgentWorkbenchPanel& make()
    {
        panel.reset();
        workbench = std::make_unique<AgentWorkbench>(
            std::make_unique<AgentTaskStore>(data.filePath("agent-tasks/index.json")), AgentWorkbench::defaultAdapter,
            catalog, AgentModelPreferences {defaults});
        panel = std::make_unique<AgentWorkbenchPanel>(*workbench, defaults, scheduler);
        panel->onFocusChanged = [this](bool focused) { reports.append(focused); };
        return *panel;
    }
    void present()
    {
        panel->present();
        QApplication::processEvents();
    }
    AgentComposerTextView& composer() const { return panel->content().composer(); }
    // In window coordinates, as placed.
    static QRect expectedGeometry(std::optional<QSizeF> size)
    {
        return PanelSizing::screenGeometry(PanelSizing::frame(size, QSizeF(720, 500), PanelSizing::visibleFrame()))
            .toRect();
    }
    QRect geometry() const { return panel->floatingPanel().window().geometry(); }

    QTemporaryDir workspace;
    QTemporaryDir data;
    UserDefaults defaults;
    ManualScheduler scheduler;
    AgentModelCatalog catalog {defaults, AgentModelCatalog::discoveryConnections(MainScheduler::shared())};
    std::unique_ptr<AgentWorkbench> workbench;
    std::unique_ptr<AgentWorkbenchPanel> panel;
    QList<bool> reports;
};

} // namespace

TEST_F(AgentWorkbenchPanelTest, OpensAtTheTopCentreAtASavedSizeOnlyWhenItIsReadableAndBigEnough)
{
    const struct {
        const char* saved;
        std::optional<QSizeF> size;
    } cases[] = {
        {"{600, 400}", std::nullopt},
        {"{719, 900}", std::nullopt},
        {"{nan, 600}", std::nullopt},
        {"wide", std::nullopt},
        {"{720, 500}", QSizeF(720, 500)},
        {"{900, 640}", QSizeF(900, 640)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        defaults.setString(PanelSizing::agentWorkbenchPanelKey, c.saved);
        make();
        EXPECT_EQ(panel->floatingPanel().sizing().savedSize(), c.size);
        present();
        EXPECT_EQ(geometry(), expectedGeometry(c.size));
        EXPECT_TRUE(composer().hasFocus());

        // Moved away while shown, it comes back when presented again.
        panel->floatingPanel().setFrame(QRectF(5, 5, 800, 520));
        present();
        EXPECT_EQ(geometry(), expectedGeometry(c.size));
    }
}

TEST_F(AgentWorkbenchPanelTest, TheCloseKeysAndNoOthersHideIt)
{
    make();
    panel->shortcut = Shortcut {ModifierFlag::control | ModifierFlag::option, 0, "A"};
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    } cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Control-W", Qt::Key_W, Qt::ControlModifier, true},
        {"Command-W", Qt::Key_W, Qt::MetaModifier, true},
        {"Control-Q", Qt::Key_Q, Qt::ControlModifier, true},
        {"its shortcut", Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, true},
        {"Control-Shift-W", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Command-Shift-W", Qt::Key_W, Qt::MetaModifier | Qt::ShiftModifier, false},
        {"Control-Option-W", Qt::Key_W, Qt::ControlModifier | Qt::AltModifier, false},
        {"w", Qt::Key_W, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        present();
        ASSERT_TRUE(panel->isVisible());
        QTest::keyClick(&composer(), c.key, c.modifiers);
        EXPECT_EQ(panel->isVisible(), !c.closes);
    }

    // While an input method composes, Escape is the input method's.
    present();
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(&composer(), &composing);
    QTest::keyClick(&composer(), Qt::Key_Escape);
    EXPECT_TRUE(panel->isVisible());
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(&composer(), &committed);
    QTest::keyClick(&composer(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(AgentWorkbenchPanelTest, HidesWhenAnotherWindowBecomesActiveAndReportsEachChangeOnce)
{
    make();
    int settings = 0;
    panel->onOpenSettings = [&] { ++settings; };
    present();
    present();
    EXPECT_EQ(reports, QList<bool> {true}) << "presenting a shown panel is no new gain";

    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(reports, (QList<bool> {true, false}));

    present();
    EXPECT_EQ(reports, (QList<bool> {true, false, true}));
    panel->content().onOpenSettings();
    EXPECT_EQ(settings, 1);
    panel->content().onClose();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(reports, (QList<bool> {true, false, true, false}));
    panel->dismiss();
    QApplication::processEvents();
    EXPECT_EQ(reports.size(), 4) << "hiding a hidden panel reports nothing";
}

TEST_F(AgentWorkbenchPanelTest, ASettingsChangeRedraftsOnlyAnUntouchedTask)
{
    make();
    const QUuid untouched = workbench->current().id();
    AgentPreferences::setProvider(AgentProviderKind::codex, defaults);
    AgentPreferences::setPermission(AgentPermissionMode::workspaceWrite, defaults);
    panel->refreshConfiguration();
    EXPECT_NE(workbench->current().id(), untouched);
    EXPECT_EQ(workbench->current().provider(), AgentProviderKind::codex);
    EXPECT_EQ(workbench->current().permission(), AgentPermissionMode::workspaceWrite);

    // A task with a turn keeps the tool and permission it started with.
    AgentTask task = AgentTask::draft(defaults);
    AgentTurn turn(QStringLiteral("earlier"));
    turn.status = AgentRunStatus::completed;
    task.state.turns.append(turn);
    workbench->store().save(task);
    workbench->open(task.id);
    AgentPreferences::setProvider(AgentProviderKind::pi, defaults);
    AgentPreferences::setPermission(AgentPermissionMode::readOnly, defaults);
    panel->refreshConfiguration();
    EXPECT_EQ(workbench->current().id(), task.id);
    EXPECT_EQ(workbench->current().provider(), AgentProviderKind::codex);
    EXPECT_EQ(workbench->current().permission(), AgentPermissionMode::workspaceWrite);
}

TEST_F(AgentWorkbenchPanelTest, EscapeInTheModelPickerClosesOnlyThePicker)
{
    make();
    present();
    panel->content().showModelPicker();
    AgentModelPickerView* picker = panel->content().modelPicker();
    ASSERT_NE(picker, nullptr);
    QTest::keyClick(&picker->searchField(), Qt::Key_Escape);
    EXPECT_EQ(panel->content().modelPicker(), nullptr);
    EXPECT_TRUE(panel->isVisible());
    QTest::keyClick(&composer(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());

    // Hiding the panel closes an open picker too; Control-W in the picker closes both.
    present();
    panel->content().showModelPicker();
    ASSERT_NE(panel->content().modelPicker(), nullptr);
    QTest::keyClick(&panel->content().modelPicker()->searchField(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->content().modelPicker(), nullptr);
}
