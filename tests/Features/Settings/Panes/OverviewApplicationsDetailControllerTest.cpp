#include "Features/Settings/Panes/OverviewApplicationsDetailController.h"
#include "Features/Settings/Panes/OverviewApplicationsTableView.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace
{

using Controller = OverviewApplicationsDetailController;
using Row = Controller::Row;

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);

VoiceHistoryStatistics statistics(const QList<VoiceHistoryStatistics::ApplicationUsage>& applications,
    qint64 characterCount)
{
    VoiceHistoryStatistics result;
    result.year = 2025;
    result.characterCount = characterCount;
    result.applications = applications;
    for (const auto& application : applications)
        result.knownSourceCharacterCount += application.characterCount;
    return result;
}

VoiceHistoryStatistics manyApplications(int count)
{
    QList<VoiceHistoryStatistics::ApplicationUsage> applications;
    for (int i = 0; i < count; ++i)
        applications.append({ QStringLiteral("Application %1").arg(i + 1), 1000 - i * 10 });
    return statistics(applications, 100000);
}

class OverviewApplicationsDetailControllerTest : public ::testing::Test {
protected:
    void SetUp() override { useLanguage("en"); }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }
    static void useLanguage(const char* code) { UserDefaults::standard().setString(AppLanguage::storageKey, code); }
};

} // namespace

TEST_F(OverviewApplicationsDetailControllerTest, RowsCoverageAndTitleComeFromTheStatistics)
{
    const Controller controller(
        statistics({ { "Editor", 12000 }, { "Notes", 3000 }, { "Notes", 3000 }, { "<b>Mail</b>", 2000 } }, 40000),
        english);
    EXPECT_EQ(controller.year, 2025);
    EXPECT_EQ(controller.rows,
        QList<Row>({ { "Editor", "12,000", "60%" }, { "Notes", "3,000", "15%" }, { "Notes", "3,000", "15%" },
            { "<b>Mail</b>", "2,000", "10%" } }));
    EXPECT_EQ(controller.coverage, "Known sources cover 50% of characters. Shares use known sources only.");
    EXPECT_EQ(controller.findChild<QLabel*>("coverage")->text(), controller.coverage);
    EXPECT_EQ(controller.findChild<QLabel*>("detailTitle")->text(), "All Applications · 2025");

    const QTableWidget& table = *controller.table;
    ASSERT_EQ(table.rowCount(), 4);
    ASSERT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.horizontalHeaderItem(0)->text(), "Application");
    EXPECT_EQ(table.horizontalHeaderItem(1)->text(), "Characters Entered");
    EXPECT_EQ(table.horizontalHeaderItem(2)->text(), "Share");
    EXPECT_EQ(table.accessibleName(), "All Applications");
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QTableWidgetItem& item = *table.item(row, column);
            EXPECT_EQ(item.toolTip(), item.text());
            EXPECT_FALSE(item.flags() & (Qt::ItemIsEditable | Qt::ItemIsSelectable));
            EXPECT_EQ(item.textAlignment() & Qt::AlignHorizontal_Mask, column == 0 ? Qt::AlignLeft : Qt::AlignRight);
        }
    }
    EXPECT_EQ(table.item(3, 0)->text(), "<b>Mail</b>");
    EXPECT_EQ(table.item(0, 1)->text(), "12,000");
    EXPECT_EQ(table.item(0, 2)->text(), "60%");

    // Nothing known, nothing entered: zero shares, no division.
    const Controller empty(statistics({}, 0), english);
    EXPECT_TRUE(empty.rows.isEmpty());
    EXPECT_EQ(empty.coverage, "Known sources cover 0% of characters. Shares use known sources only.");

    useLanguage("zh-Hans");
    const Controller translated(statistics({ { "Editor", 1234 } }, 2468), chinese);
    EXPECT_EQ(translated.findChild<QLabel*>("detailTitle")->text(), "全部应用 · 2025");
    EXPECT_EQ(translated.coverage, "已知来源覆盖了 50% 的字数。占比仅按已知来源计算。");
    EXPECT_EQ(translated.table->horizontalHeaderItem(1)->text(), "输入字数");
    EXPECT_EQ(translated.rows, QList<Row>({ { "Editor", "1,234", "100%" } }));
}

TEST_F(OverviewApplicationsDetailControllerTest, TableHeightFollowsTheRowsBetweenItsBounds)
{
    const struct {
        int rows;
        int height;
        bool scrolls;
    } cases[] = { { 0, 100, false }, { 1, 100, false }, { 5, 179, false }, { 20, 360, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        Controller controller(manyApplications(c.rows), english);
        controller.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(Controller::tableHeight(c.rows), c.height);
        EXPECT_EQ(controller.table->height(), c.height);
        EXPECT_EQ(controller.table->verticalScrollBar()->isVisible(), c.scrolls);
        EXPECT_FALSE(controller.table->horizontalScrollBar()->isVisible());
        // The columns end exactly at the visible right edge, also beside a scroll bar.
        EXPECT_EQ(controller.table->horizontalHeader()->length(), controller.table->viewport()->width());
    }
}

TEST_F(OverviewApplicationsDetailControllerTest, NameColumnTakesTheWidthTheFixedColumnsLeave)
{
    Controller controller(manyApplications(3), english);
    controller.show();
    QCoreApplication::processEvents();
    OverviewApplicationsTableView& table = *controller.table;
    EXPECT_EQ(table.width(), 500);
    EXPECT_EQ(table.columnWidth(0), 300);
    EXPECT_EQ(table.columnWidth(1), 120);
    EXPECT_EQ(table.columnWidth(2), 80);

    const struct {
        int width;
        int nameWidth;
    } widths[] = { { 640, 440 }, { 500, 300 }, { 260, 100 } };
    for (const auto& w : widths) {
        SCOPED_TRACE(w.width);
        table.setFixedWidth(w.width);
        QCoreApplication::processEvents();
        EXPECT_EQ(table.columnWidth(0), w.nameWidth);
        EXPECT_EQ(table.columnWidth(1), 120);
        EXPECT_EQ(table.columnWidth(2), 80);
    }
}

TEST_F(OverviewApplicationsDetailControllerTest, LongNamesAreElidedAndReadableInFull)
{
    const QString longName = QStringLiteral("A very long application name that cannot fit in its column at all, not even close");
    Controller controller(statistics({ { longName, 10 } }, 10), english);
    controller.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.table->textElideMode(), Qt::ElideRight);
    EXPECT_GT(controller.table->fontMetrics().horizontalAdvance(longName), controller.table->columnWidth(0));
    EXPECT_EQ(controller.table->item(0, 0)->toolTip(), longName);
}
