#include "Features/Speech/OverlayAppearance.h"

#include "Features/Localization/L10n.h"
#include "Platform/UserDefaults.h"

#include <QFontDatabase>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

using Style = OverlayAppearance::Style;
using Accent = OverlayAppearance::Accent;
using Position = OverlayAppearance::Position;

QColor grey(double white)
{
    return QColor::fromRgbF(float(white), float(white), float(white));
}

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

QColor hex(QRgb value)
{
    return QColor(value);
}

const QColor mintDark = rgb(0.55, 0.90, 0.77);
const QColor mintLight = rgb(0.08, 0.45, 0.34);
const QColor lightText = grey(0.95);

struct StyleRow {
    const char* rawValue;
    const char* title;
    QString detail;
    QColor text;
    QColor background;
    QColor preferredAccent;
};

const std::array<StyleRow, Style::auroraVeil + 1>& styleRows()
{
    static const std::array<StyleRow, Style::auroraVeil + 1> rows{{
        {"graphite", "Graphite", L10n::key("Quiet charcoal with a soft, understated edge."), lightText,
         rgb(0.10, 0.12, 0.14), mintDark},
        {"paper", "Paper", L10n::key("Warm white, crisp ink, and a delicate outline."), grey(0.12),
         rgb(0.98, 0.98, 0.97), mintLight},
        {"midnight", "Midnight", L10n::key("Deep indigo for a calm after-dark feel."), lightText,
         rgb(0.10, 0.12, 0.23), mintDark},
        {"frosted", "Frosted", L10n::key("Smoked glass with a soft blur of your desktop."), lightText,
         rgb(0.16, 0.18, 0.21), mintDark},
        {"crystal", "Crystal", L10n::key("Cool translucent glass, an icy rim, and a fine reflected highlight."),
         lightText, hex(0x193D50), mintDark},
        {"aurora", "Aurora", L10n::key("A cool green-blue light drifts around the listening rim."), lightText,
         hex(0x13313B), mintDark},
        {"prism", "Prism", L10n::key("A prism-colored light sweeps around the listening rim."), lightText,
         hex(0x172631), mintDark},
        {"molten", "Molten", L10n::key("A warm amber flare travels around a dark copper rim."), lightText,
         hex(0x3B2525), mintDark},
        {"voltage", "Voltage", L10n::key("A sharp lime-and-cyan current races around the rim."), lightText,
         hex(0x202C2C), mintDark},
        {"deepCurrent", "Deep Current", L10n::key("Deep teal and blue currents move across the entire surface."),
         lightText, hex(0x0A3149), hex(0x66D9DB)},
        {"solarFlare", "Solar Flare", L10n::key("A molten red and amber field flows across the whole surface."),
         lightText, hex(0x51252D), hex(0xFFAE78)},
        {"irisDrift", "Iris Drift", L10n::key("A violet and fuchsia color field glides from left to right."),
         lightText, hex(0x281332), hex(0xD69BEF)},
        {"citrusCurrent", "Citrus Current",
         L10n::key("A deep green and citron color field glides from right to left."), lightText, hex(0x24351A),
         hex(0xB6D776)},
        {"blueCascade", "Blue Cascade", L10n::key("Vertical ice-blue bands slide downward across the surface."),
         lightText, hex(0x142D43), hex(0x72C9F0)},
        {"roseCascade", "Rose Cascade", L10n::key("Vertical rose-pink bands slide upward across the surface."),
         lightText, hex(0x3C1D36), hex(0xE7A0CB)},
        {"forest", "Forest", L10n::key("Inky evergreen framed by a muted brass edge."), lightText, hex(0x102D26),
         mintDark},
        {"jade", "Jade", L10n::key("Luminous emerald shading with the polished finish of jade."), lightText,
         hex(0x09634F), mintDark},
        {"cyberpunk", "Cyberpunk", L10n::key("Violet-black, cyan-to-magenta edges, and precise monospaced type."),
         lightText, hex(0x171029), mintDark},
        {"ruby", "Ruby", L10n::key("Rich wine-red shading, a rose-gold rim, and a subtle gemstone gleam."),
         lightText, hex(0x451326), mintDark},
        {"daylight", "Daylight",
         L10n::key("Start where you are. A rising sun and a golden horizon move with your voice."), hex(0x493426),
         hex(0xFFF0D8), mintLight},
        {"peachBloom", "Peach Bloom",
         L10n::key("Your voice has a place here. A soft conversation bubble opens in a small embrace."),
         hex(0x513238), hex(0xF9DFD8), mintLight},
        {"starlight", "Starlight",
         L10n::key("One thought at a time. A guiding star answers your voice across a quiet night sky."),
         hex(0xE5EAF5), hex(0x202A40), mintDark},
        {"tailwind", "Tailwind", L10n::key("先迈出这一句。A folded wing lifts with your voice, ready to move forward."),
         hex(0x3E311A), hex(0xFFEF94), hex(0xB83E25)},
        {"sidekick", "Sidekick", L10n::key("今天也站在你这边。A little companion listens, softens, and smiles back."),
         hex(0x303A24), hex(0xA5B772), hex(0x7661A2)},
        {"ember", "Ember", L10n::key("不必耀眼，也在发光。A small hearth holds the warmth in every word."),
         hex(0xF5E4D1), hex(0x4E3228), hex(0xFFA15F)},
        {"mixtape", "Mixtape", L10n::key("不必同频，自有节奏。A cassette turns your voice into a moment of your own."),
         hex(0x263F54), hex(0xFBF0DA), hex(0x466C9B)},
        {"hologram", "Hologram",
         L10n::key("Projected layers sweep through translucent blue, like a voice transmitted from the future."),
         hex(0xAEF0FF), hex(0x0A2D3F), hex(0x66EEFF)},
        {"glitch", "Glitch", L10n::key("Digital edges flicker and shift. Your voice cuts through the matrix."),
         hex(0x33FF33), hex(0x0A0F0A), hex(0x33FF33)},
        {"spectrum", "Spectrum",
         L10n::key("Precision columns rise and fall with every syllable, like a sound engineer's display."),
         hex(0xE0E8ED), hex(0x121A1E), hex(0x33CC88)},
        {"campfire", "Campfire",
         L10n::key("这里很温暖。A flickering flame listens and keeps your words safe in the glow."), hex(0xFFD4A8),
         hex(0x2B1710), hex(0xFF9955)},
        {"raindrop", "Raindrop", L10n::key("说出来就好了。Soft ripples carry your voice away, one thought at a time."),
         hex(0xD0E4F0), hex(0x1A262E), hex(0x77B8D8)},
        {"lantern", "Lantern", L10n::key("我会照亮这段路。A warm lantern glows brighter with every word you speak."),
         hex(0x5A4320), hex(0xF5E8CE), hex(0x9B6610)},
        {"hug", "Hug", L10n::key("说吧，我接住了。Two gentle curves open and hold your voice in a soft embrace."),
         hex(0x6D4938), hex(0xFFF1E8), hex(0xC86842)},
        {"marquee", "Marquee",
         L10n::key("Warm theater bulbs chase around a dark velvet border. Your words stay still."), lightText,
         hex(0x281B23), hex(0xFFD28A)},
        {"lightRail", "Light Rail",
         L10n::key("Cool diagonal light bands travel across the background. Your words stay still."), lightText,
         hex(0x10293E), hex(0x76DBF1)},
        {"pixelMarch", "Pixel March",
         L10n::key("Green pixel rows march across a retro display. Your words stay still."), lightText,
         hex(0x10251C), hex(0x94EBA4)},
        {"twinOrbit", "Twin Orbit",
         L10n::key("Two violet light trails pass in opposite directions above and below your words."), lightText,
         hex(0x241A38), hex(0xC7A5FF)},
        {"amberRoute", "Amber Route",
         L10n::key("Amber chevrons glide forward across a warm background. Your words stay still."), lightText,
         hex(0x302411), hex(0xFFD77D)},
        {"aquaCircuit", "Aqua Circuit",
         L10n::key("Long and short cyan segments chase around a precise circuit border."), lightText, hex(0x0C2E33),
         hex(0x75E6E3)},
        {"snowfall", "Snowfall",
         L10n::key("Soft snowflakes drift behind your words, with a little winter crystal beside them."), lightText,
         hex(0x1C2A38), hex(0xB7DFF2)},
        {"embrace", "Embrace",
         L10n::key("A warm embrace holds your voice while a soft line travels around the whole border."),
         hex(0x6D4938), hex(0xFFF1E8), hex(0xC86842)},
        {"meteorShower", "Meteor Shower",
         L10n::key("Small shooting stars leave tapered trails across a quiet midnight sky."), lightText,
         hex(0x0E142B), hex(0xB4C9FF)},
        {"roseRoute", "Rose Route",
         L10n::key("The same forward-moving chevrons as Amber Route, in rose and wine red."), lightText,
         hex(0x341E2C), hex(0xF2B7CF)},
        {"jadeRoute", "Jade Route",
         L10n::key("The same forward-moving chevrons as Amber Route, in jade and deep green."), lightText,
         hex(0x102F29), hex(0x8FE1BC)},
        {"parallax", "Parallax",
         L10n::key("Layers of small lights drift at different depths while your words stay still."), lightText,
         hex(0x152736), hex(0x8ED9F0)},
        {"chromaticTide", "Chromatic Tide",
         L10n::key("Violet, teal, and indigo gradients slowly trade colors across the whole surface."), lightText,
         hex(0x1E1738), hex(0xD0B6F1)},
        {"liquidSilk", "Liquid Silk", L10n::key("Two liquid silk edges gently change shape around a clear center."),
         lightText, hex(0x102C27), hex(0x8DE0B8)},
        {"spotlight", "Spotlight", L10n::key("A soft blue spotlight wanders across a quiet midnight surface."),
         lightText, hex(0x101F33), hex(0x9DCCF5)},
        {"laserPrism", "Laser Prism", L10n::key("Fine colored laser lines cross and pass at different angles."),
         lightText, hex(0x241731), hex(0xF0A9DD)},
        {"satinShimmer", "Satin Shimmer",
         L10n::key("A narrow satin reflection sweeps across warm ivory and softly disappears."), hex(0x51463B),
         hex(0xEEE5DB), hex(0x946044)},
        {"resonance", "Resonance", L10n::key("Your voice expands elliptical ripples; silence lets them settle."),
         lightText, hex(0x0C2D35), hex(0x91DAE9)},
        {"magneticField", "Magnetic Field",
         L10n::key("Your voice bends and shifts magnetic field lines around the text."), lightText, hex(0x251E32),
         hex(0xCEA6F7)},
        {"heartbeatPulse", "Heartbeat Pulse",
         L10n::key("Two gentle beats send a rose pulse through a quiet heart rhythm."), lightText, hex(0x321C2B),
         hex(0xF5A7C0)},
        {"particleBloom", "Particle Bloom",
         L10n::key("Small colored particles bloom outward and dissolve in staggered waves."), lightText,
         hex(0x15253A), hex(0xA7DDEC)},
        {"liquidGlass", "Liquid Glass",
         L10n::key("Translucent liquid glass bends its edges as a soft reflection passes through."), lightText,
         hex(0x153346), hex(0xA2DAF0)},
        {"mistGlass", "Frosted Glass",
         L10n::key("Real frosted glass softens the desktop beneath a slowly breathing mist."), lightText,
         hex(0x213546), hex(0xBED7E5)},
        {"volumetricLight", "Volumetric Light",
         L10n::key("Layered shafts of light gently turn and brighten inside a dark room."), lightText,
         hex(0x1C2330), hex(0xE2C796)},
        {"auroraVeil", "Aurora Veil",
         L10n::key("Green, blue, and violet aurora ribbons fold and breathe across the night."), lightText,
         hex(0x102B2A), hex(0x92E6CD)},
    }};
    return rows;
}

