#include "Fakes/ManualScheduler.h"
#include "Features/Panel/PanelSidebar.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A list as the panels make one: it records what the user chose and, like them, answers with a new
// update when told to.
class TestSidebar final : public PanelSidebar {
public:
    explicit TestSidebar(Scheduler& scheduler)
        : PanelSidebar("New Chat", "square.and.pencil", "Chat History", "Delete Conversation", QString("Clear History"),
                       scheduler)
    {
    }

    QList<QUuid> chosen;
    bool followsChoice = false;
    QString note = "No conversations";

    void present(const QList<SidebarRow>& rows, const std::optional<QUuid>& marking)
    {
        shown = rows;
        update(rows, marking, note);
    }

    QMenu* menuForRow(int row) override
    {
        if (row < 0 || row >= rows().size())
            return nullptr;
        auto* menu = new QMenu;
        menu->addAction(rows()[row].title);
        return menu;
    }

protected:
    void choose(const QUuid& id) override
    {
        chosen.append(id);
        if (followsChoice)
            update(shown, id, note);
    }

private:
    QList<SidebarRow> shown;
};

class PanelSidebarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        sidebar = std::make_unique<TestSidebar>(scheduler);
        sidebar->onOpen = [this] { ++opened; };
        sidebar->resize(260, 420);
        sidebar->show();
        QApplication::processEvents();
    }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    static QList<SidebarRow> fiveRows()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return {
            {QUuid::createUuid(), "Trip planning", std::nullopt, "Running", now.addSecs(-5 * 60 - 10)},
            {QUuid::createUuid(), "Refactor the parser", QString("sparkles"), "", now.addSecs(-3 * 3600 - 10)},
            {QUuid::createUuid(), "<b>not bold</b>", std::nullopt, "", std::nullopt},
            {QUuid::createUuid(), "Weekly notes", std::nullopt, "Failed", now.addDays(-2)},
            {QUuid::createUuid(), "A title long enough that it has to be cut at its end", std::nullopt, "",
             now.addSecs(3600)},
        };
    }

    QListView& table() const { return sidebar->table(); }
    QRect rowFrame(int row) const { return table().visualRect(table().model()->index(row, 0)); }
    int selectedRow() const
    {
        const auto selected = table().selectionModel()->selectedIndexes();
        return selected.isEmpty() ? -1 : selected.first().row();
    }
    QPoint rowCentre(int row) const { return rowFrame(row).center(); }
    void click(int row) { QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, rowCentre(row)); }

    ManualScheduler scheduler;
    std::unique_ptr<TestSidebar> sidebar;
    int opened = 0;
};

} // namespace

TEST_F(PanelSidebarTest, RowsShowTitleNoteAndRelativeDateAsPlainText)
{
    const QList<SidebarRow> rows = fiveRows();
    sidebar->present(rows, rows[0].id);
    ASSERT_EQ(table().model()->rowCount(), 5);
    EXPECT_TRUE(sidebar->emptyNote().isHidden());
    const struct {
        int row;
        const char* secondLine;
        bool icon;
    } expected[] = {
        {0, "Running · 5 minutes ago", false},
        {1, "3 hours ago", true},
        {2, "", false},
        {3, "Failed · 2 days ago", false},
        // A date in the future counts as one second ago.
        {4, "1 second ago", false},
    };
    for (const auto& row : expected) {
        EXPECT_EQ(table().model()->index(row.row, 0).data().toString(), rows[row.row].title);
        EXPECT_EQ(sidebar->secondLine(row.row), row.secondLine) << row.row;
        EXPECT_EQ(sidebar->titleFrame(row.row).left() - rowFrame(row.row).left(), row.icon ? 30 : 10)
            << "the title starts at the inset, after the icon where there is one: " << row.row;
        EXPECT_LT(sidebar->titleFrame(row.row).right(), sidebar->menuButtonFrame(row.row).left());
    }
    EXPECT_EQ(sidebar->secondLine(5), "");
    EXPECT_EQ(sidebar->titleFrame(5), QRect());
}

