#include "Features/Agents/AgentWorkbenchView.h"

#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentModelPickerView.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AgentSession.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/FakeAgent.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using DesktopTools::waitUntil;

namespace {

QStringList titles(const QMenu& menu)
{
    QStringList out;
    for (const QAction* item : menu.actions())
        out.append((item->isChecked() ? "✓ " : "") + item->text() + (item->isEnabled() ? "" : " (disabled)"));
    return out;
}

QAction* item(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The header and footer controls of a real view over a real workbench; the tool is the scripted
// fake agent.
class AgentWorkbenchMenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setExecutable(claude.path(), AgentProviderKind::claudeCode);
        AgentPreferences::setWorkspace(workspace.path(), defaults);
        workbench = std::make_unique<AgentWorkbench>(
            std::make_unique<AgentTaskStore>(data.filePath("agent-tasks/index.json")), AgentWorkbench::defaultAdapter,
            catalog, AgentModelPreferences {defaults});
        view = std::make_unique<AgentWorkbenchView>(*workbench);
        view->resize(1000, 640);
        view->show();
        view->activateWindow();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        view.reset();
        workbench->shutdown();
        workbench.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::claudeCode);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    // A stored task with one finished turn, opened.
    AgentSession& open(const std::function<void(AgentRunState&)>& change = {})
    {
        AgentTask task = AgentTask::draft(defaults);
        task.title = QStringLiteral("Stored");
        AgentTurn turn(QStringLiteral("earlier"));
        turn.status = AgentRunStatus::completed;
        task.state.turns.append(turn);
        if (change)
            change(task.state);
        workbench->store().save(task);
        workbench->open(task.id);
        return workbench->current();
    }
    // Runs the folder chooser and answers it with the folder, or cancels it.
    void chooseFolder(const std::optional<QString>& folder)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr);
            seen = true;
            EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));
            EXPECT_EQ(QDir(chooser->directory()).absolutePath(), QDir(workbench->current().workspace()).absolutePath());
            if (folder) {
                chooser->setDirectory(*folder);
                chooser->selectFile(*folder);
                static_cast<QDialog*>(chooser)->accept();
            } else {
                chooser->reject();
            }
        });
        view->chooseWorkspace();
        EXPECT_TRUE(seen);
    }

    QTemporaryDir workspace;
    QTemporaryDir data;
    FakeAgent claude {QStringLiteral("claude")};
    UserDefaults defaults;
    AgentModelCatalog catalog {defaults, AgentModelCatalog::discoveryConnections(MainScheduler::shared())};
    std::unique_ptr<AgentWorkbench> workbench;
    std::unique_ptr<AgentWorkbenchView> view;
};

} // namespace

TEST_F(AgentWorkbenchMenusTest, ToolAndPermissionMenusOfferWhatTheTaskAllows)
{
    std::unique_ptr<QMenu> tools = view->makeProviderMenu();
    EXPECT_EQ(titles(*tools), QStringList({"✓ Claude Code", "Codex", "Antigravity", "Pi Agent"}));
    std::unique_ptr<QMenu> modes = view->makePermissionMenu();
    EXPECT_EQ(titles(*modes), QStringList({"✓ Read Only", "Workspace Write"})) << "never Ask Each Time";
    EXPECT_FALSE(modes->actions()[1]->toolTip().isEmpty());

    const QUuid draft = workbench->current().id();
    item(*tools, "Codex")->trigger();
    EXPECT_EQ(workbench->current().provider(), AgentProviderKind::codex);
    EXPECT_EQ(AgentPreferences::provider(defaults), AgentProviderKind::codex);
    // The same tool again changes nothing in the task, but the preference is written again.
    AgentPreferences::setProvider(AgentProviderKind::pi, defaults);
    item(*view->makeProviderMenu(), "Codex")->trigger();
    EXPECT_EQ(AgentPreferences::provider(defaults), AgentProviderKind::codex);
    EXPECT_EQ(workbench->current().id(), draft);
    item(*modes, "Workspace Write")->trigger();
    EXPECT_EQ(workbench->current().permission(), AgentPermissionMode::workspaceWrite);
    EXPECT_EQ(AgentPreferences::permission(defaults), AgentPermissionMode::workspaceWrite);

    // A task with turns keeps its tool; its permission may still change while it is idle.
    AgentSession& stored = open();
    EXPECT_FALSE(view->providerButton().isEnabled());
    EXPECT_FALSE(view->workspaceButton().isEnabled());
    EXPECT_FALSE(view->providerButton().toolTip().isEmpty()) << "the locked tip";
    EXPECT_TRUE(view->permissionButton().isEnabled());
    item(*view->makeProviderMenu(), "Pi Agent")->trigger();
    EXPECT_EQ(stored.provider(), AgentProviderKind::codex);
    item(*view->makePermissionMenu(), "Read Only")->trigger();
    EXPECT_EQ(stored.permission(), AgentPermissionMode::readOnly);
}