const StyleRow& row(Style style)
{
    return styleRows()[std::size_t(Style::Value(style))];
}

bool among(Style style, std::initializer_list<Style::Value> set)
{
    return std::find(set.begin(), set.end(), Style::Value(style)) != set.end();
}

struct AccentRow {
    const char* rawValue;
    QColor dark;
    QColor light;
};

const std::array<AccentRow, Accent::red + 1>& accentRows()
{
    // NSColor's dark grey is a white of one third.
    static const std::array<AccentRow, Accent::red + 1> rows{{
        {"mint", mintDark, mintLight},
        {"blue", rgb(0.56, 0.78, 1.00), rgb(0.12, 0.40, 0.72)},
        {"lavender", rgb(0.78, 0.72, 1.00), rgb(0.44, 0.31, 0.69)},
        {"peach", rgb(1.00, 0.74, 0.57), rgb(0.68, 0.30, 0.15)},
        {"neutral", grey(0.90), grey(1.0 / 3.0)},
        {"red", rgb(1.00, 0.55, 0.60), rgb(0.72, 0.16, 0.22)},
    }};
    return rows;
}

template <typename Case>
QList<Case> casesUpTo(typename Case::Value last)
{
    QList<Case> cases;
    for (int i = 0; i <= int(last); ++i)
        cases.append(Case(typename Case::Value(i)));
    return cases;
}

