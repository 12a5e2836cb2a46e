#include "Features/Agents/AgentWorkbenchView.h"

#include "Features/Agents/AgentComposerTextView.h"
#include "Features/Agents/AgentInteractionView.h"
#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AgentSession.h"
#include "Features/Agents/AgentTaskList.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AgentTranscriptView.h"
#include "Features/Agents/AgentTurnView.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Panel/ElidedButton.h"
#include "Features/Panel/SurfaceView.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Support/AccessibleNames.h"
#include "Support/DesktopTools.h"
#include "Support/FakeAgent.h"
#include "Support/Screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using DesktopTools::waitUntil;

namespace {

constexpr std::uint16_t returnKey = 36;
constexpr std::uint16_t periodKey = 47;

KeyEvent key(std::uint16_t code, ModifierFlags flags = 0)
{
    KeyEvent event;
    event.keyCode = code;
    event.flags = flags;
    return event;
}

// A Codex thread whose turn starts, keeps running and ends when it is interrupted.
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
expect {"method":"turn/interrupt","id":"$e"}
send {"id":"$e","result":{}}
send {"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1","status":"interrupted"}}}
)");

class AgentWorkbenchViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        ASSERT_TRUE(data.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        codex.setScript(runningCodexTurn);
        AgentPreferences::setExecutable(codex.path(), AgentProviderKind::codex);
        AgentPreferences::setExecutable(claude.path(), AgentProviderKind::claudeCode);
        AgentPreferences::setWorkspace(workspace.path(), defaults);
        AgentPreferences::setProvider(AgentProviderKind::codex, defaults);
    }
    void TearDown() override
    {
        view.reset();
        if (workbench)
            workbench->shutdown();
        workbench.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::codex);
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::claudeCode);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    QString index() const { return data.filePath("agent-tasks/index.json"); }

    AgentWorkbenchView& make(int width = 1000, int height = 640)
    {
        if (!workbench)
            workbench = std::make_unique<AgentWorkbench>(std::make_unique<AgentTaskStore>(index()),
                                                         AgentWorkbench::defaultAdapter, catalog,
                                                         AgentModelPreferences { defaults });
        view = std::make_unique<AgentWorkbenchView>(*workbench);
        view->resize(width, height);
        view->show();
        QApplication::processEvents();
        return *view;
    }

    // A task saved before this run of the application, opened in the view.
    AgentSession& openStored(AgentProviderKind provider, const QString& folder, AgentRunStatus status,
                             std::optional<AgentSessionTransport> transport, std::optional<QString> sessionID,
                             const QString& title = QStringLiteral("Stored task"))
    {
        AgentTask task;
        task.id = QUuid::createUuid();
        task.title = title;
        task.provider = provider;
        task.workspace = folder;
        task.updatedAt = QDateTime::currentDateTimeUtc();
        AgentTurn turn("Explain the code");
        turn.status = status;
        turn.assistantText = "It parses the input.";
        task.state.turns = { turn };
        task.state.sessionTransport = transport;
        task.state.sessionID = sessionID;
        workbench->store().save(task);
        workbench->open(task.id);
        return workbench->current();
    }

    // Runs a prompt in a new task of its own until its turn has started.
    void runInBackground(const QString& prompt)
    {
        std::shared_ptr<AgentSession> other = workbench->makeTask(workbench->current());
        other->run(prompt);
        background.push_back(other);
        ASSERT_TRUE(waitUntil([&] { return other->liveConnection() && other->liveConnection()->state() == AgentConnectionState::ready; }));
    }

    QTemporaryDir workspace;
    QTemporaryDir data;
    FakeAgent codex { QStringLiteral("codex") };
    FakeAgent claude { QStringLiteral("claude") };
    UserDefaults defaults;
    AgentModelCatalog catalog { defaults, AgentModelCatalog::discoveryConnections(MainScheduler::shared()) };
    std::unique_ptr<AgentWorkbench> workbench;
    std::unique_ptr<AgentWorkbenchView> view;
    std::vector<std::shared_ptr<AgentSession>> background;
};

} // namespace