TEST_F(AgentWorkbenchMenusTest, TheFolderChooserChangesOnlyAnUntouchedTaskToAnotherFolder)
{
    QTemporaryDir other;
    const QUuid id = workbench->current().id();
    int changes = 0;
    workbench->addObserver([&](AgentSession&) { ++changes; });

    chooseFolder(std::nullopt);
    EXPECT_EQ(workbench->current().workspace(), workspace.path());
    chooseFolder(workspace.path());
    EXPECT_EQ(workbench->current().workspace(), workspace.path());
    EXPECT_EQ(changes, 0) << "cancelling, or the folder it has, leaves the task as it was";

    chooseFolder(other.path());
    EXPECT_EQ(QDir(workbench->current().workspace()).absolutePath(), QDir(other.path()).absolutePath());
    EXPECT_EQ(workbench->current().id(), id);
    EXPECT_EQ(QDir(*AgentPreferences::workspace(defaults)).absolutePath(), QDir(other.path()).absolutePath());
}

TEST_F(AgentWorkbenchMenusTest, TheModelButtonNamesTheModelTheTaskRunsWith)
{
    const struct {
        const char* name;
        std::optional<QString> modelID;
        std::optional<QString> defaultModelID;
        std::optional<QString> effort;
        QString title;
    } cases[] = {
        {"nothing known", std::nullopt, std::nullopt, std::nullopt, "Agent Default"},
        {"the tool's default", std::nullopt, "sonnet", std::nullopt, "Default · sonnet"},
        {"its own model", "opus", "sonnet", std::nullopt, "opus"},
        {"with an effort", "opus", std::nullopt, "xhigh", "opus · Extra High"},
        {"an effort on the default", std::nullopt, std::nullopt, "low", "Agent Default · Low"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open([&](AgentRunState& state) {
            state.modelID = c.modelID;
            state.defaultModelID = c.defaultModelID;
            state.reasoningEffort = c.effort;
        });
        EXPECT_EQ(view->modelButton().accessibleName(), c.title);
        EXPECT_TRUE(view->modelButton().isEnabled());
        EXPECT_EQ(view->modelButton().toolTip(), c.modelID.value_or(c.defaultModelID.value_or("Follow Agent Default")));
    }
}

TEST_F(AgentWorkbenchMenusTest, TheConnectionMenuFollowsTheLiveConnection)
{
    EXPECT_EQ(titles(*view->makeConnectionMenu()),
        QStringList({"CLI session resume · Disconnected (disabled)", "Close session connection (disabled)"}));

    claude.setScript(QStringLiteral(R"(
expect {"type":"control_request","request_id":"$init","request":{"subtype":"initialize"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$init","response":{}}}
expect {"type":"user","session_id":"$sid","message":{"content":"hi"}}
send {"type":"system","subtype":"init","session_id":"$sid","model":"claude-sonnet"}
send {"type":"result","subtype":"success","session_id":"$sid","result":"Hello"}
expect {"type":"control_request","request_id":"$m","request":{"subtype":"set_model","model":"opus"}}
)"));
    AgentSession& session = workbench->current();
    session.run(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return !session.state().turns.isEmpty() && !session.isRunning(); }));
    // The view redraws on its next frame, which a loaded machine can hold back.
    const auto modelTitle = [&] { return view->modelButton().accessibleName(); };
    EXPECT_TRUE(waitUntil([&] { return modelTitle() == "Default · claude-sonnet"; })) << modelTitle().toStdString();
    EXPECT_EQ(titles(*view->makeConnectionMenu()),
        QStringList({"Claude stream-json · Connected (disabled)", "claude-sonnet (disabled)", "Close session connection"}));

    // A model change the tool has not confirmed yet.
    session.setModel(QStringLiteral("opus"), [](bool) { });
    ASSERT_TRUE(claude.waitForReceived(3));
    EXPECT_TRUE(waitUntil([&] { return modelTitle() == "Switching model…"; })) << modelTitle().toStdString();
    EXPECT_FALSE(view->modelButton().isEnabled());
    view->showModelPicker();
    EXPECT_EQ(view->modelPicker(), nullptr) << "no picker while the model changes";

    item(*view->makeConnectionMenu(), "Close session connection")->trigger();
    EXPECT_EQ(session.liveConnection(), nullptr);
    EXPECT_EQ(titles(*view->makeConnectionMenu()).first(), "Claude stream-json · Disconnected (disabled)");
}

TEST_F(AgentWorkbenchMenusTest, ThePickerOpensAboveTheModelButtonAndClosesOnClicksOutside)
{
    view->showModelPicker();
    AgentModelPickerView* picker = view->modelPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->searchField().hasFocus());
    const QRect button(view->modelButton().mapTo(view.get(), QPoint(0, 0)), view->modelButton().size());
    EXPECT_EQ(picker->geometry(), AgentWorkbenchView::modelPickerFrame(view->size(), button));
    EXPECT_LE(picker->geometry().bottom(), button.top());

    // Clicks on the picker stay; a click elsewhere in the view closes it after the click.
    QTest::mouseClick(&picker->searchField(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(view->modelPicker(), picker);
    QTest::mouseClick(&view->statusLabel(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(view->modelPicker(), nullptr);

    // The model button toggles it.
    view->showModelPicker();
    ASSERT_NE(view->modelPicker(), nullptr);
    view->showModelPicker();
    EXPECT_EQ(view->modelPicker(), nullptr);
    EXPECT_TRUE(view->composer().hasFocus()) << "the focus goes back to the composer";
}

TEST(AgentWorkbenchModelPickerFrame, StaysInsideTheViewAndNeverNegative)
{
    EXPECT_EQ(AgentWorkbenchView::modelPickerFrame(QSize(900, 600), QRect(400, 540, 120, 24)),
        QRect(400, 174, 390, 360));
    const QSize sizes[] = {{0, 0}, {100, 50}, {292, 24}, {300, 30}, {420, 200}, {720, 500}};
    for (const QSize size : sizes) {
        for (const QRect button : {QRect(400, 540, 120, 24), QRect(-20, -10, 80, 24), QRect(10, 10, 60, 20)}) {
            const QRect frame = AgentWorkbenchView::modelPickerFrame(size, button);
            SCOPED_TRACE(QStringLiteral("%1 x %2, button at %3, %4")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(button.x())
                             .arg(button.y())
                             .toStdString());
            EXPECT_GE(frame.width(), 0);
            EXPECT_GE(frame.height(), 0);
            EXPECT_GE(frame.x(), 0);
            EXPECT_GE(frame.y(), 0);
            EXPECT_LE(frame.x() + frame.width(), size.width());
            EXPECT_LE(frame.y() + frame.height(), size.height());
        }
    }
}

TEST_F(AgentWorkbenchMenusTest, AModelListForATaskThatChangedMeanwhileIsNotShown)
{
    FakeAgent agy {QStringLiteral("agy")};
    AgentPreferences::setExecutable(agy.path(), AgentProviderKind::antigravity);
    agy.setScript(QStringLiteral(R"(
expect {"jsonrpc":"2.0","id":"$a","method":"initialize"}
send {"jsonrpc":"2.0","id":"$a","result":{"protocolVersion":1,"agentCapabilities":{"loadSession":true}}}
expect {"method":"session/new","id":"$b"}
sleep 300
send {"jsonrpc":"2.0","id":"$b","result":{"sessionId":"S1","models":{"currentModelId":"gem-2","availableModels":[{"modelId":"gem-2","name":"Gem 2"}]}}}
)"));
    item(*view->makeProviderMenu(), "Antigravity")->trigger();
    ASSERT_EQ(workbench->current().provider(), AgentProviderKind::antigravity);
    const auto listsGem = [&] {
        for (const AgentModelPickerView::Row& row : view->modelPicker()->rowList())
            if (const auto* option = std::get_if<AgentModelOption>(&row); option && option->id == "gem-2")
                return true;
        return false;
    };

    view->showModelPicker();
    ASSERT_NE(view->modelPicker(), nullptr);
    // The model changes while the list loads.
    workbench->current().setModel(QStringLiteral("gem-custom"), [](bool) { });
    ASSERT_EQ(workbench->current().state().modelID, "gem-custom");
    ASSERT_TRUE(waitUntil([&] { return catalog.cachedDirectory(AgentProviderKind::antigravity, workspace.path()).has_value(); }));
    QApplication::processEvents();
    ASSERT_NE(view->modelPicker(), nullptr);
    EXPECT_FALSE(listsGem()) << "the list of the task as it was is dropped";

    // Loaded again for the task as it is, the cached list shows at once.
    view->loadModelDirectory(false);
    EXPECT_TRUE(listsGem());

    // Back on the agent's default, the button names the default the list gives.
    workbench->current().setModel(std::nullopt, [](bool) { });
    ASSERT_FALSE(workbench->current().state().modelID);
    EXPECT_TRUE(waitUntil([&] { return view->modelButton().accessibleName() == "Default · Gem 2"; }))
        << view->modelButton().accessibleName().toStdString();
    AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::antigravity);
}

TEST_F(AgentWorkbenchMenusTest, Screenshots)
{
    for (const Screenshots::Look& look : Screenshots::cardLooks()) {
        ScopedPalette palette(look.palette);
        UserDefaults::standard().setString(AppLanguage::storageKey, look.language);
        open([](AgentRunState& state) {
            state.defaultModelID = QStringLiteral("claude-sonnet");
            state.reasoningEffort = QStringLiteral("xhigh");
        });
        view->showModelPicker();
        QApplication::processEvents();
        Screenshots::save(*view, QStringLiteral("agent-workbench-model-picker-%1").arg(look.name));
        view->dismissModelPicker();
    }
}
