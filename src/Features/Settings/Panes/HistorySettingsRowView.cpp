#include "Features/Settings/Panes/HistorySettingsRowView.h"

#include "Features/Panel/PressableAccessible.h"

#include <QMouseEvent>

HistorySettingsRowView::HistorySettingsRowView(QWidget* parent)
    : SurfaceView(parent)
{
    PressableAccessible::install();
    setCursor(Qt::PointingHandCursor);
}

void HistorySettingsRowView::accessiblePress()
{
    if (onOpenDetail)
        onOpenDetail();
}

void HistorySettingsRowView::mousePressEvent(QMouseEvent* event)
{
    // Buttons take their own presses, so whatever arrives here was a press on the text or the icon.
    if (onOpenDetail)
        onOpenDetail();
    event->accept();
}
