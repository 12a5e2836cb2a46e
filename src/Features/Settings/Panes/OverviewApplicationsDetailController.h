#pragma once

#include "Features/History/VoiceHistoryStatistics.h"

#include <QLocale>
#include <QWidget>

class OverviewApplicationsTableView;
class QTableWidgetItem;

// The content of the popover with every application of the year: its characters and its share of
// the characters whose source is known.
class OverviewApplicationsDetailController : public QWidget {
public:
    struct Row {
        QString name;
        QString characters;
        QString share;
        bool operator==(const Row&) const = default;
    };

    static constexpr int contentWidth = 500;
    static constexpr int rowHeight = 31;

    OverviewApplicationsDetailController(
        const VoiceHistoryStatistics& statistics, const QLocale& locale, QWidget* parent = nullptr);

    // The table's height for a number of rows: the header and every row up to 360 points, at
    // least 100.
    static int tableHeight(qsizetype rowCount);

    const int year;
    const QString coverage;
    const QList<Row> rows;
    OverviewApplicationsTableView* const table;

    int numberOfRows() const { return int(rows.size()); }
    // The cell of a column ("name", "characters" or "share") in a row.
    QTableWidgetItem* cell(const QString& column, int row) const;

private:
    void loadView();
};
