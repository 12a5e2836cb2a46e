#include "Features/Agents/AgentTaskList.h"

#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AgentSession.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/FakeAgent.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

using DesktopTools::waitUntil;

namespace {

// A Codex thread whose turn starts and then keeps running.
const QString runningCodexTurn = QStringLiteral(R"(
expect {"jsonrpc":"2.0","id":"$a","method":"initialize"}
send {"id":"$a","result":{}}
expect {"method":"initialized"}
expect {"method":"thread/start","id":"$b"}
send {"id":"$b","result":{"thread":{"id":"T1","model":"gpt-5","turns":[]}}}
expect {"method":"model/list","id":"$c"}
send {"id":"$c","result":{"data":[{"model":"gpt-5","isDefault":true}]}}
expect {"method":"turn/start","id":"$d"}
send {"id":"$d","result":{"turn":{"id":"U1"}}}
send {"method":"turn/started","params":{"threadId":"T1","turn":{"id":"U1"}}}
)");

class AgentTaskListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        ASSERT_TRUE(data.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setExecutable(codex.path(), AgentProviderKind::codex);
        AgentPreferences::setWorkspace(workspace.path(), defaults);
        AgentPreferences::setProvider(AgentProviderKind::codex, defaults);
    }
    void TearDown() override
    {
        list.reset();
        if (workbench)
            workbench->shutdown();
        workbench.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::codex);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    QString index() const { return data.filePath("agent-tasks/index.json"); }

    AgentTaskList& make()
    {
        workbench = std::make_unique<AgentWorkbench>(std::make_unique<AgentTaskStore>(index()),
                                                     AgentWorkbench::defaultAdapter, catalog,
                                                     AgentModelPreferences {defaults});
        list = std::make_unique<AgentTaskList>(*workbench);
        list->resize(250, 500);
        list->show();
        list->render();
        return *list;
    }

    QTemporaryDir workspace;
    QTemporaryDir data;
    FakeAgent codex {QStringLiteral("codex")};
    UserDefaults defaults;
    AgentModelCatalog catalog {defaults, AgentModelCatalog::discoveryConnections(MainScheduler::shared())};
    std::unique_ptr<AgentWorkbench> workbench;
    std::unique_ptr<AgentTaskList> list;
};

} // namespace

TEST_F(AgentTaskListTest, EmptyAndNewerIndexesExplainThemselves)
{
    EXPECT_EQ(make().emptyNote().text(), "No tasks yet. A task is saved with its first prompt.");

    QDir().mkpath(data.filePath("agent-tasks"));
    QFile file(index());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version":99,"entries":[]})");
    file.close();
    AgentTaskList& newer = make();
    EXPECT_TRUE(newer.rows().isEmpty());
    EXPECT_EQ(newer.emptyNote().text(), "Tasks were saved by a newer version of Tolvane and are left unchanged.");
}

namespace
{

// The lines the label draws: its own lines, each wrapped at the label's width as it wraps them.
QStringList drawnLines(const QLabel& label)
{
    QStringList lines;
    for (const QString& paragraph : label.text().split(u'\n')) {
        QTextLayout layout(paragraph, label.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label.contentsRect().width());
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return lines;
}

} // namespace

TEST_F(AgentTaskListTest, TheChineseEmptyNoteBreaksAfterItsClausesNeverInsideAWord)
{
    UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("zh-Hans"));
    AgentTaskList& tasks = make();
    const QString note = QStringLiteral("还没有任务。任务会在第一次提问时保存。");
    for (int width = 200; width <= 420; width += 10) {
        tasks.resize(width, 400);
        QApplication::processEvents();
        const QStringList lines = drawnLines(tasks.emptyNote());
        EXPECT_EQ(lines.join(QString()), note) << width;
        for (const QString& line : lines)
            EXPECT_TRUE(line.endsWith(u'。')) << width << ": " << lines.join(u'|').toStdString();
        EXPECT_LE(tasks.emptyNote().width(), tasks.width() - 8 - 24);
    }
    ScopedPalette palette(Screenshots::light());
    tasks.resize(250, 300);
    QApplication::processEvents();
    Screenshots::save(tasks, QStringLiteral("agent-tasks-empty-zh-Hans-light"));
}

TEST_F(AgentTaskListTest, ARunningTaskShowsItsStatusWithoutDateAndCannotBeDeleted)
{
    codex.setScript(runningCodexTurn);
    AgentTaskList& tasks = make();
    AgentSession& session = workbench->current();
    session.run("Fix the build");
    ASSERT_TRUE(waitUntil([&] {
        tasks.render();
        return !tasks.rows().isEmpty() && session.liveConnection()
            && session.liveConnection()->state() == AgentConnectionState::ready;
    }));
    ASSERT_TRUE(session.isRunning());
    tasks.render();
    ASSERT_EQ(tasks.rows().size(), 1);
    EXPECT_EQ(tasks.rows()[0].note, "Codex · Running");
    EXPECT_FALSE(tasks.rows()[0].date.has_value());
    EXPECT_EQ(tasks.rows()[0].symbol, std::optional<QString>("hexagon"));
    EXPECT_EQ(tasks.markedID(), session.id());

    std::unique_ptr<QMenu> menu(tasks.menuForRow(0));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Rename…");
    EXPECT_EQ(menu->actions()[1]->text(), "Delete “Fix the build”");
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_EQ(tasks.menuForRow(1), nullptr);

    session.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return !session.isRunning(); }));
    tasks.render();
    EXPECT_TRUE(tasks.rows()[0].date.has_value()) << "a finished task shows when it was updated";
}

TEST_F(AgentTaskListTest, RenamingToSpacesKeepsTheTitle)
{
    codex.setScript(runningCodexTurn);
    AgentTaskList& tasks = make();
    AgentSession& session = workbench->current();
    session.run("Fix the build");
    ASSERT_TRUE(waitUntil([&] { return !workbench->store().summaries().isEmpty(); }));
    session.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return !session.isRunning(); }));

    const auto answer = [](const QString& text) {
        QTimer::singleShot(0, [text] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->findChild<QLineEdit*>()->text(), "Fix the build");
            dialog->findChild<QLineEdit*>()->setText(text);
            dialog->accept();
        });
    };
    answer("   ");
    tasks.rename(session.id());
    EXPECT_EQ(session.title(), "Fix the build");
    answer("  Build fixed ");
    tasks.rename(session.id());
    EXPECT_EQ(session.title(), "Build fixed");
    tasks.rename(QUuid::createUuid());
}

TEST_F(AgentTaskListTest, Screenshots)
{
    codex.setScript(runningCodexTurn);
    make();
    workbench->current().run("Fix the build & tests");
    ASSERT_TRUE(waitUntil([&] { return !workbench->store().summaries().isEmpty(); }));
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString(AppLanguage::storageKey, language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            AgentTaskList tasks(*workbench);
            tasks.resize(250, 300);
            tasks.show();
            tasks.render();
            QApplication::processEvents();
            Screenshots::save(tasks, QStringLiteral("agent-tasks-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}
