#pragma once

#include <QList>
#include <QString>

class QWidget;

// The common build of the Overview's detail popovers: a bold title over a column of views, all of
// one width, with an 18-point margin around them.
class OverviewDetailContent {
public:
    OverviewDetailContent() = delete;

    static constexpr int margin = 18;
    static constexpr int spacing = 16;

    // The title is shown as given (it is already localised); the result is width + 36 wide.
    static QWidget* detailContent(const QString& title, const QList<QWidget*>& views, int width);
};
