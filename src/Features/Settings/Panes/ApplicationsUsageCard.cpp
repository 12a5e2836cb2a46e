#include "Features/Settings/Panes/ApplicationsUsageCard.h"

#include "Features/Panel/PressableAccessible.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

ApplicationsUsageCard::ApplicationsUsageCard(QWidget* parent)
    : QWidget(parent)
{
    PressableAccessible::install();
    updateInteraction();
}

bool ApplicationsUsageCard::press()
{
    if (!isEnabled() || !onAction)
        return false;
    onAction();
    return true;
}

// Labels and the card's surface leave presses to their parent, so every click on the card lands
// here; its buttons take their own.
void ApplicationsUsageCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press();
    event->accept();
}

void ApplicationsUsageCard::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        press();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ApplicationsUsageCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        updateInteraction();
    QWidget::changeEvent(event);
}

void ApplicationsUsageCard::updateInteraction()
{
    setFocusPolicy(isEnabled() ? Qt::StrongFocus : Qt::NoFocus);
    if (isEnabled())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}
