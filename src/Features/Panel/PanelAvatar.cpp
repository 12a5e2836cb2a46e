#include "Features/Panel/PanelAvatar.h"

#include "Features/Panel/PanelTheme.h"
#include "Platform/SymbolImage.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

QColor blended(const QColor& from, const QColor& to, double fraction)
{
    if (!from.isValid() || !to.isValid())
        return from;
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto mix = [fraction](double x, double y) { return x + (y - x) * fraction; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

} // namespace

PanelAvatar::PanelAvatar(const QString& symbol, double size, QWidget* parent)
    : QWidget(parent)
    , symbolName(symbol)
{
    const int side = int(std::lround(size));
    setFixedSize(side, side);
}

void PanelAvatar::paintEvent(QPaintEvent*)
{
    static const PanelTheme::Color purple = PanelTheme::dynamic(0xAF52DE, 0xBF5AF2);
    const QColor accent = PanelTheme::accent().resolved(palette());
    const QColor start = blended(accent, Qt::white, 0.35);
    const QColor end = blended(accent, purple.resolved(palette()), 0.35);

    const QRectF bounds = QRectF(rect());
    const QPointF centre = bounds.center();
    // The gradient runs at -50 degrees, that is from the upper left down to the lower right on screen.
    const double angle = 50 * std::numbers::pi / 180;
    const QPointF direction(std::cos(angle), std::sin(angle));
    const double reach = (std::abs(direction.x()) * bounds.width() + std::abs(direction.y()) * bounds.height()) / 2;
    QLinearGradient gradient(centre - direction * reach, centre + direction * reach);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath oval;
    oval.addEllipse(bounds);
    painter.fillPath(oval, gradient);

    const QPixmap glyph = SymbolImage::tinted(symbolName, Qt::white, symbolPointSize(), devicePixelRatioF());
    if (glyph.isNull())
        return;
    const QSizeF glyphSize = glyph.deviceIndependentSize();
    painter.drawPixmap(QPointF(centre.x() - glyphSize.width() / 2, centre.y() - glyphSize.height() / 2), glyph);
}

void PanelAvatar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}
