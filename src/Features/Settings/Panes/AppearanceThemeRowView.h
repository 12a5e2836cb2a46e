#pragma once

#include <QRectF>
#include <QWidget>

#include <functional>

class AppearanceThemeCell;

// One row of the theme list: holds the row's cell and draws the selection behind it, so a
// selected row's contents keep their own colours.
class AppearanceThemeRowView : public QWidget {
    Q_OBJECT
public:
    AppearanceThemeRowView(AppearanceThemeCell* cell, QWidget* parent = nullptr);

    AppearanceThemeCell& cell() const { return *content; }

    // Chooses the row, as a click on it does; the list sets it whenever the view shows a row.
    std::function<void()> onPress;
    // A screen reader's press (PressableAccessible).
    Q_INVOKABLE void accessiblePress();

    void setSelected(bool selected);
    bool isSelected() const { return selected; }
    // The list has keyboard focus.
    void setEmphasized(bool emphasized);

    // The selection's rounded rectangle within a row's bounds.
    static QRectF selectionRect(const QRectF& bounds);
    static constexpr double selectionRadius = 9;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppearanceThemeCell* content;
    bool selected = false;
    bool emphasized = false;
};