TEST_F(AgentWorkbenchViewTest, StatusTellsTheTaskConnectionAndBackgroundRuns)
{
    AgentWorkbenchView& shown = make();
    AgentSession& draft = workbench->current();
    EXPECT_EQ(shown.statusText(draft), "");
    EXPECT_EQ(shown.titleLabel().text(), "Agent Workbench");
    EXPECT_TRUE(shown.providerButton().isEnabled());
    EXPECT_TRUE(shown.workspaceButton().isEnabled());
    EXPECT_EQ(shown.providerButton().text(), "Codex");

    runInBackground("First");
    runInBackground("Second");
    EXPECT_EQ(shown.statusText(draft), "Running in background: 2");

    draft.run("Fix the build");
    ASSERT_TRUE(waitUntil([&] {
        return draft.liveConnection() && draft.liveConnection()->state() == AgentConnectionState::ready
            && draft.state().sessionTransport;
    }));
    ASSERT_TRUE(draft.isRunning());
    EXPECT_EQ(shown.statusText(draft), "Running Codex… · Connected · Running in background: 2");
    QApplication::processEvents();
    EXPECT_EQ(shown.statusLabel().text(), shown.statusText(draft)) << "every change is rendered";
    EXPECT_EQ(shown.statusLabel().toolTip(), "Codex app-server");
    EXPECT_EQ(shown.titleLabel().text(), "Fix the build");
    EXPECT_FALSE(shown.providerButton().isEnabled());
    EXPECT_FALSE(shown.workspaceButton().isEnabled());
    EXPECT_FALSE(shown.permissionButton().isEnabled()) << "not while a turn runs";
    EXPECT_EQ(shown.workspaceButton().toolTip(),
              workspace.path() + "\nA task keeps the agent and folder it started with. Choose New Task to change them.");

    AgentSession& stored = openStored(AgentProviderKind::codex, workspace.path(), AgentRunStatus::completed,
                                      AgentSessionTransport::codexAppServer, "thread-1");
    for (const auto& other : background)
        other->closeConnection();
    ASSERT_TRUE(waitUntil([&] { return workbench->runningCount() == 1; }));
    draft.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return workbench->runningCount() == 0; }));
    EXPECT_EQ(shown.statusText(stored), "Completed · Disconnected");
    EXPECT_TRUE(shown.permissionButton().isEnabled()) << "an idle task with turns may change its mode";
    EXPECT_FALSE(shown.providerButton().isEnabled());
}

TEST_F(AgentWorkbenchViewTest, InstallationNoteSaysWhetherTheToolIsFoundAndTheTaskCanResume)
{
    AgentPreferences::setProvider(AgentProviderKind::claudeCode, defaults);
    AgentWorkbenchView& shown = make();
    using Run = AgentWorkbenchView::TextRun;
    EXPECT_EQ(shown.installationText(workbench->current()), (QList<Run> { { "claude ready", PanelTheme::systemGreen() } }));

    // Outside text: the path must reach the rich-text label as plain text.
    QTemporaryDir gone(QDir::tempPath() + "/a<b>&c-XXXXXX");
    ASSERT_TRUE(gone.isValid());
    const QString missing = gone.path();
    gone.remove();
    AgentSession& orphan = openStored(AgentProviderKind::claudeCode, missing, AgentRunStatus::completed,
                                      AgentSessionTransport::claudeStreamJSON, "0123456789abcdef");
    EXPECT_EQ(shown.installationText(orphan),
              (QList<Run> { { "claude ready", PanelTheme::systemGreen() },
                            { " · Workspace folder not found: " + missing, PanelTheme::systemOrange() } }));
    EXPECT_TRUE(shown.installationLabel().text().contains("a&lt;b&gt;&amp;c-"));
    EXPECT_FALSE(shown.sendButton().isEnabled());
    shown.composer().setPlainText("Carry on");
    EXPECT_FALSE(shown.sendButton().isEnabled()) << "no folder to run in";
    EXPECT_TRUE(shown.handleKey(key(returnKey)));
    EXPECT_EQ(shown.composer().toPlainText(), "Carry on");
    EXPECT_EQ(orphan.state().turns.size(), 1);

    AgentSession& resumable = openStored(AgentProviderKind::claudeCode, workspace.path(), AgentRunStatus::completed,
                                         AgentSessionTransport::claudeStreamJSON, "0123456789abcdef");
    EXPECT_EQ(shown.installationText(resumable).last(), (Run { " · Continues session 01234567", PanelTheme::secondaryLabel() }));
    AgentSession& fresh = openStored(AgentProviderKind::claudeCode, workspace.path(), AgentRunStatus::completed,
                                     std::nullopt, QString());
    EXPECT_EQ(shown.installationText(fresh).last(),
              (Run { " · No CLI session was recorded; the next prompt starts a new one.", PanelTheme::systemOrange() }));

    AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::claudeCode);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QDir::tempPath().toUtf8());
    EXPECT_EQ(shown.installationText(fresh),
              (QList<Run> { { "claude not found · Open Settings", PanelTheme::systemOrange() } }));
    qputenv("PATH", path);
}

