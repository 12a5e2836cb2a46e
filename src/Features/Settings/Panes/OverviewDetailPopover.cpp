#include "Features/Settings/Panes/OverviewDetailPopover.h"

#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

OverviewDetailPopover::OverviewDetailPopover(QWidget* content, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , contentWidget(content)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
}

void OverviewDetailPopover::show(QWidget* anchor, const QRect& rect)
{
    adjustSize();
    const QRect globalRect(anchor->mapToGlobal(rect.topLeft()), rect.size());
    QScreen* screen = anchor->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(globalRect.topLeft(), size());
    move(placement(globalRect, size(), area));
    QFrame::show();
}

QPoint OverviewDetailPopover::placement(const QRect& globalRect, const QSize& size, const QRect& screen)
{
    int x = globalRect.x() + globalRect.width() / 2 - size.width() / 2;
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
    int y = globalRect.bottom() + 1 + gap;
    if (y + size.height() > screen.bottom() + 1 && globalRect.top() - gap - size.height() >= screen.top())
        y = globalRect.top() - gap - size.height();
    return { x, y };
}
