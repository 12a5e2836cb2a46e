#include "Features/Panel/PanelTheme.h"

#include "Features/Panel/SurfaceView.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace {

// `from` carried toward `to` by `amount` (0 keeps `from`, 1 gives `to`), opaque.
QColor mix(const QColor& from, const QColor& to, double amount)
{
    const auto channel = [amount](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
                            float(channel(from.blueF(), to.blueF())));
}

// A palette colour with any transparency laid over the palette's window, as it shows on screen.
QColor opaque(const QPalette& palette, QPalette::ColorRole role)
{
    const QColor color = palette.color(role);
    if (color.alpha() == 255)
        return color;
    QColor window = palette.color(QPalette::Window);
    window.setAlpha(255);
    return mix(window, QColor(color.red(), color.green(), color.blue()), color.alphaF());
}

double luminance(const QColor& color)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// The faces the application's style gives a push button in this palette, at rest and under the
// pointer, top to bottom: what the text of a button is drawn on. Drawn once per palette and style.
QList<QColor> buttonFaces(const QPalette& palette)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return {};
    QStyle* style = QApplication::style();
    static QPointer<QStyle> drawnWith;
    static QHash<qint64, QList<QColor>> drawn;
    if (drawnWith != style || drawn.size() > 64) {
        drawn.clear();
        drawnWith = style;
    }
    const auto found = drawn.constFind(palette.cacheKey());
    if (found != drawn.cend())
        return *found;
    QList<QColor> faces;
    const QSize size(64, 28);
    for (const QStyle::State state : { QStyle::State_Enabled | QStyle::State_Raised,
             QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver }) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(opaque(palette, QPalette::Window));
        QStyleOptionButton option;
        option.rect = QRect(QPoint(), size);
        option.palette = palette;
        option.state = state;
        QPainter painter(&image);
        style->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter);
        painter.end();
        // The column through the middle, clear of the frame at the top and bottom.
        for (int y = 5; y < size.height() - 5; ++y) {
            const QColor face = QColor::fromRgb(image.pixel(size.width() / 2, y) | 0xFF000000u);
            if (!faces.contains(face))
                faces.append(face);
        }
    }
    drawn.insert(palette.cacheKey(), faces);
    return faces;
}

// Small antialiased glyphs and thin outlines rarely show their full colour on any pixel: the colours
// made to reach a contrast keep this much above it.
constexpr double reserve = 1.25;
// Coloured texts are drawn mostly in medium and bold weights, whose stems show their full colour; a
// grey's whole reserve would leave a red on a dark button face all but white.
constexpr double colouredReserve = 1.1;

// Han characters this small or smaller are drawn with strokes about a pixel wide; their colours
// keep this much above the contrast asked of text.
constexpr int smallHanSize = 12;
constexpr double hanReserve = 1.6;

} // namespace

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

PanelTheme::Color PanelTheme::Color::readable(QPalette::ColorRole role, double ratio)
{
    Color color;
    color.kind = Kind::readable;
    color.paletteRole = role;
    color.ratio = ratio;
    return color;
}

PanelTheme::Color PanelTheme::Color::tone(QRgb light, QRgb dark, double ratio)
{
    Color color = pair(light, dark);
    color.kind = Kind::tone;
    color.ratio = ratio;
    return color;
}

PanelTheme::Color PanelTheme::Color::faded(double fade, double ratio)
{
    Color color;
    color.kind = Kind::faded;
    color.alpha = fade;
    color.ratio = ratio;
    return color;
}

