#include "Features/Settings/Panes/OverviewApplicationsTableView.h"

#include <QHeaderView>

#include <algorithm>

OverviewApplicationsTableView::OverviewApplicationsTableView(QWidget* parent) : QTableWidget(parent)
{
    setGeometry(0, 0, 500, 0);
}

void OverviewApplicationsTableView::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    fitColumns();
}

// Runs after every change of the scroll bars, which is when the visible width changes without
// the table itself being resized.
void OverviewApplicationsTableView::updateGeometries()
{
    QTableWidget::updateGeometries();
    fitColumns();
}

void OverviewApplicationsTableView::fitColumns()
{
    const int visibleWidth = viewport()->width();
    if (fittingColumns || visibleWidth <= 0 || columnCount() != 3)
        return;
    fittingColumns = true;
    const int d = visibleWidth - horizontalHeader()->length();
    if (d != 0)
        setColumnWidth(0, std::max(nameMinimumWidth, columnWidth(0) + d));
    fittingColumns = false;
}
