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

QColor hex(QRgb value, double alpha = 1)
{
    QColor color(value);
    color.setAlphaF(float(alpha));
    return color;
}

QColor alpha(Qt::GlobalColor base, double alpha)
{
    QColor color(base);
    color.setAlphaF(float(alpha));
    return color;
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

QString Style::processingText() const
{
    switch (value) {
    case tailwind: return L10n::key("正在收好这一句…");
    case sidekick: return L10n::key("正在整理你的话…");
    case ember: return L10n::key("正在留下这一点光…");
    case mixtape: return L10n::key("正在收录这一段…");
    case campfire: return L10n::key("正在守护这份温度…");
    case raindrop: return L10n::key("正在接住这些话…");
    case lantern: return L10n::key("正在提着灯继续走…");
    case hug: return L10n::key("正在好好收下…");
    default: return L10n::key("Processing…");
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

QList<QColor> Style::surfaceColors() const
{
    switch (value) {
    case crystal: return {hex(0x244B5F), hex(0x142F41)};
    case aurora: return {hex(0x17404A), hex(0x102630)};
    case prism: return {hex(0x293D48), hex(0x172631)};
    case molten: return {hex(0x512B27), hex(0x2C1D22)};
    case voltage: return {hex(0x2B4140), hex(0x172425)};
    case deepCurrent: return {hex(0x0A3149), hex(0x0A3B4A)};
    case solarFlare: return {hex(0x51252D), hex(0x632B30)};
    case irisDrift: return {hex(0x321840), hex(0x45204D)};
    case citrusCurrent: return {hex(0x24351A), hex(0x2D3B19)};
    case blueCascade: return {hex(0x142D43), hex(0x183750)};
    case roseCascade: return {hex(0x3C1D36), hex(0x49203B)};
    case forest: return {hex(0x193D30), hex(0x0B211C)};
    case jade: return {hex(0x147D60), hex(0x07503E)};
    case cyberpunk: return {hex(0x111E32), hex(0x271032)};
    case ruby: return {hex(0x682032), hex(0x310F21)};
    case daylight: return {hex(0xFFF8E8), hex(0xF9E4B9)};
    case peachBloom: return {hex(0xFFF1EB), hex(0xF2D0D1)};
    case starlight: return {hex(0x172D40), hex(0x131B32)};
    case tailwind: return {hex(0xFFF4B4), hex(0xFFEB8A)};
    case sidekick: return {hex(0xEBF3B4), hex(0xE0EE9A)};
    case ember: return {hex(0x332520), hex(0x201E20)};
    case mixtape: return {hex(0xFBF0DA), hex(0xF8EBD6)};
    case hologram: return {hex(0x0F3D54), hex(0x06212E)};
    case glitch: return {hex(0x0D1510), hex(0x050A07)};
    case spectrum: return {hex(0x1A2429), hex(0x0E1316)};
    case campfire: return {hex(0x4A2314), hex(0x1C100A)};
    case raindrop: return {hex(0x213039), hex(0x151E25)};
    case lantern: return {hex(0xFFF1D4), hex(0xF5DCAF)};
    case hug:
    case embrace: return {hex(0xFFF8F0), hex(0xFFEADA)};
    case marquee: return {hex(0x33242A), hex(0x201720)};
    case lightRail: return {hex(0x133149), hex(0x0D2037)};
    case pixelMarch: return {hex(0x163223), hex(0x0D2118)};
    case twinOrbit: return {hex(0x2C2045), hex(0x1C162F)};
    case amberRoute: return {hex(0x382B16), hex(0x231D12)};
    case aquaCircuit: return {hex(0x10373C), hex(0x0A242B)};
    case snowfall: return {hex(0x22394B), hex(0x14232F)};
    case meteorShower: return {hex(0x151D37), hex(0x0B1224)};
    case roseRoute: return {hex(0x38202D), hex(0x251823)};
    case jadeRoute: return {hex(0x14382F), hex(0x0D251F)};
    case parallax: return {hex(0x193348), hex(0x102431)};
    case chromaticTide: return {hex(0x241B42), hex(0x17263E)};
    case liquidSilk: return {hex(0x153B31), hex(0x0F2925)};
    case spotlight: return {hex(0x172B42), hex(0x0D1A2B)};
    case laserPrism: return {hex(0x2D1D3D), hex(0x19152D)};
    case satinShimmer: return {hex(0xF3E9DF), hex(0xE9DDD0)};
    case resonance: return {hex(0x123B43), hex(0x0C2730)};
    case magneticField: return {hex(0x302540), hex(0x1B192C)};
    case heartbeatPulse: return {hex(0x3A2131), hex(0x241926)};
    case particleBloom: return {hex(0x192C42), hex(0x111C31)};
    case liquidGlass: return {hex(0x17394E), hex(0x102B3C)};
    case mistGlass: return {hex(0x263D50), hex(0x1B2C3A)};
    case volumetricLight: return {hex(0x253040), hex(0x171D2A)};
    case auroraVeil: return {hex(0x12372E), hex(0x14233E)};
    default: return {background(), background()};
    }
}

QList<QColor> Style::edgeColors() const
{
    // The nine-colour rims frame a lit arc of five colours between two clear stops at either end.
    const auto arc = [](std::initializer_list<QColor> lit) {
        QList<QColor> colors{Qt::transparent, Qt::transparent};
        colors.append(QList<QColor>(lit));
        colors.append({Qt::transparent, Qt::transparent});
        return colors;
    };
    switch (value) {
    case paper:
    case satinShimmer: return {alpha(Qt::black, 0.16), alpha(Qt::black, 0.16)};
    case crystal: return {hex(0xD2F7FF, 0.8), hex(0x709BBE, 0.35)};
    case aurora: return arc({hex(0x4CEAD0, 0.72), hex(0x58F3D4), hex(0xD5FFF5), hex(0x83CEFF), hex(0x5E91F5)});
    case prism: return arc({hex(0x30DCCB, 0.72), hex(0x52F2E0), hex(0xF4FFFF), hex(0xB9A0FF), hex(0xAA96FF)});
    case molten: return arc({hex(0xF56B4D, 0.72), hex(0xFF8159), hex(0xFFF0B2), hex(0xFFC45C), hex(0xFF873F)});
    case voltage: return arc({hex(0xA9E84B, 0.72), hex(0xC7FF63), hex(0xF8FFE2), hex(0x59E4DC), hex(0x21BCD0)});
    case hologram: return arc({hex(0x33D9FF, 0.72), hex(0x66EEFF), hex(0xCCFFFF), hex(0x88EEFF), hex(0x44CCEE)});
    case deepCurrent:
    case solarFlare:
    case irisDrift:
    case citrusCurrent:
    case blueCascade:
    case roseCascade: return {alpha(Qt::white, 0.18)};
    case forest: return {hex(0xB7AC78, 0.65), hex(0x567C60, 0.35)};
    case jade: return {hex(0x9AF2C2, 0.85), hex(0x40AD90, 0.35)};
    case cyberpunk: return {hex(0x45E8F0), hex(0x9766E8), hex(0xEE69C4)};
    case ruby: return {hex(0xF3B0A7, 0.75), hex(0xA94265, 0.5)};
    case daylight: return {hex(0xC69B62, 0.55), hex(0xBB8C54, 0.25)};
    case peachBloom: return {hex(0xFFF9F0), hex(0xC58186, 0.45)};
    case starlight: return {hex(0xC2CFE8, 0.6), hex(0x7087AD, 0.25)};
    case tailwind: return {hex(0xE0C571), hex(0xB8984F)};
    case sidekick: return {hex(0xB2C579), hex(0x819447)};
    case ember: return {hex(0xB87E55), hex(0x6C4435)};
    case mixtape: return {hex(0x3C5A70), hex(0x78929F)};
    case glitch: return {hex(0x33FF33, 0.85), hex(0x00CC00, 0.5)};
    case spectrum: return {hex(0x556B78, 0.65), hex(0x38454F, 0.35)};
    case campfire: return {hex(0xFFAA55, 0.75), hex(0xCC5522, 0.5)};
    case raindrop: return {hex(0x88CCE5, 0.65), hex(0x557A95, 0.35)};
    case lantern: return {hex(0xDDA859, 0.75), hex(0xB88942, 0.45)};
    case hug:
    case embrace: return {hex(0xFFB899, 0.65), hex(0xCC8866, 0.35)};
    case marquee: return {hex(0xA46C45, 0.4)};
    case lightRail: return {hex(0x369CB2, 0.55), hex(0x1E4E70)};
    default: return {alpha(Qt::white, 0.16), alpha(Qt::white, 0.16)};
    }
}

QList<QColor> Style::glassColors() const
{
    switch (value) {
    case crystal: return {hex(0x164357, 0.72), hex(0x0D233C, 0.8)};
    case liquidGlass: return {hex(0x16354A, 0.9), hex(0x0D2636, 0.94)};
    case mistGlass: return {hex(0x263D50, 0.9), hex(0x1B2C3A, 0.94)};
    default: return {alpha(Qt::black, 0.28), alpha(Qt::black, 0.28)};
    }
}

QList<QColor> Style::flowingSurfaceColors() const
{
    // Four flat bands with short blends between them, the last blending back into the first.
    const auto bands = [](QRgb a, QRgb b, QRgb c, QRgb d) {
        return QList<QColor>{hex(a), hex(a), hex(b), hex(b), hex(c), hex(c), hex(d), hex(d), hex(a)};
    };
    switch (value) {
    case deepCurrent: return {hex(0x063A5B), hex(0x075D70), hex(0x0D5D55), hex(0x173F72)};
    case solarFlare: return {hex(0x632229), hex(0x793127), hex(0x71331F), hex(0x5C2750)};
    case irisDrift: return bands(0x351342, 0xA1296E, 0x452052, 0x763D9A);
    case citrusCurrent: return bands(0x293C18, 0x445918, 0x334318, 0x514316);
    case blueCascade: return bands(0x14324C, 0x194A72, 0x1B4168, 0x205166);
    case roseCascade: return bands(0x421D3B, 0x8C356A, 0x55244D, 0x854055);
    default: return {};
    }
}

std::optional<QList<double>> Style::flowingSurfaceLocations() const
{
    switch (value) {
    case irisDrift:
    case citrusCurrent:
    case blueCascade:
    case roseCascade: return QList<double>{0, 0.09, 0.12, 0.28, 0.31, 0.54, 0.57, 0.79, 1};
    default: return std::nullopt;
    }
}

QList<QColor> Style::motionColors() const
{
    switch (value) {
    case chromaticTide: return {hex(0x3E2556), hex(0x18434B), hex(0x46304F), hex(0x243C5D)};
    case laserPrism: return {hex(0x633950), hex(0x1F5263), hex(0x4B4269)};
    case particleBloom: return {hex(0x315E73), hex(0x5B3D69), hex(0x296252)};
    case volumetricLight: return {hex(0x35546E), hex(0x615135), hex(0x4A476B)};
    case auroraVeil: return {hex(0x1B5E57), hex(0x244B74), hex(0x514068)};
    default: break;
    }
    if (!isMotionArtwork())
        return {};
    return surfaceColors() << ornamentColor();
}

QColor Style::ornamentColor() const
{
    switch (value) {
    case daylight: return hex(0xBF7929);
    case peachBloom: return hex(0xBD6D82);
    case tailwind: return hex(0xB8772D);
    case sidekick: return hex(0x627938);
    case ember: return hex(0xFFAE72);
    case mixtape: return hex(0x466C9B);
    case hologram: return hex(0x66EEFF);
    case glitch: return hex(0x33FF33);
    case spectrum: return hex(0x33AA77);
    case campfire: return hex(0xFF9955);
    case raindrop: return hex(0x77B8D8);
    case lantern: return hex(0x9B6610);
    case hug:
    case embrace: return hex(0xC86842);
    case marquee: return hex(0xFFD28A);
    case lightRail: return hex(0x1C5872);
    case pixelMarch: return hex(0x285C3E);
    case twinOrbit: return hex(0xC7A5FF);
    case amberRoute: return hex(0x634B1B);
    case aquaCircuit: return hex(0x75E6E3);
    case snowfall: return hex(0xA8CFE5);
    case meteorShower: return hex(0x8B9BD0);
    case roseRoute: return hex(0x6D3B53);
    case jadeRoute: return hex(0x245B48);
    case parallax: return hex(0x2C5872);
    case chromaticTide: return hex(0x553063);
    case liquidSilk: return hex(0x285C4F);
    case spotlight: return hex(0x1C4D70);
    case laserPrism: return hex(0x633950);
    case satinShimmer: return hex(0xFFF9F1);
    case resonance: return hex(0x25576A);
    case magneticField: return hex(0x584368);
    case heartbeatPulse: return hex(0x6E354F);
    case particleBloom: return hex(0x315E73);
    case liquidGlass: return hex(0x285D73);
    case mistGlass: return hex(0x35556A);
    case volumetricLight: return hex(0x4B566F);
    case auroraVeil: return hex(0x1B5E57);
    default: return hex(0xA4CDE4);
    }
}

QColor Style::motifBackground() const
{
    switch (value) {
    case daylight: return hex(0xF2D28C);
    case peachBloom: return hex(0xF7E1DF);
    case lantern: return hex(0xEED89E);
    case tailwind:
    case sidekick:
    case ember:
    case mixtape:
    case spectrum:
    case campfire:
    case raindrop:
    case hug:
    case snowfall:
    case embrace: return surfaceColors().first();
    default: return hex(0x253D55);
    }
}

QColor Style::surfaceDetailColor() const
{
    switch (value) {
    case tailwind: return hex(0xCB4A2D);
    case ember: return hex(0x4E3228);
    case mixtape: return hex(0xF1DCC6);
    case spectrum: return hex(0x0E1518);
    case campfire: return hex(0x2B1710);
    case raindrop: return hex(0x1A262E);
    case lantern: return hex(0xE5D2A8);
    case hug: return hex(0xFFE8D8);
    default: return motifBackground();
    }
}

QPainterPath Style::outline(const QRectF& rect) const
{
    const double x0 = rect.left(), x1 = rect.right(), y0 = rect.top(), y1 = rect.bottom(), h = rect.height();
    QPainterPath path;
    switch (value) {
    case peachBloom:
        // A speech bubble whose small tail reaches the bottom edge near the right end.
        path.moveTo(x0 + 17, y0 + 4);
        path.lineTo(x1 - 34, y0 + 4);
        path.quadTo(x1 - 23, y0, x1 - 12, y0);
        path.quadTo(x1 - 16, y0 + 3, x1 - 16, y0 + 8);
        path.cubicTo(x1 - 6, y0 + 8, x1, y0 + 12, x1, y0 + 21);
        path.quadTo(x1, y1, x1 - 17, y1);
        path.lineTo(x0 + 17, y1);
        path.quadTo(x0, y1, x0, y0 + 21);
        path.quadTo(x0, y0 + 4, x0 + 17, y0 + 4);
        path.closeSubpath();
        return path;
    case starlight:
        path.moveTo(x0 + 8, y0);
        path.lineTo(x1 - 8, y0);
        path.lineTo(x1, y0 + 8);
        path.lineTo(x1, y1 - 8);
        path.lineTo(x1 - 8, y1);
        path.lineTo(x0 + 8, y1);
        path.lineTo(x0, y1 - 8);
        path.lineTo(x0, y0 + 8);
        path.closeSubpath();
        return path;
    case tailwind:
        path.moveTo(x0, y0);
        path.lineTo(x1 - 17, y0);
        path.lineTo(x1, y0 + h / 2);
        path.lineTo(x1 - 17, y1);
        path.lineTo(x0, y1);
        path.lineTo(x0 + 6, y0 + h / 2);
        path.closeSubpath();
        return path;
    case sidekick:
    case ember: {
        // Radii of the corners at (x0, y0), (x1, y0), (x1, y1) and (x0, y1).
        const std::array<double, 4> r = value == sidekick ? std::array<double, 4>{16, 8, 18, 18}
                                                          : std::array<double, 4>{5, 5, 15, 15};
        path.moveTo(x0 + r[0], y0);
        path.lineTo(x1 - r[1], y0);
        path.quadTo(x1, y0, x1, y0 + r[1]);
        path.lineTo(x1, y1 - r[2]);
        path.quadTo(x1, y1, x1 - r[2], y1);
        path.lineTo(x0 + r[3], y1);
        path.quadTo(x0, y1, x0, y1 - r[3]);
        path.lineTo(x0, y0 + r[0]);
        path.quadTo(x0, y0, x0 + r[0], y0);
        path.closeSubpath();
        return path;
    }
    default: break;
    }
    double radius = 19;
    switch (value) {
    case voltage:
    case solarFlare:
    case citrusCurrent:
    case blueCascade:
    case cyberpunk:
    case amberRoute:
    case roseRoute:
    case jadeRoute: radius = 10; break;
    case irisDrift: radius = 14; break;
    case roseCascade: radius = 16; break;
    case daylight: radius = 9; break;
    case mixtape: radius = 5; break;
    case glitch: radius = 7; break;
    case spectrum:
    case lightRail:
    case aquaCircuit: radius = 8; break;
    case pixelMarch: radius = 6; break;
    default: break;
    }
    radius = std::min(h / 2, radius);
    path.addRoundedRect(rect, radius, radius);
    return path;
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