QColor PanelTheme::Color::resolved(const QPalette& palette) const
{
    switch (kind) {
    case Kind::fixed:
        return light;
    case Kind::pair:
        return isDark(palette) ? dark : light;
    case Kind::tone:
        return readableOn(isDark(palette) ? dark : light, backgrounds(palette), ratio);
    case Kind::readable:
        return readableOn(opaque(palette, paletteRole), backgrounds(palette), ratio);
    case Kind::faded: {
        const QColor text = opaque(palette, QPalette::WindowText);
        return PanelTheme::readable(mix(text, opaque(palette, QPalette::Window), alpha), text, backgrounds(palette),
                                    ratio * reserve);
    }
    case Kind::role:
        break;
    }
    QColor color = palette.color(paletteRole);
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QColor PanelTheme::forSmallText(const Color& color, const QPalette& palette, const QString& text, int pixelSize)
{
    const QColor shown = color.resolved(palette);
    const bool han = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Han; });
    if (!han || pixelSize > smallHanSize)
        return shown;
    const QList<QColor> grounds = backgrounds(palette);
    const auto weakest = [&](const QColor& candidate) {
        double least = 21;
        for (const QColor& ground : grounds)
            least = std::min(least, contrast(candidate, ground));
        return least;
    };
    const QColor toward = weakest(Qt::black) >= weakest(Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
    return readable(over(shown, opaque(palette, QPalette::Window)), toward, grounds, 4.5 * hanReserve);
}

double PanelTheme::contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor PanelTheme::readable(const QColor& preferred, const QColor& toward, const QList<QColor>& backgrounds, double ratio)
{
    const auto reads = [&](const QColor& color) {
        return std::all_of(backgrounds.begin(), backgrounds.end(),
                           [&](const QColor& background) { return contrast(color, background) >= ratio; });
    };
    constexpr int steps = 40;
    for (int step = 0; step < steps; ++step) {
        const QColor color = mix(preferred, toward, double(step) / steps);
        if (reads(color))
            return color;
    }
    return toward;
}

QColor PanelTheme::readableOn(const QColor& intended, const QList<QColor>& backgrounds, double ratio)
{
    // Deeper toward black or paler toward white, whichever reads better on all of them; mixing with
    // either keeps the hue.
    const auto weakest = [&](const QColor& color) {
        double least = 21;
        for (const QColor& background : backgrounds)
            least = std::min(least, contrast(color, background));
        return least;
    };
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const QColor toward = weakest(black) >= weakest(white) ? black : white;
    QColor preferred = intended;
    preferred.setAlpha(255);
    return readable(preferred, toward, backgrounds, ratio * colouredReserve);
}

QColor PanelTheme::over(const QColor& color, const QColor& below)
{
    QColor ground = below;
    ground.setAlpha(255);
    return mix(ground, QColor(color.red(), color.green(), color.blue()), color.alphaF());
}

QList<QColor> PanelTheme::backgrounds(const QPalette& palette)
{
    const QColor window = opaque(palette, QPalette::Window);
    const QColor base = opaque(palette, QPalette::Base);
    // The text of fields, which a label given a colour of its own leaves alone: the tints come out
    // the same in a coloured label's palette as in its page's.
    const QColor text = opaque(palette, QPalette::Text);
    const QColor highlight = opaque(palette, QPalette::Highlight);
    const QColor selected = mix(base, highlight, 0.1);
    // The plain ones, the faint tints of badges and of the selected service card drawn on them, an
    // accent badge on the selected card, and the faces of buttons.
    QList<QColor> list { window, base, canvas().resolved(palette), sidebar().resolved(palette),
        raised().resolved(palette), mix(window, text, 0.07), mix(base, text, 0.07), selected, mix(selected, text, 0.07),
        mix(base, highlight, 0.17) };
    // Faces the palette's own text would not read on belong to another palette: a card that sets
    // its own window and text leaves the application's buttons in place.
    for (const QColor& face : buttonFaces(palette)) {
        if (contrast(face, text) >= 4.5)
            list.append(face);
    }
    return list;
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
    // Few fonts have a semibold face. Latin text gets the bold one anyway, but Chinese text falls
    // back to a font with a regular face only, which is made bold only when bold is asked for.
    font.setWeight(weight == QFont::DemiBold ? QFont::Bold : weight);
    return font;
}

QFont PanelTheme::monospacedFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}