TEST_F(AgentWorkbenchViewTest, ReturnSendsTheTrimmedPromptAndCommandPeriodStops)
{
    AgentWorkbenchView& shown = make();
    AgentSession& session = workbench->current();
    EXPECT_EQ(shown.composer().placeholder(), "Describe what you want the agent to do…");

    shown.composer().setPlainText("  \n");
    EXPECT_FALSE(shown.sendButton().isEnabled());
    EXPECT_TRUE(shown.handleKey(key(returnKey)));
    EXPECT_TRUE(session.state().turns.isEmpty());
    EXPECT_FALSE(shown.handleKey(key(returnKey, ModifierFlag::shift))) << "the composer inserts the line break";

    shown.composer().setPlainText("\n\n  Fix the build\n\n");
    EXPECT_TRUE(shown.sendButton().isEnabled());
    EXPECT_EQ(shown.sendButton().toolTip(), "Send");
    EXPECT_TRUE(shown.handleKey(key(returnKey, ModifierFlag::command)));
    ASSERT_EQ(session.state().turns.size(), 1);
    EXPECT_EQ(session.state().turns[0].prompt, "Fix the build");
    EXPECT_EQ(shown.composer().toPlainText(), "");
    ASSERT_TRUE(codex.waitForReceived(5));
    QApplication::processEvents();
    EXPECT_EQ(shown.sendButton().toolTip(), "Stop");
    EXPECT_TRUE(shown.sendButton().isEnabled());

    // While the turn runs, Return neither sends nor inserts a line break.
    shown.composer().setPlainText("Next step");
    EXPECT_TRUE(shown.handleKey(key(returnKey)));
    EXPECT_EQ(shown.composer().toPlainText(), "Next step");
    EXPECT_EQ(session.state().turns.size(), 1);

    EXPECT_FALSE(shown.handleKey(key(periodKey, ModifierFlag::command | ModifierFlag::shift)));
    EXPECT_TRUE(session.isRunning());
    EXPECT_TRUE(shown.handleKey(key(periodKey, ModifierFlag::control)));
    ASSERT_TRUE(waitUntil([&] { return !session.isRunning(); }));
    EXPECT_EQ(session.state().turns[0].status, AgentRunStatus::canceled);
    EXPECT_TRUE(shown.handleKey(key(periodKey, ModifierFlag::command))) << "handled even with nothing to stop";
}

TEST_F(AgentWorkbenchViewTest, ComposerKeepsItsMarkedTextAndDictation)
{
    AgentWorkbenchView& shown = make();
    shown.activateWindow();
    shown.focusComposer();
    QApplication::processEvents();
    QInputMethodEvent composing("zhong", {});
    QApplication::sendEvent(&shown.composer(), &composing);
    ASSERT_TRUE(shown.composer().hasMarkedText());
    EXPECT_FALSE(shown.handleKey(key(returnKey))) << "Return commits the composition";
    QInputMethodEvent committed;
    committed.setCommitString("中");
    QApplication::sendEvent(&shown.composer(), &committed);
    EXPECT_FALSE(shown.composer().hasMarkedText());

    EXPECT_FALSE(shown.insertVoiceText("  \n "));
    EXPECT_TRUE(shown.insertVoiceText("run the tests "));
    EXPECT_EQ(shown.composer().toPlainText(), "中run the tests ");
    EXPECT_TRUE(workbench->current().state().turns.isEmpty()) << "dictation is never sent";
    QTextCursor cursor = shown.composer().textCursor();
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    shown.composer().setTextCursor(cursor);
    EXPECT_TRUE(shown.insertVoiceText("Please "));
    EXPECT_EQ(shown.composer().toPlainText(), "Please run the tests ") << "the selection is replaced";
}

