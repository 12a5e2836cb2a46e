#include "Features/Panel/SurfaceView.h"
#include "Features/Panel/PanelAvatar.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceShadow.h"
#include "Features/Settings/SettingsUI.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

// What the view itself draws, over nothing.
QImage drawing(QWidget& view)
{
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor pixel(QWidget& view, QPoint point)
{
    return drawing(view).pixelColor(point);
}

QColor rgb(int value)
{
    return QColor::fromRgb(QRgb(0xFF000000u | unsigned(value)));
}

} // namespace

TEST(SurfaceView, BorderAndShadowFollowTheirPropertiesOnTheNextPaint)
{
    ScopedPalette light(Screenshots::light());
    SurfaceView card;
    card.resize(120, 80);
    card.grab();
    const SurfaceView::Layer& layer = card.layer();
    EXPECT_EQ(layer.cornerRadius, 10);
    EXPECT_EQ(layer.backgroundColor, card.palette().color(QPalette::Base));
    EXPECT_EQ(layer.borderWidth, 0);
    EXPECT_FALSE(layer.borderColor);
    // The shadow keeps its shape while it is off.
    EXPECT_EQ(layer.shadowColor, QColor(Qt::black));
    EXPECT_EQ(layer.shadowOpacity, 0);
    EXPECT_EQ(layer.shadowRadius, 10);
    EXPECT_EQ(layer.shadowOffset, QPointF(0, -2));
    EXPECT_EQ(card.shadowView(), nullptr);

    card.setBorder(PanelTheme::Color(Qt::red));
    card.grab();
    EXPECT_EQ(layer.borderWidth, 1);
    EXPECT_EQ(layer.borderColor, QColor(Qt::red));
    EXPECT_EQ(pixel(card, QPoint(60, 0)), QColor(Qt::red));
    card.setLifted(true);
    card.grab();
    EXPECT_EQ(layer.shadowOpacity, 0.1);
    EXPECT_EQ(card.shadowView(), nullptr) << "a window has nothing to cast a shadow on";

    card.setBorder(std::nullopt);
    card.setLifted(false);
    card.grab();
    EXPECT_EQ(layer.borderWidth, 0);
    EXPECT_FALSE(layer.borderColor);
    EXPECT_EQ(layer.shadowOpacity, 0);
    EXPECT_EQ(pixel(card, QPoint(60, 0)), card.palette().color(QPalette::Base));
    // Outside the rounded corner nothing is drawn.
    EXPECT_EQ(pixel(card, QPoint(0, 0)).alpha(), 0);
}

// The shadow of a lifted card is drawn behind it by a widget of its own, so redrawing what the card
// shows never blurs anything; it follows the card and looks like a blurred rounded rectangle.
TEST(SurfaceView, ALiftedCardCastsItsShadowFromBehindWithoutAnEffect)
{
    ScopedPalette light(Screenshots::light());
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    backdrop.resize(300, 200);
    auto* card = new SurfaceView;
    card->setParent(&backdrop);
    PanelTheme::raise(*card, 16, true);
    card->setGeometry(40, 40, 220, 110);
    backdrop.show();
    QApplication::processEvents();

    SurfaceShadow* shadow = card->shadowView();
    ASSERT_NE(shadow, nullptr) << "made when the card found its parent";
    EXPECT_EQ(card->graphicsEffect(), nullptr);
    EXPECT_EQ(shadow->geometry(), QRect(20, 22, 260, 150)) << "20 beyond the card, 2 lower";
    const QObjectList& siblings = backdrop.children();
    EXPECT_EQ(siblings.indexOf(shadow) + 1, siblings.indexOf(card)) << "just behind the card";

    const auto seen = [&](QPoint at) { return backdrop.grab().toImage().pixelColor(at); };
    const QColor canvas = backdrop.palette().color(QPalette::Window);
    const auto darkening = [&](QPoint at) { return canvas.lightness() - seen(at).lightness(); };
    const struct {
        QPoint at;
        int least, most;
    } samples[] = {
        {{150, 151}, 10, 20}, // just below the card: about a tenth of black
        {{38, 95}, 5, 15},    // just left of it
        {{150, 158}, 1, 5},   // fading out
        {{150, 176}, 0, 0},   // beyond its reach
        {{10, 10}, 0, 0},
    };
    for (const auto& sample : samples) {
        EXPECT_GE(darkening(sample.at), sample.least) << sample.at.x() << "," << sample.at.y();
        EXPECT_LE(darkening(sample.at), sample.most) << sample.at.x() << "," << sample.at.y();
    }
    EXPECT_EQ(seen(QPoint(150, 95)), QColor(Qt::white)) << "the card itself";

    card->setGeometry(10, 10, 120, 60);
    EXPECT_EQ(shadow->geometry(), QRect(-10, -8, 160, 100));
    card->raise();
    EXPECT_EQ(siblings.indexOf(shadow) + 1, siblings.indexOf(card));
    card->hide();
    EXPECT_TRUE(shadow->isHidden());
    card->show();
    EXPECT_FALSE(shadow->isHidden());
    card->setLifted(false);
    EXPECT_EQ(card->shadowView(), nullptr);
    EXPECT_EQ(darkening(QPoint(70, 72)), 0) << "gone with the shadow";
}