TEST_F(PanelSidebarTest, SameRowsKeepTheSelectionAndAnotherMarkingMovesIt)
{
    QList<SidebarRow> rows = fiveRows();
    sidebar->present(rows, rows[1].id);
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(sidebar->openRow(), 1);
    int reloads = 0;
    QObject::connect(table().model(), &QAbstractItemModel::modelReset, [&] { ++reloads; });

    // The same rows again: no reload, nothing chosen.
    sidebar->note = "Nothing here";
    sidebar->present(rows, rows[1].id);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(sidebar->emptyNote().text(), "Nothing here");

    // Another marking: no reload, the new row selected.
    sidebar->present(rows, rows[3].id);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(selectedRow(), 3);
    EXPECT_EQ(sidebar->openRow(), 3);

    // A marking no row has clears the selection.
    sidebar->present(rows, QUuid::createUuid());
    EXPECT_FALSE(sidebar->markedID());
    EXPECT_EQ(selectedRow(), -1);

    // Changed rows are reloaded; the marked row is selected again.
    rows[2].title = "Renamed";
    sidebar->present(rows, rows[2].id);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(table().model()->index(2, 0).data().toString(), "Renamed");
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_TRUE(sidebar->chosen.isEmpty()) << "the sidebar's own selections are never the user's";
}

TEST_F(PanelSidebarTest, ClicksOpenAndArrowKeysOnlyChoose)
{
    const QList<SidebarRow> rows = fiveRows();
    sidebar->present(rows, rows[0].id);

    // The open row again: nothing.
    click(0);
    EXPECT_TRUE(sidebar->chosen.isEmpty());
    EXPECT_EQ(opened, 0);

    click(2);
    EXPECT_EQ(sidebar->chosen, QList<QUuid> {rows[2].id});
    EXPECT_EQ(opened, 1);
    // Not answered with an update: the click's selection stays while the marking does not move.
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_EQ(sidebar->markedID(), rows[0].id);
    sidebar->present(rows, rows[0].id);
    EXPECT_EQ(selectedRow(), 2) << "the same rows and marking leave the selection alone";

    sidebar->followsChoice = true;
    table().setFocus();
    QTest::keyClick(&table(), Qt::Key_Down);
    EXPECT_EQ(sidebar->chosen.last(), rows[3].id);
    EXPECT_EQ(opened, 1) << "the keyboard chooses without opening";
    EXPECT_EQ(sidebar->markedID(), rows[3].id);
    EXPECT_EQ(selectedRow(), 3);
    QTest::keyClick(&table(), Qt::Key_Up);
    EXPECT_EQ(sidebar->chosen.last(), rows[2].id);
    EXPECT_EQ(opened, 1);

    click(4);
    EXPECT_EQ(sidebar->chosen.last(), rows[4].id);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(sidebar->openRow(), 4);

    // A click on the hovered row's menu button opens its menu and neither selects nor opens the row.
    // The button stays while the menu is open, wherever the pointer goes.
    QTest::mouseMove(table().viewport(), rowCentre(1));
    ASSERT_TRUE(sidebar->showsMenuButton(1));
    const qsizetype choices = sidebar->chosen.size();
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, sidebar->menuButtonFrame(1).center());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().first()->text(), rows[1].title);
    QCursor::setPos(sidebar->mapToGlobal(QPoint(-50, -50)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(table().viewport(), &leave);
    EXPECT_EQ(sidebar->hoveredRow(), -1);
    EXPECT_TRUE(sidebar->showsMenuButton(1));
    menu->close();
    EXPECT_FALSE(sidebar->showsMenuButton(1));
    EXPECT_EQ(sidebar->chosen.size(), choices);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(selectedRow(), 4);
}

TEST_F(PanelSidebarTest, EmptyListShowsItsNoteAndMenusOnlyForRows)
{
    sidebar->present({}, std::nullopt);
    QLabel& note = sidebar->emptyNote();
    EXPECT_FALSE(note.isHidden());
    EXPECT_EQ(note.text(), "No conversations");
    EXPECT_EQ(note.y(), table().y() + 14);
    EXPECT_LE(note.width(), table().width() - 24);
    EXPECT_NEAR(note.geometry().center().x(), table().geometry().center().x(), 1);

    const QList<SidebarRow> rows = fiveRows();
    sidebar->present(rows.mid(0, 2), std::nullopt);
    EXPECT_TRUE(note.isHidden());
    // Below the last row there is no menu.
    const QPoint empty(20, table().viewport()->height() - 5);
    QContextMenuEvent below(QContextMenuEvent::Mouse, empty, table().viewport()->mapToGlobal(empty));
    QApplication::sendEvent(table().viewport(), &below);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    Q_EMIT table().customContextMenuRequested(rowCentre(1));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().first()->text(), rows[1].title);
    menu->close();

    // The row menu buttons carry the localised label.
    EXPECT_EQ(sidebar->menuButtonLabel(), "Delete Conversation");
    ASSERT_NE(sidebar->headingButton(), nullptr);
    EXPECT_EQ(sidebar->headingButton()->toolTip(), "Clear History");
    EXPECT_EQ(sidebar->layer().maskedCorners, unsigned(SurfaceView::topLeft | SurfaceView::bottomLeft));
}