template <typename Case>
std::optional<Case> caseNamed(const QString& rawValue)
{
    for (const Case& candidate : Case::allCases())
        if (candidate.rawValue() == rawValue)
            return candidate;
    return std::nullopt;
}

} // namespace

std::optional<Style> Style::fromRawValue(const QString& rawValue)
{
    return caseNamed<Style>(rawValue);
}

QString Style::rawValue() const
{
    return QString::fromLatin1(row(*this).rawValue);
}

const QList<Style>& Style::allCases()
{
    static const QList<Style> cases = casesUpTo<Style>(auroraVeil);
    return cases;
}

QString Style::title() const
{
    return QString::fromLatin1(row(*this).title);
}

QString Style::detail() const
{
    return row(*this).detail;
}

QString Style::listeningText() const
{
    switch (value) {
    case daylight: return L10n::key("Start where you are…");
    case peachBloom: return L10n::key("Take your time…");
    case starlight: return L10n::key("One thought at a time…");
    case tailwind: return L10n::key("先迈出这一句。");
    case sidekick: return L10n::key("嗯，我在听。");
    case ember: return L10n::key("小小一句，也有力量。");
    case mixtape: return L10n::key("轮到你的声音。");
    case campfire: return L10n::key("这里很温暖。");
    case raindrop: return L10n::key("说出来就好了。");
    case lantern: return L10n::key("我会照亮这段路。");
    case hug: return L10n::key("说吧，我接住了。");
    default: return L10n::key("Listening…");
    }
}

