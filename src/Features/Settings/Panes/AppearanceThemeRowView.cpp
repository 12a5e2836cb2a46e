#include "Features/Settings/Panes/AppearanceThemeRowView.h"

#include "Features/Panel/PressableAccessible.h"
#include "Features/Settings/Panes/AppearanceThemeCell.h"

#include <QPainter>
#include <QPainterPath>

AppearanceThemeRowView::AppearanceThemeRowView(AppearanceThemeCell* cell, QWidget* parent)
    : QWidget(parent)
    , content(cell)
{
    PressableAccessible::install();
    content->setParent(this);
}

void AppearanceThemeRowView::accessiblePress()
{
    if (onPress)
        onPress();
}

void AppearanceThemeRowView::setSelected(bool isSelected)
{
    if (selected == isSelected)
        return;
    selected = isSelected;
    update();
}

void AppearanceThemeRowView::setEmphasized(bool isEmphasized)
{
    if (emphasized == isEmphasized)
        return;
    emphasized = isEmphasized;
    update();
}

QRectF AppearanceThemeRowView::selectionRect(const QRectF& bounds)
{
    return bounds.adjusted(3, 3, -3, -3);
}

void AppearanceThemeRowView::paintEvent(QPaintEvent*)
{
    if (!selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a point inside, so the one-point line is crisp.
    shape.addRoundedRect(selectionRect(QRectF(rect())).adjusted(0.5, 0.5, -0.5, -0.5), selectionRadius,
                         selectionRadius);
    QColor accent = palette().color(QPalette::Highlight);
    QColor fill = accent;
    fill.setAlphaF(emphasized ? 0.1f : 0.06f);
    painter.fillPath(shape, fill);
    accent.setAlphaF(0.6f);
    painter.strokePath(shape, QPen(accent, 1));
}

void AppearanceThemeRowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    content->setGeometry(rect());
}
