#include "Features/Agents/AgentPreferences.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Settings/Panes/AgentSettingsPane.h"
#include "Platform/UserDefaults.h"
#include "Support/FakeAgent.h"
#include "Support/Screenshots.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Answers the open dialog in the user's place, one queued answer per run; absent is Cancel.
class AnsweringOpenPanel final : public OpenPanel {
public:
    std::optional<QString> run(Kind kind, QWidget*) override
    {
        asked.append(kind);
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }

    QList<std::optional<QString>> answers;
    QList<Kind> asked;
};

class AgentSettingsPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        clearAgentSettings();
        UserDefaults::standard().setString(AppLanguage::storageKey, "en");
        // No tool is found on the search path or in the usual folders of this home.
        savedPath = qgetenv("PATH");
        savedHome = qgetenv("HOME");
        qputenv("PATH", path("bin").toUtf8());
        qputenv("HOME", path("home").toUtf8());
    }
    void TearDown() override
    {
        pane.reset();
        qputenv("PATH", savedPath);
        qputenv("HOME", savedHome);
        clearAgentSettings();
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    static void clearAgentSettings()
    {
        for (const QString& key : UserDefaults::standard().keys("agents."))
            UserDefaults::standard().remove(key);
    }

    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    QString makeProgram(const QString& name) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QFile::setPermissions(file.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file.fileName();
    }

    void open()
    {
        auto answering = std::make_unique<AnsweringOpenPanel>();
        openPanel = answering.get();
        pane = std::make_unique<AgentSettingsPane>(std::move(answering));
        pane->onConfigurationChanged = [this] { ++changes; };
        pane->resize(820, 760);
        pane->show();
        QCoreApplication::processEvents();
    }

    template <typename T>
    T& child(const char* name) const
    {
        T* found = pane->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // Chooses an item with the keyboard, as a user does.
    static void choose(QComboBox& box, int index)
    {
        box.setFocus();
        while (box.currentIndex() < index)
            QTest::keyClick(&box, Qt::Key_Down);
        while (box.currentIndex() > index)
            QTest::keyClick(&box, Qt::Key_Up);
    }

    static QStringList items(const QComboBox& box)
    {
        QStringList titles;
        for (int i = 0; i < box.count(); ++i)
            titles << box.itemText(i);
        return titles;
    }

    static QColor textColor(const QLabel& label) { return label.palette().color(label.foregroundRole()); }
    QColor green() const { return PanelTheme::systemGreen().resolved(pane->palette()); }
    QColor orange() const { return PanelTheme::systemOrange().resolved(pane->palette()); }

    QTemporaryDir folder;
    QByteArray savedPath;
    QByteArray savedHome;
    std::unique_ptr<AgentSettingsPane> pane;
    AnsweringOpenPanel* openPanel = nullptr;
    int changes = 0;
};

} // namespace

TEST_F(AgentSettingsPaneTest, ShowsTheStoredDefaultsAndStoresEachChoice)
{
    UserDefaults::standard().setString(AgentPreferences::providerKey, "codex");
    UserDefaults::standard().setString(AgentPreferences::permissionKey, "askEachTime");
    UserDefaults::standard().setString(AgentPreferences::workspaceKey, path("project"));
    open();

    auto& provider = child<QComboBox>("provider");
    auto& permission = child<QComboBox>("permission");
    EXPECT_EQ(items(provider), QStringList({ "Claude Code", "Codex", "Antigravity", "Pi Agent" }));
    EXPECT_EQ(items(permission), QStringList({ "Read Only", "Workspace Write" }));
    EXPECT_EQ(provider.currentText(), "Codex");
    EXPECT_EQ(permission.currentText(), "Read Only");
    EXPECT_EQ(child<QLineEdit>("workspace").text(), path("project"));
    EXPECT_TRUE(child<QLineEdit>("workspace").isReadOnly());

    // The permission stores the mode and leaves the installation lines as they are.
    child<QLabel>("pathStatus").setText("untouched");
    choose(permission, 1);
    EXPECT_EQ(UserDefaults::standard().string(AgentPreferences::permissionKey), "workspaceWrite");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(child<QLabel>("pathStatus").text(), "untouched");
    choose(permission, 0);
    EXPECT_EQ(UserDefaults::standard().string(AgentPreferences::permissionKey), "readOnly");
    EXPECT_EQ(changes, 2);

    choose(provider, 2);
    EXPECT_EQ(UserDefaults::standard().string(AgentPreferences::providerKey), "antigravity");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(child<QLabel>("pathStatus").text(), "agy was not found. Choose its executable path.");

    // A cancelled dialog changes nothing; a chosen folder is stored and shown.
    child<QPushButton>("chooseWorkspace").click();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(AgentPreferences::workspace(), path("project"));
    openPanel->answers = { path("other") };
    child<QPushButton>("chooseWorkspace").click();
    EXPECT_EQ(AgentPreferences::workspace(), path("other"));
    EXPECT_EQ(child<QLineEdit>("workspace").text(), path("other"));
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(openPanel->asked, QList<OpenPanel::Kind>({ OpenPanel::Kind::folder, OpenPanel::Kind::folder }));
}

