#include "Features/Panel/PanelTheme.h"

#include "Features/Panel/SurfaceView.h"

#include <QFontDatabase>

#include <cmath>

PanelTheme::Color::Color(const QColor& color)
    : light(color)
    , dark(color)
{
}

PanelTheme::Color PanelTheme::Color::pair(QRgb light, QRgb dark)
{
    Color color;
    color.kind = Kind::pair;
    color.light = QColor::fromRgb(light);
    color.dark = QColor::fromRgb(dark);
    return color;
}

PanelTheme::Color PanelTheme::Color::role(QPalette::ColorRole role, double alpha)
{
    Color color;
    color.kind = Kind::role;
    color.paletteRole = role;
    color.alpha = alpha;
    return color;
}

QColor PanelTheme::Color::resolved(const QPalette& palette) const
{
    switch (kind) {
    case Kind::fixed:
        return light;
    case Kind::pair:
        return isDark(palette) ? dark : light;
    case Kind::role:
        break;
    }
    QColor color = palette.color(paletteRole);
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

PanelTheme::Color PanelTheme::dynamic(int light, int dark)
{
    return Color::pair(QRgb(0xFF000000u | (unsigned(light) & 0xFFFFFFu)), QRgb(0xFF000000u | (unsigned(dark) & 0xFFFFFFu)));
}

bool PanelTheme::isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

const PanelTheme::Color& PanelTheme::canvas()
{
    static const Color color = dynamic(0xFAFAF9, 0x1C1C1E);
    return color;
}

const PanelTheme::Color& PanelTheme::sidebar()
{
    static const Color color = dynamic(0xF2F2F0, 0x252527);
    return color;
}

const PanelTheme::Color& PanelTheme::raised()
{
    static const Color color = dynamic(0xFFFFFF, 0x2C2C2F);
    return color;
}

const PanelTheme::Color& PanelTheme::hairline()
{
    static const Color color = Color::role(QPalette::WindowText, 0.11);
    return color;
}

const PanelTheme::Color& PanelTheme::bubble()
{
    static const Color color = Color::role(QPalette::Highlight, 0.1);
    return color;
}

void PanelTheme::raise(SurfaceView& view, double radius, bool lifted)
{
    view.setRadius(radius);
    view.setFill(raised());
    view.setBorder(hairline());
    view.setLifted(lifted);
}

void PanelTheme::style(SurfaceView& panel)
{
    panel.setRadius(20);
    panel.setFill(canvas());
    panel.setBorder(hairline());
}

QFont PanelTheme::systemFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}

QFont PanelTheme::monospacedFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}