TEST(PanelTheme, StyleAndRaiseSetTheirRadiusFillAndBorder)
{
    SurfaceView panel;
    panel.setRadius(4);
    panel.setLifted(true);
    PanelTheme::style(panel);
    EXPECT_EQ(panel.radius(), 20);
    EXPECT_EQ(panel.fill(), PanelTheme::canvas());
    EXPECT_EQ(panel.border(), PanelTheme::hairline());
    EXPECT_TRUE(panel.lifted()) << "style leaves the shadow as it is";

    PanelTheme::raise(panel, 18, false);
    EXPECT_EQ(panel.radius(), 18);
    EXPECT_EQ(panel.fill(), PanelTheme::raised());
    EXPECT_EQ(panel.border(), PanelTheme::hairline());
    EXPECT_FALSE(panel.lifted());
}

TEST(PanelTheme, DynamicColoursShowTheirLightValueUnlessThePaletteIsDark)
{
    QPalette undecided;
    undecided.setColor(QPalette::Window, Qt::gray);
    undecided.setColor(QPalette::WindowText, Qt::gray);
    const struct {
        const char* name;
        QPalette palette;
        QColor canvas;
        QColor sidebar;
        QColor raised;
    } cases[] = {
        {"light", Screenshots::light(), QColor(250, 250, 249), rgb(0xF2F2F0), rgb(0xFFFFFF)},
        {"dark", Screenshots::dark(), rgb(0x1C1C1E), rgb(0x252527), rgb(0x2C2C2F)},
        {"neither", undecided, QColor(250, 250, 249), rgb(0xF2F2F0), rgb(0xFFFFFF)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PanelTheme::canvas().resolved(c.palette), c.canvas) << c.name;
        EXPECT_EQ(PanelTheme::sidebar().resolved(c.palette), c.sidebar) << c.name;
        EXPECT_EQ(PanelTheme::raised().resolved(c.palette), c.raised) << c.name;
        QColor hairline = c.palette.color(QPalette::WindowText);
        hairline.setAlphaF(hairline.alphaF() * 0.11f);
        EXPECT_EQ(PanelTheme::hairline().resolved(c.palette), hairline) << c.name;
    }
    EXPECT_EQ(&PanelTheme::canvas(), &PanelTheme::canvas()) << "made once";
}

TEST(PanelTheme, AnOpenCardFollowsAChangeBetweenLightAndDark)
{
    ScopedPalette light(Screenshots::light());
    SurfaceView panel;
    PanelTheme::style(panel);
    panel.resize(200, 120);
    panel.show();
    EXPECT_EQ(pixel(panel, QPoint(100, 60)), QColor(250, 250, 249));
    {
        ScopedPalette dark(Screenshots::dark());
        EXPECT_EQ(pixel(panel, QPoint(100, 60)), rgb(0x1C1C1E));
        EXPECT_EQ(panel.layer().backgroundColor, rgb(0x1C1C1E));
    }
    EXPECT_EQ(pixel(panel, QPoint(100, 60)), QColor(250, 250, 249));
}

TEST(PanelAvatar, DrawsTheSymbolInWhiteOnAnAccentDisc)
{
    ScopedPalette light(Screenshots::light());
    PanelAvatar avatar(QStringLiteral("sparkle"), 22);
    EXPECT_EQ(avatar.size(), QSize(22, 22));
    EXPECT_EQ(avatar.symbolPointSize(), 11);
    const QImage drawn = drawing(avatar);
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0) << "outside the disc";
    EXPECT_EQ(drawn.pixelColor(11, 11), QColor(Qt::white));
    // Lighter towards the upper left.
    const QColor upperLeft = drawn.pixelColor(5, 5);
    const QColor lowerRight = drawn.pixelColor(16, 16);
    EXPECT_GT(upperLeft.lightness(), lowerRight.lightness());

    PanelAvatar unknown(QStringLiteral("no.such.symbol"), 22);
    QColor centre;
    EXPECT_NONFATAL_FAILURE(centre = pixel(unknown, QPoint(11, 11)), ":/icons/no.such.symbol.svg");
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_NE(centre, QColor(Qt::white)) << "only the disc, without a glyph";
}

