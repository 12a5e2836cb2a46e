#include "Fakes/ManualScheduler.h"
#include "Features/Panel/FloatingPanel.h"
#include "Features/Panel/PanelKeys.h"
#include "Features/Panel/SurfaceView.h"
#include "Platform/UserDefaults.h"
#include "Platform/WindowEffects.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QList>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSize>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

struct RecordingPanel {
    RecordingPanel()
        : panel(new QWidget, PanelSizing(QStringLiteral("testPanelSize"), QSizeF(200, 120), QSizeF(300, 200), defaults))
    {
        panel.onFocusChanged = [this](bool focused) { reports.append(focused); };
    }

    UserDefaults defaults;
    FloatingPanel panel;
    QList<bool> reports;
};

TEST(FloatingPanel, CountsAsKeyFromTheRequestUntilTheWindowManagerAnswers)
{
    RecordingPanel chat;
    EXPECT_FALSE(chat.panel.isKeyWindow());

    chat.panel.makeKeyAndOrderFront();
    EXPECT_TRUE(chat.panel.isVisible());
    EXPECT_TRUE(chat.panel.isKeyWindow()) << "a text that opened the panel can follow in the same event";

    QApplication::processEvents();
    EXPECT_TRUE(chat.panel.isKeyWindow());
    EXPECT_EQ(chat.reports, QList<bool> { true });
}

TEST(FloatingPanel, ReportsEachGainAndLossOfFocusOnce)
{
    RecordingPanel first;
    RecordingPanel second;
    first.panel.makeKeyAndOrderFront();
    QApplication::processEvents();
    first.panel.makeKeyAndOrderFront();
    QApplication::processEvents();
    EXPECT_EQ(first.reports, QList<bool> { true }) << "raising a key panel again is no new gain";

    second.panel.makeKeyAndOrderFront();
    QApplication::processEvents();
    EXPECT_EQ(first.reports, (QList<bool> { true, false }));
    EXPECT_FALSE(first.panel.isKeyWindow());
    EXPECT_EQ(second.reports, QList<bool> { true });

    second.panel.dismiss();
    EXPECT_FALSE(second.panel.isVisible());
    EXPECT_FALSE(second.panel.isKeyWindow());
    EXPECT_EQ(second.reports, (QList<bool> { true, false })) << "hiding a focused panel reports the loss at once";
    QApplication::processEvents();
    EXPECT_EQ(second.reports, (QList<bool> { true, false })) << "the window manager's own report is not repeated";
}

TEST(FloatingPanel, DismissingAnUnfocusedOrHiddenPanelReportsNothing)
{
    RecordingPanel hidden;
    hidden.panel.dismiss();
    EXPECT_TRUE(hidden.reports.isEmpty());

    RecordingPanel requested;
    requested.panel.makeKeyAndOrderFront();
    requested.panel.dismiss();
    EXPECT_TRUE(requested.reports.isEmpty());
    EXPECT_FALSE(requested.panel.isVisible());
    EXPECT_FALSE(requested.panel.isKeyWindow()) << "a pending key request ends with the panel";
    QApplication::processEvents();
    EXPECT_FALSE(requested.panel.isKeyWindow());
}