TEST_F(AgentWorkbenchViewTest, ComposerGrowsWithinItsBoundsAndIsEmptiedForAnotherTask)
{
    AgentWorkbenchView& shown = make();
    EXPECT_EQ(shown.composerHeight(), 42);
    QStringList heights;
    double last = 0;
    for (int lines = 1; lines <= 20; ++lines) {
        shown.composer().setPlainText(QString("line\n").repeated(lines).chopped(1));
        const double height = shown.composerHeight();
        EXPECT_GE(height, 42);
        EXPECT_LE(height, 140);
        EXPECT_GE(height, last) << lines << " lines";
        last = height;
    }
    EXPECT_EQ(last, 140);
    shown.composer().clear();
    EXPECT_EQ(shown.composerHeight(), 42);

    shown.composer().setPlainText("draft");
    shown.render(workbench->current());
    EXPECT_EQ(shown.composer().toPlainText(), "draft") << "the same task again keeps the draft";
    openStored(AgentProviderKind::codex, workspace.path(), AgentRunStatus::interrupted, std::nullopt, std::nullopt);
    EXPECT_EQ(shown.composer().toPlainText(), "");
    EXPECT_EQ(shown.composer().placeholder(), "The agent was interrupted. Describe what to do next to continue.");
    EXPECT_EQ(shown.titleLabel().toolTip(), "Stored task\nDouble-click to rename");
}

TEST_F(AgentWorkbenchViewTest, ComposerCardWidthFollowsTheColumn)
{
    // Narrow windows keep the card off the window's edge as the answers above it are.
    const QList<std::pair<int, double>> cases { { 1507, 1000 }, { 1107, 828 }, { 2400, 1000 }, { 1307, 920 },
        { 800, 521 } };
    for (const auto& [width, card] : cases) {
        AgentWorkbenchView& shown = make(width, 600);
        EXPECT_EQ(shown.composerWidth(), card) << width;
        EXPECT_EQ(shown.composerCard().width(), int(card)) << width;
    }
}