TEST(SurfaceView, Screenshots)
{
    for (const bool dark : {false, true}) {
        ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(&backdrop);
        layout->setContentsMargins(24, 24, 24, 24);
        auto* panel = new SurfaceView;
        PanelTheme::style(*panel);
        auto* inside = new QHBoxLayout(panel);
        inside->setContentsMargins(20, 20, 20, 20);
        auto* card = new SurfaceView;
        PanelTheme::raise(*card, 18, true);
        auto* row = new QHBoxLayout(card);
        row->addWidget(new PanelAvatar(QStringLiteral("sparkle"), 22));
        row->addWidget(new QLabel(QStringLiteral("A lifted card with the assistant's badge")), 1);
        inside->addWidget(card);
        layout->addWidget(panel);
        backdrop.resize(460, 160);
        backdrop.show();
        QApplication::processEvents();
        Screenshots::save(backdrop, dark ? QStringLiteral("surface-dark") : QStringLiteral("surface-light"));
    }
}

// Palettes as desktops hand them over: Qt 6's KDE theme reading a Breeze Dark kdeglobals leaves the
// placeholder colour at Qt's black default, Fusion's own is black at half strength.
TEST(PanelTheme, SecondaryTextOutlinesAndLinksReadOnDesktopPalettes)
{
    QPalette breezeDark;
    breezeDark.setColor(QPalette::Window, QColor(0x20, 0x23, 0x26));
    breezeDark.setColor(QPalette::WindowText, QColor(0xFC, 0xFC, 0xFC));
    breezeDark.setColor(QPalette::Base, QColor(0x14, 0x16, 0x18));
    breezeDark.setColor(QPalette::Text, QColor(0xFC, 0xFC, 0xFC));
    breezeDark.setColor(QPalette::Button, QColor(0x29, 0x2C, 0x30));
    breezeDark.setColor(QPalette::ButtonText, QColor(0xFC, 0xFC, 0xFC));
    breezeDark.setColor(QPalette::Link, QColor(0x1D, 0x99, 0xF3));
    breezeDark.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    QPalette fusion = QApplication::style()->standardPalette();
    QPalette lowContrastLink = fusion;
    lowContrastLink.setColor(QPalette::Link, QColor(0x9F, 0xC5, 0xFF));
    const std::pair<const char*, QPalette> palettes[] = {
        {"breeze dark", breezeDark}, {"fusion", fusion}, {"hand-made dark", Screenshots::dark()}, {"pale link", lowContrastLink}};
    for (const auto& [name, palette] : palettes) {
        const QColor secondary = PanelTheme::secondaryLabel().resolved(palette);
        const QColor frame = PanelTheme::controlFrame().resolved(palette);
        const QColor link = PanelTheme::link().resolved(palette);
        for (const QColor& background : PanelTheme::backgrounds(palette)) {
            EXPECT_GE(PanelTheme::contrast(secondary, background), 4.5) << name << " " << background.name().toStdString();
            EXPECT_GE(PanelTheme::contrast(frame, background), 3) << name;
            EXPECT_GE(PanelTheme::contrast(link, background), 4.5) << name;
        }
        // Still quieter than the text itself.
        EXPECT_LT(PanelTheme::contrast(secondary, palette.color(QPalette::Window)),
                  PanelTheme::contrast(palette.color(QPalette::WindowText), palette.color(QPalette::Window)))
            << name;
        // The application's style gives Qt's own placeholders (and notes drawn with that role) the same colour.
        QPalette polished = palette;
        QApplication::style()->polish(polished);
        EXPECT_EQ(polished.color(QPalette::PlaceholderText), secondary) << name;
    }
    EXPECT_EQ(PanelTheme::link().resolved(fusion), fusion.color(QPalette::Link)) << "a readable link is kept";
}

