#include "Features/Settings/Panes/OverviewDetailContent.h"

#include "Features/Panel/PanelTheme.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget* OverviewDetailContent::detailContent(const QString& title, const QList<QWidget*>& views, int width)
{
    auto* container = new QWidget;
    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);
    // A popover takes its content's size: the views' width and the column's height.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("detailTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(PanelTheme::systemFont(15, QFont::DemiBold));
    stack->addWidget(titleLabel);
    for (QWidget* view : views) {
        view->setFixedWidth(width);
        stack->addWidget(view);
    }
    return container;
}
