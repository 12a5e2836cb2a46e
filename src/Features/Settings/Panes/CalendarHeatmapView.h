#pragma once

#include "Features/History/VoiceHistoryStatistics.h"
#include "Features/Panel/PanelTheme.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

class OverviewDetailPopover;

// The year of the Overview page as small squares, one column per calendar week and one row per
// weekday, coloured by the number of voice inputs of the day. A click on a day opens its figures.
class CalendarHeatmapView : public QWidget {
public:
    static constexpr double leftInset = 28;
    static constexpr double rightInset = 4;
    static constexpr double topInset = 24;
    static constexpr double gap = 2.5;
    static constexpr double largestCell = 11;
    static constexpr double smallestCell = 5;
    static constexpr double cornerRadius = 2;
    static constexpr int preferredHeight = 132;
    // Columns when the span of weeks cannot be worked out.
    static constexpr int fallbackWeekCount = 53;

    struct Cell {
        VoiceHistoryStatistics::Day day;
        QRectF rect;
    };

    // Where the days go at a width; built afresh for every paint, click and pointer move.
    struct Grid {
        QLocale locale;
        // The first day of the week that holds the first day.
        QDate firstWeek;
        int weekCount = 0;
        double cellSize = 0;
        QList<Cell> cells;
    };

    explicit CalendarHeatmapView(QWidget* parent = nullptr);

    const QList<VoiceHistoryStatistics::Day>& days() const { return dayList; }
    // Closes the day popover that is open.
    void setDays(const QList<VoiceHistoryStatistics::Day>& days);
    // The locale of the week's first day, of the month and weekday names and of the day popover.
    const QLocale& locale() const { return calendarLocale; }
    void setLocale(const QLocale& locale) { calendarLocale = locale; }

    // None without days or when squares would be smaller than the smallest cell.
    static std::optional<Grid> makeGrid(
        const QList<VoiceHistoryStatistics::Day>& days, const QLocale& locale, double width);
    // 0 to 4, from the number of voice inputs of a day.
    static int level(int recordCount);
    static PanelTheme::Color levelColor(int level);
    // The first day of the locale's week holding the date.
    static QDate weekStart(const QDate& date, const QLocale& locale);

    // The day popover opened last, while it is open.
    OverviewDetailPopover* detailPopover() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void drawMonthLabels(QPainter& painter, const Grid& grid) const;
    void drawWeekdayLabels(QPainter& painter, const Grid& grid) const;
    void closeDetailPopover();
    const Cell* cellAt(const Grid& grid, const QPointF& point) const;

    QList<VoiceHistoryStatistics::Day> dayList;
    QLocale calendarLocale;
    QPointer<OverviewDetailPopover> popover;
};
