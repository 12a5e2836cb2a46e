#include "Features/Localization/L10n.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Platform/UserDefaults.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using Style = OverlayAppearance::Style;
using Accent = OverlayAppearance::Accent;
using Position = OverlayAppearance::Position;

QString rgbText(const QColor& color)
{
    return QStringLiteral("%1, %2, %3")
        .arg(color.redF(), 0, 'f', 2)
        .arg(color.greenF(), 0, 'f', 2)
        .arg(color.blueF(), 0, 'f', 2);
}

QList<Style> stylesWhere(bool (Style::*member)() const)
{
    QList<Style> styles;
    for (const Style& style : Style::allCases())
        if ((style.*member)())
            styles.append(style);
    return styles;
}

} // namespace

TEST(OverlayAppearance, EveryCombinationRoundTripsThroughTheDefaults)
{
    UserDefaults defaults;
    for (const Style& style : Style::allCases()) {
        for (const Accent& accent : Accent::allCases()) {
            for (const Position& position : Position::allCases()) {
                const OverlayAppearance appearance{style, accent, position};
                appearance.save(defaults);
                ASSERT_EQ(OverlayAppearance::load(defaults), appearance)
                    << style.rawValue().toStdString() << " " << accent.rawValue().toStdString() << " "
                    << position.rawValue().toStdString();
            }
        }
    }
    EXPECT_EQ(defaults.string("overlayStyle"), "auroraVeil");
    EXPECT_EQ(defaults.string("overlayAccent"), "theme");
    EXPECT_EQ(defaults.string("overlayPosition"), "center");
}

TEST(OverlayAppearance, UnknownOrMissingStoredValuesFallBackFieldByField)
{
    struct Case {
        std::optional<QString> style, accent, position;
        OverlayAppearance expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, {Style::graphite, Accent::mint, Position::bottom}},
        {"Graphite", "blue", "top", {Style::graphite, Accent::blue, Position::top}},
        {"mistGlass", std::nullopt, std::nullopt, {Style::mistGlass, Accent::mint, Position::bottom}},
        {"ruby", "purple", "center", {Style::ruby, Accent::mint, Position::center}},
        {"ruby", "theme", "middle", {Style::ruby, Accent::theme, Position::bottom}},
        {"", " mint", "Bottom", {Style::graphite, Accent::mint, Position::bottom}},
    };
    for (const Case& c : cases) {
        UserDefaults defaults;
        if (c.style)
            defaults.setString("overlayStyle", *c.style);
        if (c.accent)
            defaults.setString("overlayAccent", *c.accent);
        if (c.position)
            defaults.setString("overlayPosition", *c.position);
        EXPECT_EQ(OverlayAppearance::load(defaults), c.expected) << c.style.value_or("-").toStdString();
        // Loading never rewrites what is stored.
        EXPECT_EQ(defaults.string("overlayStyle"), c.style);
    }

    UserDefaults wrongType;
    wrongType.setInteger("overlayStyle", 3);
    wrongType.setBool("overlayAccent", true);
    EXPECT_EQ(OverlayAppearance::load(wrongType), OverlayAppearance());
    EXPECT_EQ(Style::fromRawValue("mistGlass")->title(), "Frosted Glass");
    EXPECT_EQ(Style::fromRawValue("frosted")->title(), "Frosted");
}

TEST(OverlayAppearance, CatalogueHasEveryStyleInOrderWithItsSets)
{
    const QList<Style>& styles = Style::allCases();
    ASSERT_EQ(styles.size(), 58);
    EXPECT_EQ(styles.first().rawValue(), "graphite");
    EXPECT_EQ(styles[26].rawValue(), "hologram");
    EXPECT_EQ(styles[44].rawValue(), "parallax");
    EXPECT_EQ(styles.last().rawValue(), "auroraVeil");
    QSet<QString> rawValues, titles, details;
    for (const Style& style : styles) {
        rawValues.insert(style.rawValue());
        titles.insert(style.title());
        details.insert(style.detail());
        EXPECT_EQ(Style::fromRawValue(style.rawValue()), style);
    }
    EXPECT_EQ(rawValues.size(), 58);
    EXPECT_EQ(titles.size(), 58);
    EXPECT_EQ(details.size(), 58);
    EXPECT_EQ(Style(Style::deepCurrent).title(), "Deep Current");
    EXPECT_EQ(Style(Style::tailwind).detail(),
              QString::fromUtf8("先迈出这一句。A folded wing lifts with your voice, ready to move forward."));

    EXPECT_EQ(stylesWhere(&Style::isLight),
              (QList<Style>{Style::paper, Style::daylight, Style::peachBloom, Style::tailwind, Style::sidekick,
                            Style::mixtape, Style::lantern, Style::hug, Style::embrace, Style::satinShimmer}));
    EXPECT_EQ(stylesWhere(&Style::isMotif).size(), 14);
    EXPECT_EQ(stylesWhere(&Style::isGlass),
              (QList<Style>{Style::frosted, Style::crystal, Style::liquidGlass, Style::mistGlass}));
    EXPECT_EQ(stylesWhere(&Style::isParticle), (QList<Style>{Style::raindrop, Style::snowfall, Style::meteorShower}));
    EXPECT_EQ(stylesWhere(&Style::isAmbientMotif),
              (QList<Style>{Style::campfire, Style::lantern, Style::hug, Style::embrace}));
    EXPECT_EQ(stylesWhere(&Style::isMotionArtwork), styles.mid(44));
    for (const Style& style : styles) {
        // The companion styles are exactly those with a completion text, and all are motif styles.
        EXPECT_EQ(style.isCompanion(), style.completionText().has_value()) << style.rawValue().toStdString();
        if (style.isCompanion() || style.isAmbientMotif()) {
            EXPECT_TRUE(style.isMotif()) << style.rawValue().toStdString();
        }
    }
    EXPECT_EQ(stylesWhere(&Style::isCompanion).size(), 8);
}