// Status, warning and accent texts on the desktops' palettes, against every background they are
// drawn on there, the faces of buttons in the application's style among them. The system's own
// orange, green and red read at about 2.2:1 on white and the Breeze Dark button face takes the red
// below 3:1.
TEST(PanelTheme, ColouredTextsKeepTheirHueAndReadOnEveryBackground)
{
    QPalette breezeDark;
    breezeDark.setColor(QPalette::Window, QColor(0x20, 0x23, 0x26));
    breezeDark.setColor(QPalette::WindowText, QColor(0xFC, 0xFC, 0xFC));
    breezeDark.setColor(QPalette::Base, QColor(0x14, 0x16, 0x18));
    breezeDark.setColor(QPalette::Text, QColor(0xFC, 0xFC, 0xFC));
    breezeDark.setColor(QPalette::Button, QColor(0x29, 0x2C, 0x30));
    breezeDark.setColor(QPalette::ButtonText, QColor(0xFC, 0xFC, 0xFC));
    breezeDark.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    const QPalette fusion = QApplication::style()->standardPalette();
    const std::pair<const char*, QPalette> palettes[] = { { "breeze dark", breezeDark }, { "fusion", fusion },
        { "hand-made light", Screenshots::light() }, { "hand-made dark", Screenshots::dark() } };
    const std::pair<const char*, PanelTheme::Color> colours[]
        = { { "green", PanelTheme::systemGreen() }, { "red", PanelTheme::systemRed() },
              { "orange", PanelTheme::systemOrange() }, { "accent", PanelTheme::accentText() } };
    for (const auto& [name, palette] : palettes) {
        const QList<QColor> backgrounds = PanelTheme::backgrounds(palette);
        // The button faces are there, drawn by the style: a dark palette's are lighter than its window.
        EXPECT_GT(backgrounds.size(), 10) << name;
        for (const auto& [colourName, colour] : colours) {
            const QColor shown = colour.resolved(palette);
            for (const QColor& background : backgrounds) {
                EXPECT_GE(PanelTheme::contrast(shown, background), 4.5)
                    << name << " " << colourName << " " << shown.name().toStdString() << " on "
                    << background.name().toStdString();
            }
        }
        // A deeper or paler shade of the same colour, not another colour.
        const QColor green = PanelTheme::systemGreen().resolved(palette);
        const QColor intended = PanelTheme::isDark(palette) ? QColor(0x30, 0xD1, 0x58) : QColor(0x34, 0xC7, 0x59);
        EXPECT_NEAR(green.hsvHueF(), intended.hsvHueF(), 0.02) << name;
        const QColor orange = PanelTheme::systemOrange().resolved(palette);
        EXPECT_NEAR(orange.hsvHueF(),
            (PanelTheme::isDark(palette) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00)).hsvHueF(), 0.02)
            << name;
    }
}

// Small Chinese captions and badges ("少" at 10 pixels, "云端" at 11) have strokes about a pixel wide
// that no pixel shows whole: their grey and accent are deepened (paler in dark palettes) to keep a
// wider margin; Latin text and larger Chinese text keep the colour they are given.
TEST(PanelTheme, SmallHanTextKeepsAWiderMarginAboveItsContrast)
{
    const std::pair<const char*, QPalette> palettes[]
        = { { "light", Screenshots::light() }, { "dark", Screenshots::dark() } };
    for (const auto& [name, palette] : palettes) {
        for (const PanelTheme::Color& color : { PanelTheme::secondaryLabel(), PanelTheme::accentText() }) {
            const QColor given = color.resolved(palette);
            EXPECT_EQ(PanelTheme::forSmallText(color, palette, QStringLiteral("Less"), 10), given) << name;
            EXPECT_EQ(PanelTheme::forSmallText(color, palette, QStringLiteral("云端"), 13), given) << name;
            for (const QString& text :
                { QStringLiteral("少"), QStringLiteral("云端"), QStringLiteral("claude 已就绪") }) {
                const QColor small = PanelTheme::forSmallText(color, palette, text, 11);
                for (const QColor& ground : PanelTheme::backgrounds(palette)) {
                    EXPECT_GE(PanelTheme::contrast(small, ground), 7) << name << " " << text.toStdString();
                }
                EXPECT_EQ(small.lightness() < given.lightness(), !PanelTheme::isDark(palette)) << name;
            }
        }
    }
}

