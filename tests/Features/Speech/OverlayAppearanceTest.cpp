#include "Features/Localization/L10n.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Platform/UserDefaults.h"

#include <QFontInfo>
#include <QLineF>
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

namespace {

// "#RRGGBB" or "#RRGGBB/alpha".
QColor c(const char* text)
{
    const QStringList parts = QString::fromLatin1(text).split('/');
    QColor color(parts[0]);
    if (parts.size() > 1)
        color.setAlphaF(parts[1].toFloat());
    return color;
}

QList<QColor> cs(std::initializer_list<const char*> texts)
{
    QList<QColor> colors;
    for (const char* text : texts)
        colors.append(c(text));
    return colors;
}

bool hasPoint(const QPainterPath& path, QPointF point)
{
    for (int i = 0; i < path.elementCount(); ++i)
        if (QLineF(QPointF(path.elementAt(i)), point).length() < 1e-9)
            return true;
    return false;
}

QList<QPointF> points(const QPainterPath& path)
{
    QList<QPointF> list;
    for (int i = 0; i < path.elementCount(); ++i)
        list.append(path.elementAt(i));
    return list;
}

} // namespace

TEST(OverlayStyleLooks, ColourPropertiesGiveTheStylesOwnValues)
{
    const QColor white16 = QColor::fromRgbF(1, 1, 1, 0.16f);
    struct Case {
        Style style;
        QList<QColor> surface;
        QList<QColor> edge;
        QColor ornament;
        QColor motifBackground;
        QColor detail;
        QColor accent;
    };
    const Case cases[] = {
        {Style::graphite, {QColor::fromRgbF(0.10f, 0.12f, 0.14f), QColor::fromRgbF(0.10f, 0.12f, 0.14f)},
         {white16, white16}, c("#A4CDE4"), c("#253D55"), c("#253D55"), QColor::fromRgbF(0.55f, 0.90f, 0.77f)},
        {Style::frosted, {Style(Style::frosted).background(), Style(Style::frosted).background()}, {white16, white16},
         c("#A4CDE4"), c("#253D55"), c("#253D55"), QColor::fromRgbF(0.55f, 0.90f, 0.77f)},
        {Style::paper, {QColor::fromRgbF(0.98f, 0.98f, 0.97f), QColor::fromRgbF(0.98f, 0.98f, 0.97f)},
         {QColor::fromRgbF(0, 0, 0, 0.16f), QColor::fromRgbF(0, 0, 0, 0.16f)}, c("#A4CDE4"), c("#253D55"),
         c("#253D55"), QColor::fromRgbF(0.08f, 0.45f, 0.34f)},
        {Style::crystal, cs({"#244B5F", "#142F41"}), cs({"#D2F7FF/0.8", "#709BBE/0.35"}), c("#A4CDE4"), c("#253D55"),
         c("#253D55"), QColor::fromRgbF(0.55f, 0.90f, 0.77f)},
        {Style::aurora, cs({"#17404A", "#102630"}),
         {Qt::transparent, Qt::transparent, c("#4CEAD0/0.72"), c("#58F3D4"), c("#D5FFF5"), c("#83CEFF"),
          c("#5E91F5"), Qt::transparent, Qt::transparent},
         c("#A4CDE4"), c("#253D55"), c("#253D55"), QColor::fromRgbF(0.55f, 0.90f, 0.77f)},
        {Style::roseCascade, cs({"#3C1D36", "#49203B"}), {QColor::fromRgbF(1, 1, 1, 0.18f)}, c("#A4CDE4"),
         c("#253D55"), c("#253D55"), c("#E7A0CB")},
        {Style::cyberpunk, cs({"#111E32", "#271032"}), cs({"#45E8F0", "#9766E8", "#EE69C4"}), c("#A4CDE4"),
         c("#253D55"), c("#253D55"), QColor::fromRgbF(0.55f, 0.90f, 0.77f)},
        {Style::daylight, cs({"#FFF8E8", "#F9E4B9"}), cs({"#C69B62/0.55", "#BB8C54/0.25"}), c("#BF7929"),
         c("#F2D28C"), c("#F2D28C"), QColor::fromRgbF(0.08f, 0.45f, 0.34f)},
        // A motif style that keeps the default plate.
        {Style::starlight, cs({"#172D40", "#131B32"}), cs({"#C2CFE8/0.6", "#7087AD/0.25"}), c("#A4CDE4"),
         c("#253D55"), c("#253D55"), QColor::fromRgbF(0.55f, 0.90f, 0.77f)},
        {Style::tailwind, cs({"#FFF4B4", "#FFEB8A"}), cs({"#E0C571", "#B8984F"}), c("#B8772D"), c("#FFF4B4"),
         c("#CB4A2D"), c("#B83E25")},
        {Style::lantern, cs({"#FFF1D4", "#F5DCAF"}), cs({"#DDA859/0.75", "#B88942/0.45"}), c("#9B6610"),
         c("#EED89E"), c("#E5D2A8"), c("#9B6610")},
        {Style::embrace, cs({"#FFF8F0", "#FFEADA"}), cs({"#FFB899/0.65", "#CC8866/0.35"}), c("#C86842"),
         c("#FFF8F0"), c("#FFF8F0"), c("#C86842")},
        {Style::marquee, cs({"#33242A", "#201720"}), cs({"#A46C45/0.4"}), c("#FFD28A"), c("#253D55"), c("#253D55"),
         c("#FFD28A")},
        {Style::satinShimmer, cs({"#F3E9DF", "#E9DDD0"}),
         {QColor::fromRgbF(0, 0, 0, 0.16f), QColor::fromRgbF(0, 0, 0, 0.16f)}, c("#FFF9F1"), c("#253D55"),
         c("#253D55"), c("#946044")},
        {Style::auroraVeil, cs({"#12372E", "#14233E"}), {white16, white16}, c("#1B5E57"), c("#253D55"),
         c("#253D55"), c("#92E6CD")},
    };
    for (const Case& e : cases) {
        const std::string name = e.style.rawValue().toStdString();
        EXPECT_EQ(e.style.surfaceColors(), e.surface) << name;
        EXPECT_EQ(e.style.edgeColors(), e.edge) << name;
        EXPECT_EQ(e.style.ornamentColor(), e.ornament) << name;
        EXPECT_EQ(e.style.motifBackground(), e.motifBackground) << name;
        EXPECT_EQ(e.style.surfaceDetailColor(), e.detail) << name;
        EXPECT_EQ(e.style.preferredAccent(), e.accent) << name;
    }

    EXPECT_EQ(Style(Style::crystal).glassColors(), cs({"#164357/0.72", "#0D233C/0.8"}));
    EXPECT_EQ(Style(Style::mistGlass).glassColors(), cs({"#263D50/0.9", "#1B2C3A/0.94"}));
    EXPECT_EQ(Style(Style::frosted).glassColors(),
              QList<QColor>({QColor::fromRgbF(0, 0, 0, 0.28f), QColor::fromRgbF(0, 0, 0, 0.28f)}));
}

