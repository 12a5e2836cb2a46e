#include "Features/Settings/Panes/CalendarHeatmapView.h"

#include "Features/Settings/Panes/OverviewDayDetailController.h"
#include "Features/Settings/Panes/OverviewDetailPopover.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

CalendarHeatmapView::CalendarHeatmapView(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CalendarHeatmapView::setDays(const QList<VoiceHistoryStatistics::Day>& days)
{
    dayList = days;
    closeDetailPopover();
    unsetCursor();
    update();
}

QDate CalendarHeatmapView::weekStart(const QDate& date, const QLocale& locale)
{
    if (!date.isValid())
        return {};
    const int back = (date.dayOfWeek() - int(locale.firstDayOfWeek()) + 7) % 7;
    return date.addDays(-back);
}

std::optional<CalendarHeatmapView::Grid> CalendarHeatmapView::makeGrid(
    const QList<VoiceHistoryStatistics::Day>& days, const QLocale& locale, double width)
{
    if (days.isEmpty())
        return std::nullopt;
    const QDate firstWeek = weekStart(days.first().date.date(), locale);
    const QDate lastWeek = weekStart(days.last().date.date(), locale);
    if (!firstWeek.isValid() || !lastWeek.isValid())
        return std::nullopt;
    const qint64 span = firstWeek.daysTo(lastWeek);
    const int weekCount = int(std::max<qint64>(span / 7, 0)) + 1;
    const double cellSize
        = std::min(largestCell, (width - leftInset - rightInset - (weekCount - 1) * gap) / weekCount);
    if (!(cellSize >= smallestCell))
        return std::nullopt;

    Grid grid { locale, firstWeek, weekCount, cellSize, {} };
    grid.cells.reserve(days.size());
    const double step = cellSize + gap;
    for (const auto& day : days) {
        // An unreadable date counts as the first day of the grid.
        const qint64 offset = firstWeek.daysTo(day.date.date());
        if (offset < 0 || offset / 7 >= weekCount)
            continue;
        const qint64 week = offset / 7;
        const qint64 row = offset % 7;
        grid.cells.append({ day, QRectF(leftInset + double(week) * step, topInset + double(row) * step, cellSize, cellSize) });
    }
    return grid;
}

int CalendarHeatmapView::level(int recordCount)
{
    if (recordCount <= 0)
        return 0;
    if (recordCount == 1)
        return 1;
    if (recordCount <= 3)
        return 2;
    if (recordCount <= 7)
        return 3;
    return 4;
}

PanelTheme::Color CalendarHeatmapView::levelColor(int level)
{
    static constexpr double alphas[] = { 0.28, 0.48, 0.70, 0.95 };
    if (level <= 0)
        return PanelTheme::quaternaryLabel();
    return PanelTheme::Color::role(QPalette::Highlight, alphas[std::min(level, 4) - 1]);
}

QSize CalendarHeatmapView::sizeHint() const
{
    const int width = int(std::ceil(leftInset + rightInset + (fallbackWeekCount - 1) * gap + fallbackWeekCount * largestCell));
    return { width, preferredHeight };
}

QSize CalendarHeatmapView::minimumSizeHint() const
{
    return { 0, preferredHeight };
}

void CalendarHeatmapView::paintEvent(QPaintEvent*)
{
    const auto grid = makeGrid(dayList, calendarLocale, width());
    if (!grid)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawMonthLabels(painter, *grid);
    drawWeekdayLabels(painter, *grid);
    painter.setPen(Qt::NoPen);
    for (const auto& cell : grid->cells) {
        painter.setBrush(levelColor(level(cell.day.recordCount)).resolved(palette()));
        painter.drawRoundedRect(cell.rect, cornerRadius, cornerRadius);
    }
}

void CalendarHeatmapView::drawMonthLabels(QPainter& painter, const Grid& grid) const
{
    const int year = dayList.first().date.date().year();
    QFont font = this->font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(PanelTheme::secondaryLabel().resolved(palette()));
    const double step = grid.cellSize + gap;
    for (int month = 1; month <= 12; ++month) {
        const QDate first(year, month, 1);
        if (!first.isValid())
            continue;
        const qint64 week = std::max<qint64>(grid.firstWeek.daysTo(first) / 7, 0);
        if (week >= grid.weekCount)
            continue;
        QString name = grid.locale.standaloneMonthName(month, QLocale::ShortFormat);
        if (name.isEmpty())
            name = QString::number(month);
        painter.drawText(QRectF(leftInset + double(week) * step, 2, 40, 16), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, name);
    }
}

void CalendarHeatmapView::drawWeekdayLabels(QPainter& painter, const Grid& grid) const
{
    QFont font = this->font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(PanelTheme::secondaryLabel().resolved(palette()));
    const int firstDay = int(grid.locale.firstDayOfWeek());
    for (const Qt::DayOfWeek weekday : { Qt::Monday, Qt::Wednesday, Qt::Friday }) {
        const int row = (int(weekday) - firstDay + 7) % 7;
        const QDate date = grid.firstWeek.addDays(row);
        if (!date.isValid())
            continue;
        painter.drawText(QRectF(0, row * (grid.cellSize + gap) + topInset - 2, 22, 14), Qt::AlignLeft | Qt::AlignVCenter,
            grid.locale.standaloneDayName(date.dayOfWeek(), QLocale::NarrowFormat));
    }
}

const CalendarHeatmapView::Cell* CalendarHeatmapView::cellAt(const Grid& grid, const QPointF& point) const
{
    const auto found = std::find_if(
        grid.cells.cbegin(), grid.cells.cend(), [&](const Cell& cell) { return cell.rect.contains(point); });
    return found == grid.cells.cend() ? nullptr : &*found;
}

void CalendarHeatmapView::mousePressEvent(QMouseEvent* event)
{
    const auto grid = makeGrid(dayList, calendarLocale, width());
    const Cell* cell = grid ? cellAt(*grid, event->position()) : nullptr;
    if (!cell) {
        QWidget::mousePressEvent(event);
        return;
    }
    closeDetailPopover();
    popover = new OverviewDetailPopover(new OverviewDayDetailController(cell->day, calendarLocale), this);
    popover->show(this, cell->rect.toAlignedRect());
    event->accept();
}

void CalendarHeatmapView::mouseMoveEvent(QMouseEvent* event)
{
    const auto grid = makeGrid(dayList, calendarLocale, width());
    if (grid && cellAt(*grid, event->position()))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void CalendarHeatmapView::hideEvent(QHideEvent* event)
{
    closeDetailPopover();
    QWidget::hideEvent(event);
}

OverviewDetailPopover* CalendarHeatmapView::detailPopover() const
{
    return popover;
}

void CalendarHeatmapView::closeDetailPopover()
{
    if (popover)
        popover->close();
    popover = nullptr;
}