// Text on a surface of its own (the floating cards' themes): the nearest shade that reads, deeper on
// light grounds and paler on dark ones; a colour that reads already is kept.
TEST(PanelTheme, ReadableOnTakesTheNearestShadeThatReads)
{
    struct Case {
        const char* name;
        QColor intended;
        QList<QColor> grounds;
        bool deeper;
    };
    const QList<Case> cases {
        { "orange on white", QColor(0xFF, 0x95, 0x00), { Qt::white }, true },
        { "grey placeholder on paper's field", QColor(0x8A, 0x8A, 0x8A),
            { QColor(0xEE, 0xEE, 0xEC), QColor(0xF6, 0xF5, 0xF2) }, true },
        { "red on a dark button", QColor(0xFF, 0x45, 0x3A), { QColor(0x3B, 0x41, 0x47), QColor(0x31, 0x36, 0x3B) },
            false },
        { "grey placeholder on graphite's field", QColor(0x80, 0x80, 0x84), { QColor(0x2E, 0x2E, 0x31) }, false },
    };
    for (const Case& test : cases) {
        const QColor shown = PanelTheme::readableOn(test.intended, test.grounds);
        for (const QColor& ground : test.grounds) {
            EXPECT_GE(PanelTheme::contrast(shown, ground), 4.5) << test.name;
        }
        EXPECT_EQ(shown.lightness() < test.intended.lightness(), test.deeper) << test.name;
        if (test.intended.hsvSaturation() > 0) {
            EXPECT_NEAR(shown.hsvHueF(), test.intended.hsvHueF(), 0.02) << test.name;
        }
        // No deeper or paler than it must be.
        EXPECT_LT(PanelTheme::contrast(shown, test.grounds.first()), 7) << test.name;
    }
    EXPECT_EQ(PanelTheme::readableOn(Qt::black, { Qt::white }), QColor(Qt::black));
    EXPECT_EQ(PanelTheme::over(QColor(0, 0, 0, 128), Qt::white).red(), 127);
}

// The screenshots' measure sees coloured text as it sees grey text: a pale orange warning, a pale
// title on a button, a pale placeholder and a faint symbol on a button without a title each fail
// the picture.
TEST(Screenshots, ColouredTextButtonsAndPlaceholdersAreMeasured)
{
    ScopedPalette palette(Screenshots::light());
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        const char* what;
    };
    const QList<Case> cases {
        { "warning",
            [] {
                auto* label = new QLabel(QStringLiteral("claude was not found. Choose its executable path."));
                QPalette colours = label->palette();
                colours.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
                label->setPalette(colours);
                return label;
            },
            "text #ff9500" },
        { "rich text",
            [] {
                return new QLabel(
                    QStringLiteral("<span style=\"color:#34c759\">claude ready</span> · /usr/bin/claude"));
            },
            "#34c759 in" },
        { "button",
            [] {
                auto* button = new QPushButton(QStringLiteral("Delete"));
                QPalette colours = button->palette();
                colours.setColor(QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
                button->setPalette(colours);
                return button;
            },
            "button #ff3b30" },
        { "placeholder",
            [] {
                auto* field = new QLineEdit;
                field->setPlaceholderText(QStringLiteral("Search history"));
                QPalette colours = field->palette();
                colours.setColor(QPalette::PlaceholderText, QColor(0xB0, 0xB0, 0xB0));
                field->setPalette(colours);
                return field;
            },
            "placeholder #b0b0b0" },
        // The workbench's copy button drew its symbol in the text colour at a tenth of its strength.
        { "symbol tool button",
            [] {
                auto* button = new QToolButton;
                button->setAutoRaise(true);
                button->setIconSize(QSize(14, 14));
                button->setIcon(SettingsUI::symbol(QStringLiteral("doc.on.doc"), QColor(0, 0, 0, 25), 14));
                button->setToolTip(QStringLiteral("Copy answer"));
                return button;
            },
            "symbol button \"Copy answer\"" },
        { "symbol push button",
            [] {
                auto* button = new QPushButton;
                button->setFlat(true);
                button->setIcon(SettingsUI::symbol(QStringLiteral("xmark"), QColor(0xC8, 0xC8, 0xC8), 16));
                button->setAccessibleName(QStringLiteral("Close"));
                return button;
            },
            "symbol button \"Close\"" },
    };
    for (const Case& test : cases) {
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(&backdrop);
        layout->addWidget(test.make());
        backdrop.resize(420, 60);
        backdrop.show();
        QApplication::processEvents();
        const QImage picture = backdrop.grab().toImage().convertToFormat(QImage::Format_RGB32);
        bool failed = false;
        for (const Screenshots::Reading& reading : Screenshots::readings(backdrop, picture)) {
            if (reading.what.contains(QLatin1String(test.what)) && reading.contrast < reading.needed)
                failed = true;
        }
        EXPECT_TRUE(failed) << test.name;
    }
}