TEST(FloatingPanel, OpensInItsFrameOnTheSurfaceAndRemembersTheSizeTheUserGivesIt)
{
    UserDefaults defaults;
    ManualScheduler scheduler;
    auto* content = new QWidget;
    FloatingPanel panel(content, PanelSizing::chatPanel(defaults), scheduler);
    EXPECT_EQ(content->parentWidget(), &panel.surface());
    EXPECT_EQ(panel.surface().radius(), 20);
    EXPECT_EQ(panel.window().minimumSize(), QSize(640, 400));

    panel.makeKeyAndOrderFront();
    const QRectF expected = PanelSizing::screenGeometry(
        PanelSizing::frame(std::nullopt, QSizeF(640, 400), PanelSizing::visibleFrame()));
    EXPECT_EQ(panel.window().geometry(), expected.toRect());
    scheduler.advance(1);
    EXPECT_FALSE(defaults.contains(PanelSizing::chatPanelKey)) << "opening is no resize";

    // A live resize: only the size it ends at is kept, once it settles.
    panel.window().resize(700, 450);
    QApplication::processEvents();
    scheduler.advance(0.2);
    panel.window().resize(720, 460);
    QApplication::processEvents();
    scheduler.advance(0.4);
    EXPECT_FALSE(defaults.contains(PanelSizing::chatPanelKey));
    scheduler.advance(0.1);
    EXPECT_EQ(defaults.string(PanelSizing::chatPanelKey), "{720, 460}");

    // The next opening takes the kept size.
    panel.dismiss();
    panel.makeKeyAndOrderFront();
    EXPECT_EQ(panel.window().size(), QSize(720, 460));
}

// Records which windows were asked onto every workspace, and whether they were hidden then.
class WorkspaceRecorder final : public WindowEffects {
public:
    WorkspaceRecorder() { WindowEffects::installShared(this); }
    ~WorkspaceRecorder() override { WindowEffects::installShared(nullptr); }

    bool isCompositing() override { return false; }
    void setBackgroundBlur(QWidget&, const QRegion&) override { }
    void showOnAllWorkspaces(QWidget& window) override { asked.append({&window, window.isVisible()}); }

    QList<std::pair<QWidget*, bool>> asked;
};

TEST(FloatingPanel, IsAskedOntoEveryWorkspaceEachTimeItIsShown)
{
    WorkspaceRecorder workspaces;
    RecordingPanel chat;
    chat.panel.makeKeyAndOrderFront();
    using Asked = QList<std::pair<QWidget*, bool>>;
    EXPECT_EQ(workspaces.asked, (Asked {{&chat.panel.window(), false}})) << "asked before it is shown";
    chat.panel.makeKeyAndOrderFront();
    chat.panel.orderFront();
    EXPECT_EQ(workspaces.asked.size(), 1) << "a shown panel stays where it is";

    // The window manager forgets it when the window is hidden.
    chat.panel.dismiss();
    chat.panel.orderFront();
    EXPECT_EQ(workspaces.asked, (Asked {{&chat.panel.window(), false}, {&chat.panel.window(), false}}));
}

TEST(FloatingPanel, ClosingKeysHideThePanelAndAreSwallowed)
{
    UserDefaults defaults;
    auto* composer = new QPlainTextEdit;
    FloatingPanel panel(composer, PanelSizing::chatPanel(defaults));
    std::optional<Shortcut> shortcut = Shortcut {ModifierFlag::control | ModifierFlag::option, 49, "Space"};
    panel.shortcut = [&] { return shortcut; };
    panel.isComposing = [composer] { return PanelKeys::hasMarkedText(composer); };

    const auto open = [&] {
        panel.makeKeyAndOrderFront();
        composer->setFocus();
        QApplication::processEvents();
    };
    open();
    QTest::keyClick(composer, Qt::Key_W, Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_TRUE(panel.isVisible());
    composer->clear();
    QTest::keyClick(composer, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(composer->toPlainText().isEmpty()) << "the closing key does not reach the composer";

    // During a composition Escape belongs to the input method; Command-W still closes.
    open();
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(composer, &composing);
    QTest::keyClick(composer, Qt::Key_Escape);
    EXPECT_TRUE(panel.isVisible());
    QTest::keyClick(composer, Qt::Key_W, Qt::MetaModifier);
    EXPECT_FALSE(panel.isVisible());

    // A panel can do its own closing.
    int closed = 0;
    panel.onCloseKey = [&] { ++closed; };
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(composer, &committed);
    open();
    QTest::keyClick(composer, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(panel.isVisible());
}

} // namespace