TEST(OverlayAppearance, OverlayTextsUseTheExactCharacters)
{
    EXPECT_EQ(Style(Style::graphite).listeningText(), QString::fromUtf8("Listening\u2026"));
    EXPECT_EQ(Style(Style::mistGlass).listeningText(), QString::fromUtf8("Listening\u2026"));
    EXPECT_EQ(Style(Style::starlight).listeningText(), QString::fromUtf8("One thought at a time\u2026"));
    EXPECT_EQ(Style(Style::hug).listeningText(), QString::fromUtf8("说吧，我接住了。"));
    EXPECT_EQ(Style(Style::starlight).completionText(), std::nullopt);
    EXPECT_EQ(Style(Style::campfire).completionText(), QString::fromUtf8("已发送 \u00B7 火光会记住你说的话。"));

    // The Chinese keys read as English in the English interface.
    const QString english = L10n::string(Style(Style::sidekick).listeningText(), AppLanguage::english);
    EXPECT_EQ(english, "Mm, I'm listening.");
    EXPECT_EQ(L10n::string(Style(Style::sidekick).listeningText(), AppLanguage::simplifiedChinese),
              QString::fromUtf8("嗯，我在听。"));
}

TEST(OverlayAppearance, AccentColoursFollowTheStyleFamily)
{
    struct Case {
        Accent accent;
        Style style;
        const char* expected;
    };
    const Case cases[] = {
        // Dark surfaces, plain and motif.
        {Accent::mint, Style::graphite, "0.55, 0.90, 0.77"},
        {Accent::blue, Style::graphite, "0.56, 0.78, 1.00"},
        {Accent::lavender, Style::starlight, "0.78, 0.72, 1.00"},
        {Accent::peach, Style::ember, "1.00, 0.74, 0.57"},
        {Accent::neutral, Style::frosted, "0.90, 0.90, 0.90"},
        {Accent::red, Style::parallax, "1.00, 0.55, 0.60"},
        // Light surfaces: plain, motif, companion and motion artwork all take the darker variant.
        {Accent::mint, Style::paper, "0.08, 0.45, 0.34"},
        {Accent::blue, Style::satinShimmer, "0.12, 0.40, 0.72"},
        {Accent::lavender, Style::daylight, "0.44, 0.31, 0.69"},
        {Accent::peach, Style::hug, "0.68, 0.30, 0.15"},
        {Accent::neutral, Style::embrace, "0.33, 0.33, 0.33"},
        {Accent::red, Style::tailwind, "0.72, 0.16, 0.22"},
        // The style's own accent, whatever its family.
        {Accent::theme, Style::graphite, "0.55, 0.90, 0.77"},
        {Accent::theme, Style::paper, "0.08, 0.45, 0.34"},
        {Accent::theme, Style::deepCurrent, "0.40, 0.85, 0.86"},
        {Accent::theme, Style::tailwind, "0.72, 0.24, 0.15"},
        {Accent::theme, Style::auroraVeil, "0.57, 0.90, 0.80"},
    };
    for (const Case& c : cases) {
        const QColor color = c.accent.color(c.style);
        EXPECT_EQ(rgbText(color), c.expected)
            << c.accent.rawValue().toStdString() << " on " << c.style.rawValue().toStdString();
        EXPECT_EQ(color.alphaF(), 1.0f);
    }
}