TEST_F(AgentSettingsPaneTest, TheInstallationLinesFollowTheToolAndItsSavedPath)
{
    const QString codex = makeProgram("codex-1.2");
    AgentPreferences::setExecutable(codex, AgentProviderKind::codex);
    open();
    auto& pathStatus = child<QLabel>("pathStatus");
    auto& status = child<QLabel>("status");
    auto& executable = child<QLineEdit>("executable");

    EXPECT_EQ(pathStatus.text(), "claude was not found. Choose its executable path.");
    EXPECT_EQ(textColor(pathStatus), orange());
    EXPECT_EQ(status.text(), "Claude Code needs a local CLI installation.");
    EXPECT_EQ(executable.text(), "");

    struct Case {
        int index;
        QString pathLine;
        bool ready;
        QString statusLine;
    };
    const Case cases[] = {
        { 1, "Ready: " + codex, true, "Codex is ready to run." },
        { 2, "agy was not found. Choose its executable path.", false, "Antigravity needs a local CLI installation." },
        { 3, "pi was not found. Choose its executable path.", false, "Pi Agent needs a local CLI installation." },
        { 1, "Ready: " + codex, true, "Codex is ready to run." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        choose(child<QComboBox>("provider"), c.index);
        EXPECT_EQ(pathStatus.text(), c.pathLine);
        EXPECT_EQ(textColor(pathStatus), c.ready ? green() : orange());
        EXPECT_EQ(status.text(), c.statusLine);
        EXPECT_EQ(executable.text(), c.ready ? codex : "");
    }

    // A chosen file only fills the field; Save Path stores it, trimmed.
    const QString pi = makeProgram("pi");
    choose(child<QComboBox>("provider"), 3);
    const int before = changes;
    openPanel->answers = { pi };
    child<QPushButton>("chooseExecutable").click();
    EXPECT_EQ(openPanel->asked.last(), OpenPanel::Kind::file);
    EXPECT_EQ(executable.text(), pi);
    EXPECT_FALSE(AgentPreferences::executable(AgentProviderKind::pi));
    EXPECT_EQ(changes, before);
    executable.setText("  " + pi + "\n");
    child<QPushButton>("savePath").click();
    EXPECT_EQ(AgentPreferences::executable(AgentProviderKind::pi), pi);
    EXPECT_EQ(pathStatus.text(), "Ready: " + pi);
    EXPECT_EQ(status.text(), "Pi Agent is ready to run.");
    EXPECT_EQ(changes, before + 1);

    // A blank path removes the saved one.
    executable.setText(" \t ");
    child<QPushButton>("savePath").click();
    EXPECT_FALSE(UserDefaults::standard().contains("agents.executable.pi"));
    EXPECT_EQ(pathStatus.text(), "pi was not found. Choose its executable path.");
    EXPECT_EQ(executable.text(), "");
    EXPECT_EQ(changes, before + 2);
}

TEST_F(AgentSettingsPaneTest, TheCLICheckShowsItsProgressThenTheReportOfTheToolStillSelected)
{
    FakeAgent claude("claude");
    claude.setScript("raw \\n\\nclaude 9.1\\nx", 1);
    claude.setScript("raw Logged in\\n", 2);
    claude.setScript("stderr unknown option\nexit 1", 3);
    claude.setScript("raw claude 9.2\\n");
    AgentPreferences::setExecutable(claude.path(), AgentProviderKind::claudeCode);
    open();
    auto& report = child<QLabel>("diagnosticStatus");
    auto& button = child<QPushButton>("checkStatus");
    const QColor secondary = report.palette().color(QPalette::PlaceholderText);

    button.click();
    EXPECT_EQ(report.text(), "Checking CLI status…");
    EXPECT_EQ(textColor(report), secondary);
    EXPECT_FALSE(button.isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.isEnabled(); }, 30000));
    EXPECT_EQ(report.text(), "claude 9.1 · Logged in");
    EXPECT_EQ(textColor(report), secondary);

    button.click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.isEnabled(); }, 30000));
    EXPECT_EQ(report.text(), "Version check failed: unknown option");
    EXPECT_EQ(textColor(report), orange());

    // Another tool chosen while the check runs: its lines at once, and no report of the old tool.
    button.click();
    choose(child<QComboBox>("provider"), 1);
    EXPECT_EQ(report.text(), "");
    EXPECT_FALSE(button.isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.isEnabled(); }, 30000));
    EXPECT_EQ(claude.runCount(), 5);
    EXPECT_EQ(report.text(), "");
}

