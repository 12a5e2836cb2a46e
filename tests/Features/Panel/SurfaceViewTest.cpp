#include "Features/Panel/PanelAvatar.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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
    EXPECT_EQ(card.graphicsEffect(), nullptr);

    card.setBorder(PanelTheme::Color(Qt::red));
    card.grab();
    EXPECT_EQ(layer.borderWidth, 1);
    EXPECT_EQ(layer.borderColor, QColor(Qt::red));
    EXPECT_EQ(pixel(card, QPoint(60, 0)), QColor(Qt::red));
    card.setLifted(true);
    card.grab();
    EXPECT_EQ(layer.shadowOpacity, 0.1);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(card.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->offset(), QPointF(0, 2)) << "below the card on screen";

    card.setBorder(std::nullopt);
    card.setLifted(false);
    card.grab();
    EXPECT_EQ(layer.borderWidth, 0);
    EXPECT_FALSE(layer.borderColor);
    EXPECT_EQ(layer.shadowOpacity, 0);
    EXPECT_EQ(card.graphicsEffect(), nullptr);
    EXPECT_EQ(pixel(card, QPoint(60, 0)), card.palette().color(QPalette::Base));
    // Outside the rounded corner nothing is drawn.
    EXPECT_EQ(pixel(card, QPoint(0, 0)).alpha(), 0);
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