TEST(OverlayStyleLooks, ListsHaveTheirShapeForEveryStyle)
{
    for (const Style& style : Style::allCases()) {
        const std::string name = style.rawValue().toStdString();
        EXPECT_EQ(style.surfaceColors().size(), 2) << name;
        EXPECT_EQ(style.glassColors().size(), 2) << name;
        const QList<QColor> edge = style.edgeColors();
        EXPECT_TRUE(edge.size() >= 1 && edge.size() <= 9) << name;
        if (edge.size() == 9) {
            // A lit arc between two clear stops at either end.
            for (const int i : {0, 1, 7, 8})
                EXPECT_EQ(edge[i].alpha(), 0) << name << " " << i;
        }
        const bool flowing = style >= Style::deepCurrent && style <= Style::roseCascade;
        EXPECT_EQ(!style.flowingSurfaceColors().isEmpty(), flowing) << name;
        if (const auto locations = style.flowingSurfaceLocations()) {
            EXPECT_EQ(locations->size(), style.flowingSurfaceColors().size()) << name;
        }
        const QList<QColor> motion = style.motionColors();
        if (style.isMotionArtwork())
            EXPECT_GE(motion.size(), 3) << name;
        else
            EXPECT_TRUE(motion.isEmpty()) << name;
    }

    EXPECT_EQ(Style(Style::parallax).motionColors(), cs({"#193348", "#102431", "#2C5872"}));
    EXPECT_EQ(Style(Style::chromaticTide).motionColors(), cs({"#3E2556", "#18434B", "#46304F", "#243C5D"}));
    EXPECT_EQ(Style(Style::volumetricLight).motionColors(), cs({"#35546E", "#615135", "#4A476B"}));
    EXPECT_EQ(Style(Style::deepCurrent).flowingSurfaceColors(), cs({"#063A5B", "#075D70", "#0D5D55", "#173F72"}));
    EXPECT_FALSE(Style(Style::deepCurrent).flowingSurfaceLocations());
    EXPECT_FALSE(Style(Style::solarFlare).flowingSurfaceLocations());
    EXPECT_EQ(Style(Style::irisDrift).flowingSurfaceLocations(),
              QList<double>({0, 0.09, 0.12, 0.28, 0.31, 0.54, 0.57, 0.79, 1}));
    EXPECT_EQ(Style(Style::roseCascade).flowingSurfaceColors(),
              cs({"#421D3B", "#421D3B", "#8C356A", "#8C356A", "#55244D", "#55244D", "#854055", "#854055",
                  "#421D3B"}));
}

TEST(OverlayStyleLooks, FontsByStyle)
{
    struct Case {
        Style style;
        bool fixedPitch;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {Style::graphite, false, QFont::Medium}, {Style::cyberpunk, true, QFont::Medium},
        {Style::glitch, true, QFont::Medium},    {Style::daylight, false, QFont::DemiBold},
        // Without a rounded design the plain medium face stands in.
        {Style::peachBloom, false, QFont::Medium},
    };
    for (const Case& e : cases) {
        const QFont font = e.style.font();
        EXPECT_EQ(QFontInfo(font).fixedPitch(), e.fixedPitch) << e.style.rawValue().toStdString();
        EXPECT_EQ(font.weight(), e.weight) << e.style.rawValue().toStdString();
    }
    EXPECT_EQ(Style(Style::peachBloom).font(), Style(Style::graphite).font());
}

