#pragma once

#include <QTableWidget>

// The table of the applications popover: the characters and share columns keep their widths at
// the right edge and the name column takes the rest, so the table never scrolls sideways.
class OverviewApplicationsTableView : public QTableWidget {
public:
    static constexpr int nameMinimumWidth = 100;
    static constexpr int headerHeight = 24;

    explicit OverviewApplicationsTableView(QWidget* parent = nullptr);

    // Guards fitColumns against the layout passes its own resizing starts.
    bool fittingColumns = false;

    void fitColumns();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
};
