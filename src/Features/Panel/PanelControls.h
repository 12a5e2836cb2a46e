#pragma once

#include <QString>

#include <functional>

class QMenu;
class QObject;
class QPushButton;
class QWidget;

// The compact choice buttons of the floating panels (model, provider and similar pickers).
class PanelControls {
public:
    PanelControls() = delete;

    // A borderless button with the looked-up title in small medium type and a chevron after it, in
    // the secondary text colour (an ElidedButton: a row that gives it less than its title's width
    // gets the title cut at its end). `action` runs on a click, for as long as `context` lives.
    static QPushButton* choice(const QString& title, QObject* context = nullptr, std::function<void()> action = {});
    // Opens the menu with its left edge on the button's and its bottom 4 points above the button's top.
    // Nothing when the button is not shown in a window.
    static void popUp(QMenu& menu, QWidget& button);
};
