#pragma once

#include <QPushButton>

// A push button that asks for room for its whole title and, given less by its row, draws the title
// cut to its width instead of letting the sides of a centred title fall off; text() and screen
// readers keep the whole title.
class ElidedButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ElidedButton(
        const QString& text = QString(), Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    // The title as drawn at the button's current width, without mnemonic escapes.
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode;
};