TEST_F(PanelSidebarTest, HoverShowsTheMenuButtonAndFollowsThePointerAfterAReload)
{
    QList<SidebarRow> rows = fiveRows();
    sidebar->present(rows, rows[0].id);
    QTest::mouseMove(table().viewport(), rowCentre(2));
    EXPECT_EQ(sidebar->hoveredRow(), 2);
    EXPECT_TRUE(sidebar->showsMenuButton(2));
    EXPECT_FALSE(sidebar->showsMenuButton(0)) << "the open row shows its button only when hovered";
    EXPECT_FALSE(sidebar->showsMenuButton(1));

    // A row removed above: the pointer now rests on what was row 3.
    QCursor::setPos(table().viewport()->mapToGlobal(rowCentre(2)));
    rows.removeAt(1);
    sidebar->present(rows, rows[0].id);
    EXPECT_EQ(sidebar->hoveredRow(), 2);
    EXPECT_EQ(table().model()->index(2, 0).data().toString(), "Weekly notes");
    EXPECT_TRUE(sidebar->showsMenuButton(2));

    QCursor::setPos(sidebar->mapToGlobal(QPoint(-50, -50)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(table().viewport(), &leave);
    EXPECT_EQ(sidebar->hoveredRow(), -1);
    EXPECT_FALSE(sidebar->showsMenuButton(2));
}

TEST_F(PanelSidebarTest, DatesAreRefreshedEveryMinuteWhileShown)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QDateTime now = start;
    sidebar->now = [&] { return now; };
    QList<SidebarRow> rows = fiveRows();
    rows[0].date = start.addSecs(-59 * 60 - 50);
    sidebar->present(rows, std::nullopt);
    EXPECT_EQ(sidebar->secondLine(0), "Running · 59 minutes ago");

    now = start.addSecs(30);
    scheduler.advance(59);
    EXPECT_EQ(sidebar->secondLine(0), "Running · 59 minutes ago");
    scheduler.advance(1);
    EXPECT_EQ(sidebar->secondLine(0), "Running · 1 hour ago");

    // Hidden, the clock stops; shown again, it runs again.
    sidebar->hide();
    now = start.addSecs(2 * 3600);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(120);
    EXPECT_EQ(sidebar->secondLine(0), "Running · 1 hour ago");
    sidebar->show();
    scheduler.advance(60);
    EXPECT_EQ(sidebar->secondLine(0), "Running · 2 hours ago");
    EXPECT_EQ(scheduler.pendingCount(), 1) << "one clock at a time";
}

TEST_F(PanelSidebarTest, Screenshots)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            ManualScheduler clock;
            TestSidebar list(clock);
            list.resize(260, 420);
            const QList<SidebarRow> rows = fiveRows();
            list.present(rows, rows[1].id);
            list.show();
            QApplication::processEvents();
            // The pointer on the fourth row: its highlight and its menu button.
            QListView& rowsView = list.table();
            const QPointF pointer = rowsView.visualRect(rowsView.model()->index(3, 0)).center();
            QMouseEvent move(QEvent::MouseMove, pointer, rowsView.viewport()->mapToGlobal(pointer), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(rowsView.viewport(), &move);
            ASSERT_EQ(list.hoveredRow(), 3);
            Screenshots::save(list, QStringLiteral("sidebar-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}
