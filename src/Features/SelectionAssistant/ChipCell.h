#pragma once

#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>

// Where a chip puts its symbol and its title: centred together as one group, the title cut at its
// tail when the chip is too narrow for it.
class ChipCell
{
public:
    // Between the symbol and the title.
    const double gap = 5;

    QString title;
    QFont font;
    // The symbol as drawn; null when the chip has none.
    QPixmap image;

    // The symbol's size in points; empty without a symbol.
    QSizeF imageSize() const;
    double titleWidth() const;
    // The symbol, the gap and the whole title side by side.
    double fittingWidth() const;
    double nameWidth(const QRectF& bounds) const;
    QRectF imageRect(const QRectF& bounds) const;
    // Empty when there is no title.
    QRectF titleRect(const QRectF& bounds) const;
};
