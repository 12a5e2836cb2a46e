#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// The application's named symbols: its own SVG icons under the symbols' names, drawn in one colour.
class SymbolImage {
public:
    SymbolImage() = delete;

    // The symbol as a square of size points at a device pixel ratio; a null pixmap when there is no
    // symbol of that name.
    static QPixmap tinted(const QString& name, const QColor& color, double size, double devicePixelRatio);
};