TEST(OverlayStyleLooks, OutlinesOfRoundedRectanglesClampTheirRadius)
{
    struct Case {
        Style style;
        QRectF rect;
        double radius;
    };
    const Case cases[] = {
        {Style::graphite, {0, 0, 300, 44}, 19}, {Style::graphite, {0, 0, 300, 30}, 15},
        {Style::mixtape, {0, 0, 300, 44}, 5},   {Style::voltage, {10, 5, 300, 44}, 10},
        {Style::irisDrift, {0, 0, 300, 44}, 14}, {Style::roseCascade, {0, 0, 300, 44}, 16},
        {Style::daylight, {0, 0, 300, 44}, 9},  {Style::glitch, {0, 0, 300, 44}, 7},
        {Style::spectrum, {0, 0, 300, 44}, 8},  {Style::pixelMarch, {0, 0, 300, 44}, 6},
        {Style::jadeRoute, {0, 0, 300, 14}, 7},
    };
    for (const Case& e : cases) {
        const QPainterPath path = e.style.outline(e.rect);
        const std::string name = e.style.rawValue().toStdString() + " " + std::to_string(e.rect.height());
        EXPECT_EQ(path.boundingRect(), e.rect) << name;
        // The corners end where the radius says along both edges.
        EXPECT_TRUE(hasPoint(path, {e.rect.left() + e.radius, e.rect.top()})) << name;
        EXPECT_TRUE(hasPoint(path, {e.rect.right(), e.rect.bottom() - e.radius})) << name;
        EXPECT_FALSE(hasPoint(path, {e.rect.left() + e.radius + 1, e.rect.top()})) << name;
    }
}

TEST(OverlayStyleLooks, DrawnOutlinesFollowTheirPoints)
{
    const QRectF rect(10, 20, 300, 44);
    const double x0 = 10, x1 = 310, y0 = 20, y1 = 64;

    EXPECT_EQ(points(Style(Style::starlight).outline(rect)),
              QList<QPointF>({{x0 + 8, y0}, {x1 - 8, y0}, {x1, y0 + 8}, {x1, y1 - 8}, {x1 - 8, y1}, {x0 + 8, y1},
                              {x0, y1 - 8}, {x0, y0 + 8}, {x0 + 8, y0}}));
    // A point 17 wide at the right and a notch 6 deep at the left.
    EXPECT_EQ(points(Style(Style::tailwind).outline(rect)),
              QList<QPointF>({{x0, y0}, {x1 - 17, y0}, {x1, y0 + 22}, {x1 - 17, y1}, {x0, y1}, {x0 + 6, y0 + 22},
                              {x0, y0}}));

    // The bubble's body spans y0 + 4 to y1 and its tail reaches y0 near the right end.
    const QPainterPath bubble = Style(Style::peachBloom).outline(rect);
    EXPECT_EQ(QPointF(bubble.elementAt(0)), QPointF(x0 + 17, y0 + 4));
    EXPECT_TRUE(hasPoint(bubble, {x1 - 12, y0}));
    EXPECT_TRUE(hasPoint(bubble, {x1, y0 + 21}));
    EXPECT_TRUE(bubble.contains(QPointF(x1 - 16, y0 + 1)));
    EXPECT_FALSE(bubble.contains(QPointF(x0 + 40, y0 + 2)));
    EXPECT_DOUBLE_EQ(bubble.boundingRect().top(), y0);

    // Corners rounded by quadratic curves, radii at (x0, y0), (x1, y0), (x1, y1), (x0, y1).
    const QPainterPath sidekick = Style(Style::sidekick).outline(rect);
    EXPECT_EQ(QPointF(sidekick.elementAt(0)), QPointF(x0 + 16, y0));
    for (const QPointF& p : {QPointF(x1 - 8, y0), QPointF(x1, y0 + 8), QPointF(x1, y1 - 18), QPointF(x1 - 18, y1),
                             QPointF(x0 + 18, y1), QPointF(x0, y1 - 18), QPointF(x0, y0 + 16)})
        EXPECT_TRUE(hasPoint(sidekick, p)) << p.x() << "," << p.y();
    const QPainterPath ember = Style(Style::ember).outline(rect);
    for (const QPointF& p : {QPointF(x0 + 5, y0), QPointF(x1 - 5, y0), QPointF(x1, y1 - 15), QPointF(x0 + 15, y1)})
        EXPECT_TRUE(hasPoint(ember, p)) << p.x() << "," << p.y();
}

TEST(OverlayStyleLooks, ProcessingTextsOfTheCompanionStyles)
{
    EXPECT_EQ(Style(Style::tailwind).processingText(), "正在收好这一句…");
    EXPECT_EQ(Style(Style::hug).processingText(), "正在好好收下…");
    EXPECT_EQ(Style(Style::graphite).processingText(), "Processing…");
    EXPECT_EQ(Style(Style::embrace).processingText(), "Processing…");
}