std::optional<QString> Style::completionText() const
{
    switch (value) {
    case tailwind: return L10n::key("已发送 · 这一句，出发了。");
    case sidekick: return L10n::key("已发送 · 听见你了。");
    case ember: return L10n::key("已发送 · 想法留下来了。");
    case mixtape: return L10n::key("已发送 · 你的节奏，收好了。");
    case campfire: return L10n::key("已发送 · 火光会记住你说的话。");
    case raindrop: return L10n::key("已发送 · 让它随雨声走吧。");
    case lantern: return L10n::key("已发送 · 下一步也有光。");
    case hug: return L10n::key("已发送 · 你的话被好好抱住了。");
    default: return std::nullopt;
    }
}

bool Style::isLight() const
{
    return among(*this,
                 {paper, daylight, peachBloom, tailwind, sidekick, mixtape, lantern, hug, embrace, satinShimmer});
}

bool Style::isMotif() const
{
    return among(*this, {daylight, peachBloom, starlight, tailwind, sidekick, ember, mixtape, spectrum, campfire,
                         raindrop, lantern, hug, snowfall, embrace});
}

bool Style::isCompanion() const
{
    return among(*this, {tailwind, sidekick, ember, mixtape, campfire, raindrop, lantern, hug});
}

bool Style::isGlass() const
{
    return among(*this, {frosted, crystal, liquidGlass, mistGlass});
}

bool Style::isParticle() const
{
    return among(*this, {raindrop, snowfall, meteorShower});
}

bool Style::isAmbientMotif() const
{
    return among(*this, {campfire, lantern, hug, embrace});
}

bool Style::isMotionArtwork() const
{
    return value >= parallax;
}

QColor Style::textColor() const
{
    return row(*this).text;
}

QColor Style::background() const
{
    return row(*this).background;
}

QColor Style::preferredAccent() const
{
    return row(*this).preferredAccent;
}

QFont Style::font() const
{
    // Sizes are in pixels so that the label keeps its proportion to the 38-pixel pill on every
    // screen density setting. There is no rounded system design here; those styles keep the
    // plain face, as they do wherever the design is missing.
    QFont font;
    switch (value) {
    case cyberpunk:
    case mixtape:
    case glitch:
    case pixelMarch:
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(12);
        font.setWeight(QFont::Medium);
        return font;
    case daylight:
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        return font;
    default:
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
        return font;
    }
}

std::optional<Accent> Accent::fromRawValue(const QString& rawValue)
{
    return caseNamed<Accent>(rawValue);
}

QString Accent::rawValue() const
{
    if (value == theme)
        return QStringLiteral("theme");
    return QString::fromLatin1(accentRows()[std::size_t(value)].rawValue);
}

const QList<Accent>& Accent::allCases()
{
    static const QList<Accent> cases = casesUpTo<Accent>(theme);
    return cases;
}

QColor Accent::color(Style on) const
{
    if (value == theme)
        return on.preferredAccent();
    const AccentRow& accent = accentRows()[std::size_t(value)];
    return on.isLight() ? accent.light : accent.dark;
}

std::optional<Position> Position::fromRawValue(const QString& rawValue)
{
    return caseNamed<Position>(rawValue);
}

QString Position::rawValue() const
{
    switch (value) {
    case top: return QStringLiteral("top");
    case center: return QStringLiteral("center");
    case bottom: break;
    }
    return QStringLiteral("bottom");
}

const QList<Position>& Position::allCases()
{
    static const QList<Position> cases = casesUpTo<Position>(center);
    return cases;
}

OverlayAppearance OverlayAppearance::load(const UserDefaults& defaults)
{
    OverlayAppearance appearance;
    if (const auto stored = defaults.string(styleKey))
        appearance.style = Style::fromRawValue(*stored).value_or(appearance.style);
    if (const auto stored = defaults.string(accentKey))
        appearance.accent = Accent::fromRawValue(*stored).value_or(appearance.accent);
    if (const auto stored = defaults.string(positionKey))
        appearance.position = Position::fromRawValue(*stored).value_or(appearance.position);
    return appearance;
}

void OverlayAppearance::save(UserDefaults& defaults) const
{
    defaults.setString(styleKey, style.rawValue());
    defaults.setString(accentKey, accent.rawValue());
    defaults.setString(positionKey, position.rawValue());
}
