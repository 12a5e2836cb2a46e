#include "App/AppDelegate.h"

#include "Fakes/FakeCuePlayer.h"
#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeEventTap.h"
#include "Fakes/FakeKeychain.h"
#include "Fakes/FakeOverlay.h"
#include "Fakes/FakePermissionSources.h"
#include "Fakes/FakeSpeechRecognizer.h"
#include "Fakes/FakeTextInjector.h"
#include "Fakes/FakeTextRefiner.h"
#include "Fakes/FakeWorkspaceNotificationCenter.h"
#include "Fakes/ManualScheduler.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Features/Settings/Panes/AppearanceSettingsPane.h"
#include "Features/Settings/SettingsWindow.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/OverlayPanel.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QAction>
#include <QLabel>
#include <QStackedWidget>
#include <QApplication>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using Hold = KeyMonitor::Hold;
using State = InputSessionCoordinator::State;

// The delegate on this desktop's parts, except for doubles of everything a dictation reaches and
// of the permissions, which are all granted.
struct MenuShell {
    MenuShell()
    {
        Keychain::installShared(&keychain);
        PermissionSources::installShared(&permissions);
        // The process keeps one settings store, so each test starts by forgetting what an earlier
        // one chose.
        for (const QString& key : { AppLanguage::storageKey, OverlayAppearance::styleKey, OverlayAppearance::accentKey,
                 LLMRefiner::promptPresetKey, LLMRefiner::polishPromptPresetKey })
            UserDefaults::standard().remove(key);

        AppDelegate::Environment environment = AppDelegate::Environment::system();
        environment.scheduler = &scheduler;
        environment.eventTap = std::make_unique<FakeEventTap>();
        environment.refiner = &refiner;
        environment.makeSpeech = [this] {
            auto made = std::make_unique<FakeSpeechRecognizer>();
            speech = made.get();
            return made;
        };
        environment.makeInjector = [this] {
            auto made = std::make_unique<FakeTextInjector>();
            injector = made.get();
            return made;
        };
        environment.makeSounds = [] { return std::make_unique<FakeCuePlayer>(); };
        environment.makeOverlay = [] { return std::make_unique<FakeOverlay>(); };
        environment.captureTarget = [] { return std::optional<TextInjector::Target>(); };
        environment.cleanTemporaryFiles = [] {};
        environment.chooseVoiceCommand
            = [](const QString&, const QList<VoiceCommand::Action>&) { return std::optional<qsizetype>(); };
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        delegate->applicationDidFinishLaunching();
    }

    ~MenuShell()
    {
        delegate.reset();
        PermissionSources::installShared(nullptr);
        Keychain::installShared(nullptr);
    }

    QMenu& statusMenu() const { return *delegate->statusItem()->contextMenu(); }

    // The submenu of the status menu's item at index.
    QMenu& submenu(int index) const { return *statusMenu().actions().at(index)->menu(); }

    // Records until the key is released, then recognises text and fails to paste it.
    void dictateWithoutTarget(const QString& text)
    {
        delegate->triggerDown(Hold::dictation);
        ASSERT_EQ(delegate->session().state(), State::recording);
        delegate->triggerUp(Hold::dictation);
        speech->final(text);
        scheduler.runPending();
        ASSERT_TRUE(injector->complete(false));
    }

    FakeDesktop desktop;
    FakeKeychain keychain;
    FakePermissionSources permissions;
    FakeWorkspaceNotificationCenter center;
    ManualScheduler scheduler;
    FakeTextRefiner refiner;
    FakeSpeechRecognizer* speech = nullptr;
    FakeTextInjector* injector = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};

// One line per item: its title, then what sets it apart: a submenu, a check mark, disabled, a key.
QStringList describe(const QMenu& menu)
{
    QStringList rows;
    for (const QAction* item : menu.actions()) {
        if (item->isSeparator()) {
            rows << "---";
            continue;
        }
        QString row = item->text();
        if (item->menu())
            row += " >";
        if (item->isChecked())
            row += " | checked";
        if (!item->isEnabled())
            row += " | disabled";
        if (!item->shortcut().isEmpty())
            row += " | " + item->shortcut().toString(QKeySequence::PortableText);
        rows << row;
    }
    return rows;
}