TEST_F(AgentWorkbenchViewTest, Screenshots)
{
    make();
    openStored(AgentProviderKind::codex, workspace.path(), AgentRunStatus::completed,
               AgentSessionTransport::codexAppServer, "019a-thread-ab");
    for (const char* language : { "en", "zh-Hans" }) {
        for (const bool dark : { false, true }) {
            UserDefaults::standard().setString(AppLanguage::storageKey, language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            AgentWorkbenchView shown(*workbench);
            shown.resize(1000, 640);
            shown.show();
            shown.composer().setPlainText("Add a test for the parser");
            QApplication::processEvents();
            Screenshots::save(shown, QStringLiteral("agent-workbench-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
    view.reset();
}

// The title takes the header's width up to its buttons and is cut only where that width ends, in
// either language and whatever the window's width.
TEST_F(AgentWorkbenchViewTest, LongTitlesUseTheHeadersWidth)
{
    struct Case {
        const char* language;
        QString title;
    };
    const QList<Case> cases {
        { "en",
            QStringLiteral("Move the settings window's panes to lazy loading and keep each pane's scroll position "
                           "between openings, then add tests for every pane that has a list") },
        { "zh-Hans",
            QStringLiteral("把设置窗口的各个面板改为按需加载，并在每次打开之间保留每个面板的滚动位置，"
                           "然后为每个带有列表的面板添加测试，最后检查深色外观下的对比度") },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.language);
        UserDefaults::standard().setString(AppLanguage::storageKey, test.language);
        for (const bool dark : { false, true }) {
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            AgentWorkbenchView& shown = make(1120, 640);
            openStored(AgentProviderKind::codex, workspace.path(), AgentRunStatus::completed,
                AgentSessionTransport::codexAppServer, "thread-1", test.title);
            QApplication::processEvents();
            const QLabel& title = shown.titleLabel();
            const QString text = title.text();
            const QFontMetrics metrics(title.font());
            const QRect buttons = shown.connectionButton().geometry();
            EXPECT_GT(text.size(), 27) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
            EXPECT_TRUE(test.title.startsWith(text.chopped(1)));
            // Cut at the edge: the text fits, and one more character would not.
            EXPECT_LE(metrics.horizontalAdvance(text), title.contentsRect().width());
            EXPECT_GT(
                metrics.horizontalAdvance(test.title.left(text.size()) + QChar(0x2026)), title.contentsRect().width());
            EXPECT_GE(buttons.left() - title.geometry().right(), 1);
            EXPECT_LE(buttons.left() - title.geometry().right(), 10) << "the title reaches the buttons";
            if (!dark) {
                const int shorter = text.size();
                shown.resize(1400, 640);
                QApplication::processEvents();
                EXPECT_GT(title.text().size(), shorter) << "a wider window shows more of the title";
                shown.resize(1120, 640);
                QApplication::processEvents();
                EXPECT_EQ(title.text(), text);
            }
            Screenshots::save(
                shown, QStringLiteral("agent-workbench-long-title-%1-%2").arg(test.language, dark ? "dark" : "light"));
        }
        openStored(AgentProviderKind::codex, workspace.path(), AgentRunStatus::completed, std::nullopt, std::nullopt,
            QStringLiteral("Fix the build"));
        QApplication::processEvents();
        EXPECT_EQ(view->titleLabel().text(), "Fix the build") << "a title that fits is not cut";
    }
}

// The agent's question sits above the composer; its buttons keep off the window's edge by as much
// as the column keeps off the task list.
TEST_F(AgentWorkbenchViewTest, TheQuestionsButtonsKeepOffTheWindowsEdge)
{
    const AgentInteraction question { QUuid::createUuid(), "Bash", "rm -rf build",
        { { "allow", "Allow" }, { "deny", "Deny" } }, true };
    for (const char* language : { "en", "zh-Hans" }) {
        for (const bool dark : { false, true }) {
            SCOPED_TRACE(std::string(language) + (dark ? " dark" : " light"));
            UserDefaults::standard().setString(AppLanguage::storageKey, language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            AgentWorkbenchView& shown = make(1000, 640);
            shown.interaction().update(question);
            QApplication::processEvents();
            ASSERT_TRUE(shown.interaction().isVisible());
            const int columnGap
                = shown.interaction().mapTo(&shown, QPoint()).x() - shown.taskList().geometry().right() - 1;
            EXPECT_EQ(columnGap, 14);
            for (const QPushButton* button :
                { &shown.interaction().replyButton(), &shown.interaction().dismissButton() }) {
                const int right = button->mapTo(&shown, QPoint(button->width(), 0)).x();
                EXPECT_GE(shown.width() - right, columnGap) << button->text().toStdString();
            }
            Screenshots::save(
                shown, QStringLiteral("agent-workbench-question-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}

// At the window's least width the footer's choices are narrower than their titles: a title gives
// way at its end, so what it starts with (the default, the model's family) stays, and the answer and
// the composer keep as far off the window's edge as off the task list.
TEST_F(AgentWorkbenchViewTest, AtTheLeastWidthTitlesKeepTheirStartAndCardsKeepOffTheEdge)
{
    make();
    AgentTask task;
    task.id = QUuid::createUuid();
    task.title = QStringLiteral("Explain the parser");
    task.provider = AgentProviderKind::claudeCode;
    task.workspace = workspace.path();
    task.updatedAt = QDateTime::currentDateTimeUtc();
    AgentTurn turn("Explain the code");
    turn.status = AgentRunStatus::completed;
    turn.assistantText = QStringLiteral("It parses the input, one token at a time, and reports the first error.");
    task.state.turns = { turn };
    task.state.defaultModelID = QStringLiteral("claude-sonnet-4-5-20250929");
    task.state.reasoningEffort = QStringLiteral("high");
    workbench->store().save(task);
    workbench->open(task.id);
    for (const char* language : { "en", "zh-Hans" }) {
        for (const bool dark : { false, true }) {
            SCOPED_TRACE(std::string(language) + (dark ? " dark" : " light"));
            UserDefaults::standard().setString(AppLanguage::storageKey, language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            AgentWorkbenchView& shown = make(720, 640);
            QApplication::processEvents();

            auto* model = qobject_cast<ElidedButton*>(&shown.modelButton());
            ASSERT_NE(model, nullptr);
            const QString whole = model->accessibleName();
            const QString drawn = model->displayedText();
            EXPECT_TRUE(whole.startsWith(QString(language) == "en" ? "Default · claude-son" : "默认"))
                << whole.toStdString();
            EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << drawn.toStdString();
            EXPECT_TRUE(whole.startsWith(drawn.chopped(1))) << drawn.toStdString();
            EXPECT_GE(drawn.size(), 8) << drawn.toStdString();
            EXPECT_LE(model->fontMetrics().horizontalAdvance(drawn), model->width() - 15);
            for (const QPushButton* choice :
                { &shown.providerButton(), &shown.permissionButton(), &shown.workspaceButton() }) {
                const auto* button = qobject_cast<const ElidedButton*>(choice);
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->displayedText() == button->accessibleName()
                    || button->displayedText().contains(QChar(0x2026)))
                    << button->accessibleName().toStdString();
            }

            const int columnGap
                = shown.transcript().mapTo(&shown, QPoint()).x() - shown.taskList().geometry().right() - 1;
            EXPECT_EQ(columnGap, 14);
            ASSERT_EQ(shown.transcript().rowViews().size(), 1u);
            const SurfaceView& answer = shown.transcript().rowViews().front().second->card();
            const SurfaceView& composer = shown.composerCard();
            for (const QWidget* card :
                { static_cast<const QWidget*>(&answer), static_cast<const QWidget*>(&composer) }) {
                const QPoint left = card->mapTo(&shown, QPoint());
                EXPECT_EQ(left.x() - shown.taskList().geometry().right() - 1, columnGap);
                EXPECT_EQ(shown.width() - (left.x() + card->width()), columnGap);
            }
            Screenshots::save(
                shown, QStringLiteral("agent-workbench-least-width-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}

TEST_F(AgentWorkbenchViewTest, InBothLanguagesEveryControlIsNamedByWhatItShows)
{
    make();
    openStored(AgentProviderKind::codex, workspace.path(), AgentRunStatus::completed,
        AgentSessionTransport::codexAppServer, "019a-thread-ab");
    for (const char* language : { "en", "zh-Hans" }) {
        UserDefaults::standard().setString(AppLanguage::storageKey, language);
        AgentWorkbenchView shown(*workbench);
        shown.resize(1000, 640);
        shown.show();
        QApplication::processEvents();
        // The choices are named by what they show, in full, as pop-ups are.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&shown.modelButton())->text(QAccessible::Name),
            shown.modelButton().accessibleName());
        EXPECT_GT(AccessibleNames::controls(shown).size(), 6);
        EXPECT_THAT(AccessibleNames::faults(shown, QString(language) == "zh-Hans"), ::testing::IsEmpty()) << language;
    }
    view.reset();
}

TEST_F(AgentWorkbenchViewTest, QuestionsAreAnsweredAndExtraInstructionsReachARunningPiTurn)
{
    FakeAgent pi { QStringLiteral("pi") };
    pi.setScript(QStringLiteral(R"(
expect {"type":"get_state","id":"$s"}
send {"type":"response","id":"$s","success":true,"data":{"sessionId":"P1","model":{"provider":"openai","id":"gpt-5"},"isStreaming":false,"isCompacting":false,"pendingMessageCount":0}}
expect {"type":"prompt","id":"$p","message":"Fix the build"}
send {"type":"response","id":"$p","success":true}
send {"type":"extension_ui_request","id":"e1","method":"confirm","title":"Run?","message":"rm x"}
expect {"type":"extension_ui_response","id":"e1"}
expect {"type":"steer","id":"$x","message":"also run the tests"}
sleep 300
send {"type":"response","id":"$x","success":true}
expect {"type":"follow_up","id":"$y","message":"then lint"}
send {"type":"response","id":"$y","success":true}
)"));
    AgentPreferences::setExecutable(pi.path(), AgentProviderKind::pi);
    AgentPreferences::setProvider(AgentProviderKind::pi, defaults);
    AgentWorkbenchView& shown = make();
    AgentSession& session = workbench->current();
    shown.composer().setPlainText("Fix the build");
    ASSERT_TRUE(shown.handleKey(key(returnKey)));

    ASSERT_TRUE(waitUntil([&] { return shown.interaction().isVisible(); }));
    EXPECT_EQ(shown.statusLabel().text(), "Waiting for input · Connected");
    EXPECT_EQ(shown.interaction().choiceMenu().currentText(), "Deny");
    EXPECT_FALSE(shown.additionalButton().isVisible()) << "not while a question waits";
    shown.interaction().answer();
    ASSERT_TRUE(pi.waitForReceived(3));
    EXPECT_EQ(pi.received()[2].value("type").toString(), "extension_ui_response");
    ASSERT_TRUE(waitUntil([&] { return !shown.interaction().isVisible() && shown.additionalButton().isVisible(); }));

    shown.composer().setPlainText("  also run the tests\n");
    EXPECT_TRUE(shown.additionalButton().isEnabled());
    shown.sendAdditional(AgentAdditionalInput::steer);
    // Typed while the steer is on its way: kept after it is accepted.
    shown.composer().setPlainText("also run the tests now");
    ASSERT_TRUE(waitUntil([&] { return session.state().turns[0].additionalPrompts.size() == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(shown.composer().toPlainText(), "also run the tests now");

    shown.composer().setPlainText("then lint");
    shown.sendAdditional(AgentAdditionalInput::followUp);
    ASSERT_TRUE(waitUntil([&] { return shown.composer().toPlainText().isEmpty(); }));
    EXPECT_EQ(session.state().turns[0].additionalPrompts,
              (QStringList { "\u21B3 Steer after current tools\nalso run the tests", "\u21B3 Follow up after current task\nthen lint" }));
    EXPECT_FALSE(shown.additionalButton().isEnabled()) << "nothing left to send";
}

TEST_F(AgentWorkbenchViewTest, TitleDoubleClickRenamesATaskWithTurnsAndNewTaskStartsAFreshOne)
{
    AgentWorkbenchView& shown = make();
    const QUuid draft = workbench->current().id();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shown.titleLabel(), &click);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a task without turns has nothing to rename";

    AgentSession& stored = openStored(AgentProviderKind::codex, workspace.path(), AgentRunStatus::completed, std::nullopt, std::nullopt);
    const QUuid storedID = stored.id();
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>()->setText(" Explained ");
        dialog->accept();
    });
    QApplication::sendEvent(&shown.titleLabel(), &click);
    EXPECT_EQ(stored.title(), "Explained");
    EXPECT_EQ(shown.titleLabel().text(), "Explained");

    shown.composer().setPlainText("draft for the stored task");
    shown.taskList().onNew();
    EXPECT_NE(workbench->current().id(), storedID);
    EXPECT_NE(workbench->current().id(), draft);
    EXPECT_TRUE(workbench->current().state().turns.isEmpty());
    EXPECT_EQ(shown.composer().toPlainText(), "");
    EXPECT_EQ(shown.titleLabel().text(), "Agent Workbench");
}

TEST_F(AgentWorkbenchViewTest, AnAppearanceChangeRecoloursTheInstallationNote)
{
    ScopedPalette light(Screenshots::light());
    AgentWorkbenchView& shown = make();
    const auto green = [&] { return PanelTheme::systemGreen().resolved(shown.installationLabel().palette()).name(QColor::HexArgb); };
    const QString lightGreen = green();
    ASSERT_TRUE(shown.installationLabel().text().contains(lightGreen));
    {
        ScopedPalette dark(Screenshots::dark());
        QApplication::processEvents();
        ASSERT_NE(green(), lightGreen);
        EXPECT_TRUE(shown.installationLabel().text().contains(green())) << shown.installationLabel().text().toStdString();
    }
}

TEST_F(AgentWorkbenchViewTest, WhileATurnIsBeingInterruptedItCannotBeStoppedAgain)
{
    // The tool takes the interrupt but never ends the turn.
    QString script = runningCodexTurn;
    script.truncate(script.indexOf("send {\"id\":\"$e\""));
    codex.setScript(script);
    AgentWorkbenchView& shown = make();
    AgentSession& session = workbench->current();
    EXPECT_EQ(shown.workspaceButton().text(), QFileInfo(workspace.path()).fileName());
    shown.composer().setPlainText("Fix the build");
    ASSERT_TRUE(shown.handleKey(key(returnKey)));
    ASSERT_TRUE(codex.waitForReceived(5));
    ASSERT_TRUE(waitUntil([&] { return session.liveConnection() && session.liveConnection()->state() == AgentConnectionState::ready; }));
    shown.sendOrStop();
    ASSERT_TRUE(codex.waitForReceived(6));
    QApplication::processEvents();
    ASSERT_TRUE(session.liveConnection()->isInterrupting());
    EXPECT_EQ(shown.statusLabel().text(), "Interrupting… · Connected");
    EXPECT_EQ(shown.sendButton().toolTip(), "Stop");
    EXPECT_FALSE(shown.sendButton().isEnabled());
}
