#include "Features/Panel/PanelFooter.h"

#include <QEvent>
#include <QHBoxLayout>

PanelFooter::PanelFooter(QWidget* parent)
    : QWidget(parent)
    , row(new QHBoxLayout(this))
{
    row->setContentsMargins(0, 0, 0, 0);
}

void PanelFooter::addArrangedView(QWidget* view, int stretch, Qt::Alignment alignment)
{
    row->addWidget(view, stretch, alignment);
}

QList<QWidget*> PanelFooter::arrangedViews() const
{
    QList<QWidget*> views;
    for (int index = 0; index < row->count(); ++index) {
        if (QWidget* view = row->itemAt(index)->widget())
            views.append(view);
    }
    return views;
}

void PanelFooter::setLeavesOut(QWidget* view)
{
    droppable = view;
    // It may be squeezed rather than push the last view out of the row; the test below then hides it.
    if (view)
        view->setMinimumWidth(1);
    fit();
}

bool PanelFooter::event(QEvent* event)
{
    // The layout has placed the views by the time the widget sees these.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        fit();
    return handled;
}

void PanelFooter::fit()
{
    const QList<QWidget*> views = arrangedViews();
    const qsizetype position = droppable ? views.indexOf(droppable) : -1;
    if (position <= 0)
        return;
    QWidget* last = views.last();
    QWidget* previous = nullptr;
    for (qsizetype index = position - 1; index >= 0 && !previous; --index) {
        if (!views[index]->isHidden())
            previous = views[index];
    }
    // With nothing shown before it, the row's own place in its parent is where it starts.
    const int start = previous ? previous->geometry().right() + 1 : geometry().left();
    const int needed = start + row->spacing() + droppable->sizeHint().width();
    const int end = last->geometry().left();
    droppable->setHidden(needed > end + 1);
}