QStringList titles(const QMenu& menu)
{
    QStringList out;
    for (const QAction* item : menu.actions())
        out << (item->isSeparator() ? QStringLiteral("---") : item->text());
    return out;
}

QStringList checkedValues(const QMenu& menu)
{
    QStringList out;
    for (const QAction* item : menu.actions())
        if (item->isChecked())
            out << item->data().toString();
    return out;
}

// Opens a submenu as far as its delegate sees it.
void open(QMenu& menu)
{
    Q_EMIT menu.aboutToShow();
}

QAction* itemWithValue(const QMenu& menu, const QString& value)
{
    for (QAction* item : menu.actions())
        if (item->data().toString() == value)
            return item;
    return nullptr;
}

OverlayPanel* visiblePreview()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<OverlayPanel*>(widget); panel && panel->isVisible())
            return panel;
    return nullptr;
}

} // namespace

TEST(AppDelegateMenus, BothMenusListTheirItemsInOrderInEnglishAndInSimplifiedChinese)
{
    struct Language {
        AppLanguage language;
        QStringList status, correction, polish, application, edit;
    };
    const Language languages[] = {
        { AppLanguage::english,
            { "Hold Ctrl to Record | disabled", "---", "Enabled | checked", "Correction Prompt >", "Polish Prompt >",
                "Overlay Style >", "---", "Chat Panel…", "Agent Workbench…", "Selection Assistant…",
                "History… | Ctrl+H", "---", "Cancel Current Input | disabled", "Copy Recent Result | disabled",
                "Clear Recent Result | disabled", "---", "Settings… | Ctrl+,", "Quit Tolvane | Ctrl+Q" },
            { "Correct mistakes only", "Spoken to written", "Custom…" },
            { "Light polish", "Fluent polish", "Concise & formal", "Custom…" },
            { "Settings… | Ctrl+,", "Agent Workbench…", "Selection Assistant…", "---", "Quit Tolvane | Ctrl+Q" },
            { "Undo | Ctrl+Z", "Redo | Ctrl+Shift+Z", "---", "Cut | Ctrl+X", "Copy | Ctrl+C", "Paste | Ctrl+V",
                "Select All | Ctrl+A" } },
        { AppLanguage::simplifiedChinese,
            { "按住 Ctrl 录音 | disabled", "---", "启用 | checked", "纠错提示词 >", "润色提示词 >", "浮窗样式 >", "---",
                "聊天面板…", "Agent 工作台…", "选区助手…", "历史记录… | Ctrl+H", "---", "取消当前输入 | disabled",
                "复制最近结果 | disabled", "清除最近结果 | disabled", "---", "设置… | Ctrl+,",
                "退出 Tolvane | Ctrl+Q" },
            { "仅纠正错误", "口语转书面语", "自定义…" }, { "轻度润色", "流畅润色", "简洁正式", "自定义…" },
            { "设置… | Ctrl+,", "Agent 工作台…", "选区助手…", "---", "退出 Tolvane | Ctrl+Q" },
            { "撤销 | Ctrl+Z", "重做 | Ctrl+Shift+Z", "---", "剪切 | Ctrl+X", "复制 | Ctrl+C", "粘贴 | Ctrl+V",
                "全选 | Ctrl+A" } },
    };

    MenuShell shell;
    for (const Language& expected : languages) {
        SCOPED_TRACE(expected.language.rawValue().toStdString());
        if (expected.language != AppLanguage::english)
            shell.delegate->changeLanguage(expected.language);
        EXPECT_EQ(describe(shell.statusMenu()), expected.status);
        EXPECT_EQ(titles(shell.submenu(3)), expected.correction);
        EXPECT_EQ(titles(shell.submenu(4)), expected.polish);

        QStringList styles;
        for (const OverlayAppearance::Style& style : OverlayAppearance::Style::allCases())
            styles << style.title();
        EXPECT_EQ(styles.size(), 58);
        EXPECT_EQ(titles(shell.submenu(5)), styles);

        const QMenuBar& bar = *shell.delegate->mainMenu();
        ASSERT_EQ(bar.actions().size(), 2);
        EXPECT_EQ(describe(*bar.actions().at(0)->menu()), expected.application);
        EXPECT_EQ(describe(*bar.actions().at(1)->menu()), expected.edit);
    }
    EXPECT_EQ(shell.delegate->mainMenu()->actions().at(1)->text(), "编辑");

    // The bar is never shown: the settings window, opened again by the language change, takes its
    // commands with their keys, in the new language.
    ASSERT_NE(shell.delegate->settings(), nullptr);
    QStringList taken;
    for (const QAction* item : shell.delegate->settings()->window().actions())
        taken << item->text() + " | " + item->shortcut().toString(QKeySequence::PortableText);
    for (const char* item :
        { "设置… | Ctrl+,", "Agent 工作台… | ", "退出 Tolvane | Ctrl+Q", "重做 | Ctrl+Shift+Z", "全选 | Ctrl+A" })
        EXPECT_TRUE(taken.contains(QString::fromUtf8(item))) << item;
    EXPECT_FALSE(taken.contains("Quit Tolvane | Ctrl+Q"));
}

