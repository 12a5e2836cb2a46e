#include "Features/Panel/PressableAccessible.h"

#include <QWidget>

namespace {

constexpr const char* pressMethod = "accessiblePress()";

QAccessibleInterface* pressable(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->metaObject()->indexOfMethod(pressMethod) >= 0)
        return new PressableAccessible(widget);
    return nullptr;
}

} // namespace

PressableAccessible::PressableAccessible(QWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Button)
{
}

void PressableAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(pressable);
        return true;
    }();
    Q_UNUSED(installed);
}

QStringList PressableAccessible::actionNames() const
{
    // Press first: a screen reader's "click" runs an object's first action.
    return QStringList {pressAction()} + QAccessibleWidget::actionNames();
}

void PressableAccessible::doAction(const QString& actionName)
{
    if (actionName != pressAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    if (widget()->isEnabled())
        QMetaObject::invokeMethod(widget(), "accessiblePress");
}
