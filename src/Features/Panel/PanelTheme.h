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
        // A colour of the given role in the nearest deeper or paler shade that reads at `ratio`
        // against every background the panels and pages draw on.
        static Color readable(QPalette::ColorRole role, double ratio);
        // The palette's text faded toward its window by `fade`, as far as it still reads at `ratio`
        // against every background the panels and pages draw on.
        static Color faded(double fade, double ratio);
        // `light` in a light palette and `dark` in a dark one, each made a deeper or paler shade of its
        // own hue until it reads at `ratio` against every background the panels and pages draw on.
        static Color tone(QRgb light, QRgb dark, double ratio);

        QColor resolved(const QPalette& palette) const;
        bool operator==(const Color&) const = default;

    private:
        enum class Kind { fixed, pair, role, readable, faded, tone };
        Kind kind = Kind::fixed;
        QColor light;
        QColor dark;
        QPalette::ColorRole paletteRole = QPalette::WindowText;
        double alpha = 1;
        double ratio = 1;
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
    // Notes, subtitles and status lines. Made from the palette's text and window, never from its
    // placeholder colour, which desktop palettes often leave at Qt's black default.
    static Color secondaryLabel() { return Color::faded(0.45, 4.5); }
    // Symbols of quiet buttons that show nothing else (copying an answer): fainter than notes, still
    // seen at 3:1, as a control's outline is.
    static Color tertiaryLabel() { return Color::faded(0.6, 3); }
    // Outlines of controls (check boxes, text fields): fainter than text, still seen at 3:1.
    static Color controlFrame() { return Color::faded(0.6, 3); }
    static Color separator() { return Color::role(QPalette::WindowText, 0.1); }
    static Color controlBackground() { return Color::role(QPalette::Base); }
    static Color accent() { return Color::role(QPalette::Highlight); }
    // Text and symbols in the accent colour (actions, links drawn as buttons, badges, prompts): the
    // highlight, as deep or as pale as it must be to read on the panels, pages, buttons and badges.
    static Color accentText() { return Color::readable(QPalette::Highlight, 4.5); }
    // Rendered answers: links, and the fills behind code and table headers.
    static Color link() { return Color::readable(QPalette::Link, 4.5); }
    static Color quaternaryLabel() { return Color::role(QPalette::WindowText, 0.1); }
    // Success, error and warning texts and their symbols: the system's green, red and orange in the
    // nearest shade that reads on the panels, pages, buttons and badges.
    static Color systemGreen() { return Color::tone(0x34C759, 0x30D158, 4.5); }
    static Color systemRed() { return Color::tone(0xFF3B30, 0xFF453A, 4.5); }
    static Color systemOrange() { return Color::tone(0xFF9500, 0xFF9F0A, 4.5); }

    // `color` for a text of `pixelSize` pixels: Han characters at 12 pixels and below have strokes
    // about a pixel wide, antialiased so that no pixel shows the colour whole, so their colour is
    // made deeper or paler until it keeps a wider margin above 4.5:1 on every background of the
    // palette. Other texts get `color` as it is.
    static QColor forSmallText(const Color& color, const QPalette& palette, const QString& text, int pixelSize);
    // The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
    static double contrast(const QColor& a, const QColor& b);
    // The colour on the way from `preferred` to `toward` nearest to `preferred` that reads at `ratio`
    // against every one of the backgrounds; `toward` itself when none does.
    static QColor readable(const QColor& preferred, const QColor& toward, const QList<QColor>& backgrounds, double ratio);
    // The shade of `intended`'s hue nearest to it, deeper or paler, that reads at `ratio` against
    // every one of the backgrounds it is drawn on (opaque colours), with room left for antialiasing.
    // For text on surfaces that are not the palette's: the floating cards' own themes.
    static QColor readableOn(const QColor& intended, const QList<QColor>& backgrounds, double ratio = 4.5);
    // `color` with its transparency laid over the opaque `below`, as it shows on screen.
    static QColor over(const QColor& color, const QColor& below);
    // The opaque colours that text of the panels and pages is drawn on in this palette: windows,
    // fields, cards, the faces of buttons in the application's style, and the tints of badges and
    // of the selected service card.
    static QList<QColor> backgrounds(const QPalette& palette);

    // A raised card: the radius, the raised fill, a hairline border, and a shadow when lifted.
    static void raise(SurfaceView& view, double radius, bool lifted);
    // A panel's whole content: radius 20, the canvas fill and a hairline border.
    static void style(SurfaceView& panel);

    // The interface font, and its monospaced counterpart, at a size in points.
    static QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
    static QFont monospacedFont(double size, QFont::Weight weight = QFont::Normal);
};