TEST(AppDelegateMenus, PickersCheckTheStoredChoiceAndChoosingItAgainWritesNothing)
{
    struct Picker {
        const char* name;
        int index;
        QString key;
        QString current;
        QString other;
    };
    const Picker pickers[] = {
        { "correction", 3, LLMRefiner::promptPresetKey, "standard", "written" },
        { "polish", 4, LLMRefiner::polishPromptPresetKey, "fluent", "concise" },
        { "style", 5, OverlayAppearance::styleKey, "graphite", "hologram" },
    };
    MenuShell shell;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(OverlayAppearance::accentKey, "peach");
    for (const Picker& picker : pickers) {
        SCOPED_TRACE(picker.name);
        QMenu& menu = shell.submenu(picker.index);
        open(menu);
        EXPECT_EQ(checkedValues(menu), QStringList { picker.current });

        // The default is checked while nothing is stored; choosing it stores nothing.
        itemWithValue(menu, picker.current)->trigger();
        EXPECT_FALSE(defaults.contains(picker.key));

        itemWithValue(menu, picker.other)->trigger();
        EXPECT_EQ(defaults.string(picker.key), picker.other);
        open(menu);
        EXPECT_EQ(checkedValues(menu), QStringList { picker.other });

        // A stored value that names no choice reads as the default.
        defaults.setString(picker.key, "nonsense");
        open(menu);
        EXPECT_EQ(checkedValues(menu), QStringList { picker.current });
        defaults.remove(picker.key);
    }
    EXPECT_EQ(defaults.string(OverlayAppearance::accentKey), "peach") << "a new style keeps the accent";

    QAction stray;
    stray.setData("hologram-ish");
    shell.delegate->chooseOverlayStyle(&stray);
    shell.delegate->choosePromptPreset(&stray);
    shell.delegate->choosePolishPromptPreset(&stray);
    for (const Picker& picker : pickers)
        EXPECT_FALSE(defaults.contains(picker.key)) << picker.name;
}

TEST(AppDelegateMenus, StylePreviewFollowsTheHighlightWhileIdleAndEndsWithTheSubmenu)
{
    MenuShell shell;
    QMenu& styles = shell.submenu(5);
    open(styles);
    ASSERT_EQ(visiblePreview(), nullptr);

    Q_EMIT styles.hovered(itemWithValue(styles, "midnight"));
    OverlayPanel* preview = visiblePreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->content().appearance().style, OverlayAppearance::Style::midnight);
    Q_EMIT styles.hovered(itemWithValue(styles, "ember"));
    EXPECT_EQ(visiblePreview(), preview);
    EXPECT_EQ(preview->content().appearance().style, OverlayAppearance::Style::ember);
    EXPECT_FALSE(UserDefaults::standard().contains(OverlayAppearance::styleKey)) << "a preview stores nothing";

    Q_EMIT styles.aboutToHide();
    EXPECT_TRUE(QTest::qWaitFor([] { return visiblePreview() == nullptr; }, 5000));

    // While a dictation records, highlighting shows nothing, and a recording that begins ends a preview.
    Q_EMIT styles.hovered(itemWithValue(styles, "ember"));
    ASSERT_NE(visiblePreview(), nullptr);
    shell.delegate->triggerDown(Hold::dictation);
    ASSERT_EQ(shell.delegate->session().state(), State::recording);
    EXPECT_TRUE(QTest::qWaitFor([] { return visiblePreview() == nullptr; }, 5000));
    Q_EMIT styles.hovered(itemWithValue(styles, "paper"));
    EXPECT_EQ(visiblePreview(), nullptr);
}

