#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class SurfaceView;

// The shared colours of the floating panels and the two ways of styling a card with them. Every
// colour is resolved against the palette of the widget that paints it, at the moment it paints, so a
// change between a light and a dark palette shows on the next paint without any code in the users.
class PanelTheme {
public:
    PanelTheme() = delete;

    // A colour as the panels describe it: a fixed pair for light and dark palettes, or a role of the
    // palette with an opacity.
    class Color {
    public:
        // Exactly the given colour in every palette.
        Color(const QColor& color = QColor());
        static Color pair(QRgb light, QRgb dark);
        static Color role(QPalette::ColorRole role, double alpha = 1);

        QColor resolved(const QPalette& palette) const;
        bool operator==(const Color&) const = default;

    private:
        enum class Kind { fixed, pair, role };
        Kind kind = Kind::fixed;
        QColor light;
        QColor dark;
        QPalette::ColorRole paletteRole = QPalette::WindowText;
        double alpha = 1;
    };

    // A colour that shows `light` in a light palette and `dark` in a dark one (each 0xRRGGBB).
    static Color dynamic(int light, int dark);
    // Whether the palette is a dark one: its window is darker than the text written on it.
    static bool isDark(const QPalette& palette);

    static const Color& canvas();
    static const Color& sidebar();
    static const Color& raised();
    static const Color& hairline();
    static const Color& bubble();

    // The system colours the panels and pages are drawn with.
    static Color label() { return Color::role(QPalette::WindowText); }
    // Half-opaque text, the palette's own placeholder colour.
    static Color secondaryLabel() { return Color::role(QPalette::PlaceholderText); }
    static Color separator() { return Color::role(QPalette::WindowText, 0.1); }
    static Color controlBackground() { return Color::role(QPalette::Base); }
    static Color accent() { return Color::role(QPalette::Highlight); }
    // Rendered answers: links, and the fills behind code and table headers.
    static Color link() { return Color::role(QPalette::Link); }
    static Color quaternaryLabel() { return Color::role(QPalette::WindowText, 0.1); }
    // Success and error texts.
    static Color systemGreen() { return dynamic(0x34C759, 0x30D158); }
    static Color systemRed() { return dynamic(0xFF3B30, 0xFF453A); }
    static Color systemOrange() { return dynamic(0xFF9500, 0xFF9F0A); }

    // A raised card: the radius, the raised fill, a hairline border, and a shadow when lifted.
    static void raise(SurfaceView& view, double radius, bool lifted);
    // A panel's whole content: radius 20, the canvas fill and a hairline border.
    static void style(SurfaceView& panel);

    // The interface font, and its monospaced counterpart, at a size in points.
    static QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
    static QFont monospacedFont(double size, QFont::Weight weight = QFont::Normal);
};
