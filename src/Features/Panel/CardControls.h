#pragma once

#include <QString>

class QAbstractButton;
class QColor;
class QToolButton;
class QWidget;

// The small borderless buttons of the floating cards, drawn with the application's own symbols in
// the card's accent colour.
class CardControls {
public:
    CardControls() = delete;

    // Only its symbol at 16 points, 26 x 22 points; the tooltip and the accessible name are looked up.
    static QToolButton* iconButton(QWidget* parent, const QString& symbol, const char* tooltip, const char* label);
    // Its symbol at 11 points before the looked-up title, in 12-point medium type.
    static QToolButton* textButton(QWidget* parent, const char* title, const QString& symbol);
    // Draws the button's symbol and title in a colour.
    static void tint(QAbstractButton& button, const QColor& colour);
};