TEST(AppDelegateMenus, RecoveryItemsFollowTheSessionsRecoveryText)
{
    MenuShell shell;
    const QList<QAction*> items = shell.statusMenu().actions();
    QAction* cancel = items.at(12);
    QAction* copy = items.at(13);
    QAction* clear = items.at(14);

    shell.delegate->triggerDown(Hold::dictation);
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(shell.delegate->statusItem()->toolTip(), "Tolvane is listening");
    shell.delegate->cancelInput();
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(shell.delegate->statusItem()->toolTip(), "Tolvane");

    shell.dictateWithoutTarget("note for later");
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(clear->isEnabled());

    // A clipboard that refuses the text leaves it held.
    shell.desktop.pasteboard.failWrites = true;
    copy->trigger();
    EXPECT_TRUE(copy->isEnabled());
    shell.desktop.pasteboard.failWrites = false;

    // A language change rebuilds the menu and keeps the text reachable.
    shell.delegate->changeLanguage(AppLanguage::simplifiedChinese);
    copy = shell.statusMenu().actions().at(13);
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(shell.desktop.pasteboard.string(), "note for later");
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(shell.statusMenu().actions().at(14)->isEnabled());
    EXPECT_EQ(shell.delegate->session().recentResult(), std::nullopt);

    shell.dictateWithoutTarget("second note");
    shell.statusMenu().actions().at(14)->trigger();
    EXPECT_EQ(shell.delegate->session().recentResult(), std::nullopt);
    EXPECT_FALSE(shell.statusMenu().actions().at(13)->isEnabled());
    EXPECT_EQ(shell.desktop.pasteboard.string(), "note for later");
}

TEST(AppDelegateMenus, PanelItemsShowThePanelShortcutsAsTheyChange)
{
    MenuShell shell;
    shell.delegate->showSettings(std::nullopt);
    SettingsWindow& settings = *shell.delegate->settings();
    // Control+Option+K.
    const Shortcut chat { ModifierFlag::control | ModifierFlag::option, 40, "K" };
    settings.onShortcutChanged(chat);
    settings.onSelectionAssistantShortcutChanged(Shortcut { ModifierFlag::command | ModifierFlag::shift, 1, "S" });

    const QList<QAction*> items = shell.statusMenu().actions();
    EXPECT_EQ(items.at(7)->shortcut(), chat.menuKeyEquivalent());
    EXPECT_FALSE(items.at(7)->shortcut().isEmpty());
    EXPECT_TRUE(items.at(8)->shortcut().isEmpty());
    EXPECT_FALSE(items.at(9)->shortcut().isEmpty());
    // The keys are named as everywhere else in the interface, not in Qt's own words ("Meta").
    EXPECT_EQ(items.at(7)->text(), "Chat Panel…\tCtrl+Alt+K");
    EXPECT_EQ(items.at(8)->text(), "Agent Workbench…");
    EXPECT_EQ(items.at(9)->text(), "Selection Assistant…\tShift+Super+S");

    settings.onShortcutChanged(std::nullopt);
    EXPECT_TRUE(items.at(7)->shortcut().isEmpty());
    EXPECT_EQ(items.at(7)->text(), "Chat Panel…");

    // A rebuilt menu starts from the key monitor's shortcuts.
    shell.delegate->setupStatusMenu();
    EXPECT_TRUE(shell.statusMenu().actions().at(7)->shortcut().isEmpty());
    EXPECT_FALSE(shell.statusMenu().actions().at(9)->shortcut().isEmpty());
}

