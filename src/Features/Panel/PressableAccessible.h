#pragma once

#include <QAccessibleWidget>

// What screen readers see of a widget that acts on a click without being a button (a card, a list
// row): a button whose press action runs the widget's own `Q_INVOKABLE void accessiblePress()`, as
// a click does. install() registers it for every widget that has that method.
class PressableAccessible final : public QAccessibleWidget
{
public:
    explicit PressableAccessible(QWidget* widget);

    // Safe to call any number of times; widgets that need it call it when they are made.
    static void install();

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
};
