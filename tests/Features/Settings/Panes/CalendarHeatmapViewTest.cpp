#include "Features/Settings/Panes/CalendarHeatmapView.h"
#include "Features/Settings/Panes/OverviewDayDetailController.h"
#include "Features/Settings/Panes/OverviewDetailPopover.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale mondayFirst(QLocale::English, QLocale::UnitedKingdom);

QList<VoiceHistoryStatistics::Day> yearOfDays(int year, int (*records)(int dayIndex) = nullptr)
{
    QList<VoiceHistoryStatistics::Day> days;
    int index = 0;
    for (QDate date(year, 1, 1); date.year() == year; date = date.addDays(1), ++index) {
        VoiceHistoryStatistics::Day day;
        day.date = QDateTime(date, QTime(0, 0), QTimeZone::utc());
        day.recordCount = records ? records(index) : 0;
        days.append(day);
    }
    return days;
}

} // namespace

TEST(CalendarHeatmapView, GridColumnsAndSquareSizeFollowTheWidthAndTheLocalesWeek)
{
    const struct {
        const char* name;
        int year;
        QLocale locale;
        double width;
        std::optional<int> weekCount; // none: no grid
        double cellSize;
    } cases[] = {
        { "a year takes 53 columns; 745 points reach the largest square", 2025, english, 745, 53, 11 },
        { "wider views keep the largest square", 2025, english, 1400, 53, 11 },
        { "427 points give the smallest square", 2025, english, 427, 53, 5 },
        { "below 427 points nothing", 2025, english, 426.9, std::nullopt, 0 },
        { "a leap year starting on the week's last day needs 54 columns", 2028, english, 2000, 54, 11 },
        { "the same year with Monday-first weeks", 2028, mondayFirst, 2000, 53, 11 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grid = CalendarHeatmapView::makeGrid(yearOfDays(c.year), c.locale, c.width);
        ASSERT_EQ(grid.has_value(), c.weekCount.has_value());
        if (!grid)
            continue;
        EXPECT_EQ(grid->weekCount, *c.weekCount);
        EXPECT_DOUBLE_EQ(grid->cellSize, c.cellSize);
        EXPECT_EQ(grid->cells.size(), QDate(c.year, 1, 1).daysInYear()) << "every day placed";
    }
    EXPECT_FALSE(CalendarHeatmapView::makeGrid({}, english, 1000)) << "no days, no grid";
}

TEST(CalendarHeatmapView, DaysSitInTheirWeekdayRowWhicheverDayStartsTheWeek)
{
    // 1 January 2025 is a Wednesday: the fourth row when weeks start on Sunday, the third on Monday.
    const auto days = yearOfDays(2025);
    const double step = 11 + CalendarHeatmapView::gap;
    const struct {
        QLocale locale;
        int index;
        QPointF topLeft;
    } cases[] = {
        { english, 0, { 28, 24 + 3 * step } },
        { mondayFirst, 0, { 28, 24 + 2 * step } },
        { english, 4, { 28 + step, 24 } }, // Sunday 5 January opens the second week
        { mondayFirst, 4, { 28, 24 + 6 * step } }, // ...and closes the first one
        { english, 364, { 28 + 52 * step, 24 + 3 * step } },
    };
    for (const auto& c : cases) {
        const auto grid = CalendarHeatmapView::makeGrid(days, c.locale, 900);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->cells[c.index].rect, QRectF(c.topLeft, QSizeF(11, 11))) << c.locale.name().toStdString() << " day " << c.index;
        EXPECT_EQ(grid->cells[c.index].day, days[c.index]);
    }
}

TEST(CalendarHeatmapView, RecordCountsFallIntoFiveLevels)
{
    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 2 }, { 4, 3 }, { 7, 3 }, { 8, 4 }, { 500, 4 } };
    for (const auto& [records, level] : cases)
        EXPECT_EQ(CalendarHeatmapView::level(records), level) << records << " records";
}

TEST(CalendarHeatmapView, DrawsNothingWithoutDaysOrRoom)
{
    const auto paintedPixels = [](CalendarHeatmapView& view) {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) != 0;
        return painted;
    };
    CalendarHeatmapView view;
    view.resize(800, CalendarHeatmapView::preferredHeight);
    EXPECT_EQ(paintedPixels(view), 0) << "no days: no squares and no labels";
    view.setDays(yearOfDays(2025, [](int index) { return index % 9; }));
    EXPECT_GT(paintedPixels(view), 0);
    view.resize(400, CalendarHeatmapView::preferredHeight);
    EXPECT_EQ(paintedPixels(view), 0) << "too narrow for 5-point squares";
}

TEST(CalendarHeatmapView, AClickOnADayOpensItsFiguresAndReplacesTheOpenOne)
{
    QWidget window;
    window.resize(900, 200);
    auto* view = new CalendarHeatmapView(&window);
    view->setGeometry(0, 0, 900, CalendarHeatmapView::preferredHeight);
    const auto days = yearOfDays(2025, [](int index) { return index == 40 ? 3 : 0; });
    view->setDays(days);
    view->setLocale(english);
    window.show();
    const auto grid = CalendarHeatmapView::makeGrid(days, english, view->width());
    ASSERT_TRUE(grid);

    // The gap between the first two squares of a column.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPointF(30, 24 + 11 + 1).toPoint());
    EXPECT_EQ(view->detailPopover(), nullptr);

    QTest::mouseClick(view, Qt::LeftButton, {}, grid->cells[40].rect.center().toPoint());
    QPointer<OverviewDetailPopover> first = view->detailPopover();
    ASSERT_TRUE(first);
    auto* content = dynamic_cast<OverviewDayDetailController*>(first->content());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->day, days[40]);

    // A day without records opens too; the earlier popover goes.
    QTest::mouseClick(view, Qt::LeftButton, {}, grid->cells[200].rect.center().toPoint());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(view->detailPopover());
    EXPECT_EQ(dynamic_cast<OverviewDayDetailController*>(view->detailPopover()->content())->day, days[200]);

    view->setDays(days);
    EXPECT_EQ(view->detailPopover(), nullptr) << "new days close the popover";
}
