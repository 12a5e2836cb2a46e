#pragma once

#include <QWidget>

#include <functional>

// The Top Applications card as one control: a click anywhere on it (its buttons aside), Return or
// Space while it has focus, or an accessibility press runs its action. Disabled, it takes no focus
// and shows no hand pointer.
class ApplicationsUsageCard : public QWidget {
    Q_OBJECT
public:
    explicit ApplicationsUsageCard(QWidget* parent = nullptr);

    std::function<void()> onAction;

    // Runs the action when enabled; answers whether it ran.
    bool press();
    // A screen reader's press (PressableAccessible).
    Q_INVOKABLE void accessiblePress() { press(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateInteraction();
};