TEST_F(AgentSettingsPaneTest, TextsAreTranslatedButToolTitlesAreNot)
{
    UserDefaults::standard().setString(AppLanguage::storageKey, "zh-Hans");
    open();
    EXPECT_EQ(items(child<QComboBox>("provider")), QStringList({ "Claude Code", "Codex", "Antigravity", "Pi Agent" }));
    EXPECT_EQ(items(child<QComboBox>("permission")), QStringList({ "只读", "可写入工作区" }));
    EXPECT_EQ(child<QLabel>("pathStatus").text(), "未找到 claude。请选择其可执行文件路径。");
    EXPECT_EQ(child<QLabel>("status").text(), "Claude Code 需要在本地安装 CLI。");
    EXPECT_EQ(child<QPushButton>("checkStatus").text(), "检查 CLI 状态");
    EXPECT_EQ(child<QLabel>("pageTitle").text(), "智能体");
    EXPECT_EQ(child<QLineEdit>("executable").placeholderText(), "自动检测");
}

TEST_F(AgentSettingsPaneTest, Screenshots)
{
    AgentPreferences::setExecutable(makeProgram("claude"), AgentProviderKind::claudeCode);
    UserDefaults::standard().setString(AgentPreferences::workspaceKey, "/home/user/projects/tolvane");
    for (const char* language : { "en", "zh-Hans" }) {
        UserDefaults::standard().setString(AppLanguage::storageKey, language);
        for (const bool dark : { false, true }) {
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            open();
            Screenshots::save(*pane, QString("agent-settings-pane-%1-%2").arg(language, dark ? "dark" : "light"));
            choose(child<QComboBox>("provider"), 2);
            Screenshots::save(*pane, QString("agent-settings-pane-missing-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}

// A tool that prints 20,000 bytes without a space: the report takes a few lines of the page instead
// of widening it past its window, so both "Choose…" buttons stay in sight.
TEST_F(AgentSettingsPaneTest, ASpacelessReportStaysWithinThePage)
{
    FakeAgent claude("claude");
    claude.setScript("raw \\x1B[31m" + QString(20000, 'a'));
    AgentPreferences::setExecutable(claude.path(), AgentProviderKind::claudeCode);
    for (const char* language : { "en", "zh-Hans" }) {
        UserDefaults::standard().setString(AppLanguage::storageKey, language);
        for (const bool dark : { false, true }) {
            SCOPED_TRACE(QString("%1 %2").arg(language, dark ? "dark" : "light").toStdString());
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            open();
            auto& button = child<QPushButton>("checkStatus");
            button.click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return button.isEnabled(); }, 30000));
            QCoreApplication::processEvents();
            auto& report = child<QLabel>("diagnosticStatus");
            EXPECT_EQ(report.text(), QString(149, 'a') + "… · " + QString(146, 'a') + "…");

            // What the page asks for, and what it takes once laid out again, as a resize of the window does.
            auto* page = pane->findChild<QScrollArea*>();
            ASSERT_NE(page, nullptr);
            EXPECT_LE(page->widget()->minimumSizeHint().width(), page->viewport()->width());
            pane->resize(pane->width() + 1, pane->height());
            QCoreApplication::processEvents();
            EXPECT_LE(page->widget()->width(), page->viewport()->width());
            // Every line of the report is shown.
            EXPECT_GE(report.height(), report.heightForWidth(report.width()));
            EXPECT_GT(report.height(), 2 * report.fontMetrics().height());
            for (const char* name : { "chooseWorkspace", "chooseExecutable" }) {
                SCOPED_TRACE(name);
                auto& choose = child<QPushButton>(name);
                const QRect shown(choose.mapTo(pane.get(), QPoint(0, 0)), choose.size());
                EXPECT_TRUE(pane->rect().contains(shown)) << shown.x() << "+" << shown.width();
            }
            const QRect reportArea(report.mapTo(pane.get(), QPoint(0, 0)), report.size());
            EXPECT_LE(reportArea.right(), pane->width());
            Screenshots::save(*pane, QString("agent-settings-pane-long-report-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}