TEST(AppDelegateMenus, EditCommandsGoToTheFocusedField)
{
    MenuShell shell;
    QLineEdit field;
    field.setText("dictated words");
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &field; }, 5000));

    const QList<QAction*> edit = shell.delegate->mainMenu()->actions().at(1)->menu()->actions();
    edit.at(6)->trigger(); // Select All
    EXPECT_EQ(field.selectedText(), "dictated words");
    edit.at(3)->trigger(); // Cut
    EXPECT_EQ(field.text(), "");
    edit.at(0)->trigger(); // Undo
    EXPECT_EQ(field.text(), "dictated words");
}

TEST(AppDelegateMenus, TheAppearancePageShowsTheThemeListAndFollowsAStyleChosenInTheTray)
{
    MenuShell shell;
    shell.delegate->showSettings(SettingsWindow::Page::appearance);
    SettingsWindow& settings = *shell.delegate->settings();
    AppearanceSettingsPane& pane = settings.appearancePane();
    auto* pages = settings.window().findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentWidget(), &pane) << "the page is the pane, not an empty page";
    AppearanceThemeListView& list = pane.themeList();
    EXPECT_TRUE(list.isVisible());
    EXPECT_EQ(list.numberOfRows(), OverlayAppearance::Style::allCases().size());
    EXPECT_EQ(list.selectedRow(), 0) << "graphite while nothing is stored";

    QMenu& styles = shell.submenu(5);
    open(styles);
    itemWithValue(styles, "hologram")->trigger();
    EXPECT_EQ(pane.appearance().style, OverlayAppearance::Style::hologram);
    EXPECT_EQ(list.selectedRow(), OverlayAppearance::Style::allCases().indexOf(OverlayAppearance::Style::hologram));
    EXPECT_EQ(pane.findChild<QLabel*>("currentTheme")->text(), "Current: Hologram");
    QCoreApplication::processEvents();
    Screenshots::save(settings.window(), "settings-appearance-page");

    // The page's preview pill goes when the window loses the focus.
    pane.previewPosition();
    ASSERT_TRUE(pane.positionPreviewPanel()->isVisible());
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane.positionPreviewPanel()->isVisible(); }, 5000));
}

TEST(AppDelegateMenus, TheStyleListChecksOnlyTheChosenStyleAndItsPreviewHidesNoMenu)
{
    MenuShell shell;
    QMenu& styles = shell.submenu(5);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A tall list over the middle of the right half, as from a tray in the corner.
    styles.popup(QPoint(screen.center().x() + 100, screen.top()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&styles));
    const QImage shot = styles.grab().toImage();
    shot.save(Screenshots::folder() + "/tray-style-list.png");
    // The check column of each row: drawn only on the chosen row.
    const auto marked = [&](QAction* item) {
        const QRect row = styles.actionGeometry(item);
        const QColor background = shot.pixelColor(row.left() + 1, row.center().y());
        for (int x = row.left() + 2; x < row.left() + 24; ++x)
            for (int y = row.top() + 2; y < row.bottom() - 1; ++y)
                if (shot.pixelColor(x, y) != background)
                    return true;
        return false;
    };
    const QList<QAction*> items = styles.actions();
    EXPECT_TRUE(marked(items.at(0))) << "graphite, the chosen style";
    for (int i = 1; i < 6; ++i)
        EXPECT_FALSE(marked(items.at(i))) << items.at(i)->text().toStdString();

    Q_EMIT styles.hovered(itemWithValue(styles, "midnight"));
    OverlayPanel* preview = visiblePreview();
    ASSERT_NE(preview, nullptr);
    const QRect pill = preview->geometry(), list = styles.geometry();
    EXPECT_FALSE(pill.intersects(list)) << pill.x() << "+" << pill.width() << " against " << list.x() << "+"
                                        << list.width();
    EXPECT_TRUE(screen.contains(preview->geometry()));
    styles.hide();
}
