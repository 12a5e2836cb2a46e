#include "Features/Panel/SurfaceView.h"

#include "Features/Panel/SurfaceShadow.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr double shadowOpacity = 0.1;
constexpr double shadowRadius = 10;
const QPointF shadowOffset(0, -2);

// A rounded rectangle whose corners outside `corners` stay square.
QPainterPath roundedPath(const QRectF& rect, double radius, unsigned corners)
{
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    const double d = 2 * r;
    path.moveTo(rect.left() + ((corners & SurfaceView::topLeft) ? r : 0), rect.top());
    if (corners & SurfaceView::topRight)
        path.arcTo(QRectF(rect.right() - d, rect.top(), d, d), 90, -90);
    else
        path.lineTo(rect.topRight());
    if (corners & SurfaceView::bottomRight)
        path.arcTo(QRectF(rect.right() - d, rect.bottom() - d, d, d), 0, -90);
    else
        path.lineTo(rect.bottomRight());
    if (corners & SurfaceView::bottomLeft)
        path.arcTo(QRectF(rect.left(), rect.bottom() - d, d, d), 270, -90);
    else
        path.lineTo(rect.bottomLeft());
    if (corners & SurfaceView::topLeft)
        path.arcTo(QRectF(rect.left(), rect.top(), d, d), 180, -90);
    else
        path.lineTo(rect.topLeft());
    path.closeSubpath();
    return path;
}

} // namespace

SurfaceView::SurfaceView(QWidget* parent)
    : QWidget(parent)
{
}

SurfaceView::~SurfaceView()
{
    delete shadow;
}

SurfaceShadow* SurfaceView::shadowView() const
{
    return shadow;
}

void SurfaceView::setRadius(double radius)
{
    cornerRadius = radius;
    if (shadow)
        updateShadow();
    update();
}

void SurfaceView::setFill(const PanelTheme::Color& fill)
{
    fillColor = fill;
    update();
}

void SurfaceView::setBorder(const std::optional<PanelTheme::Color>& border)
{
    borderColor = border;
    update();
}

void SurfaceView::setLifted(bool lifted)
{
    isLifted = lifted;
    updateShadow();
    update();
}

QRegion SurfaceView::outline(const QRectF& bounds) const
{
    return QRegion(
        roundedPath(bounds, cornerRadius, layerState.maskedCorners).toFillPolygon().toPolygon(), Qt::WindingFill);
}

void SurfaceView::updateLayer()
{
    const QPalette& colors = palette();
    layerState.backgroundColor = fillColor.resolved(colors);
    layerState.cornerRadius = cornerRadius;
    layerState.borderWidth = borderColor ? 1 : 0;
    layerState.borderColor = borderColor ? std::optional(borderColor->resolved(colors)) : std::nullopt;
    // The shadow keeps its shape whether or not the card is lifted; only the opacity switches it.
    layerState.shadowColor = Qt::black;
    layerState.shadowOpacity = isLifted ? shadowOpacity : 0;
    layerState.shadowRadius = shadowRadius;
    layerState.shadowOffset = shadowOffset;
}

void SurfaceView::paintEvent(QPaintEvent*)
{
    updateLayer();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    painter.fillPath(roundedPath(bounds, layerState.cornerRadius, layerState.maskedCorners), layerState.backgroundColor);
    if (layerState.borderWidth > 0 && layerState.borderColor) {
        // Drawn inside the bounds, as a layer's border is.
        const double inset = layerState.borderWidth / 2;
        QPen pen(*layerState.borderColor, layerState.borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedPath(bounds.adjusted(inset, inset, -inset, -inset),
                                     std::max(0.0, layerState.cornerRadius - inset), layerState.maskedCorners));
    }
}

void SurfaceView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}

bool SurfaceView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        updateShadow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::ZOrderChange:
        if (shadow)
            shadow->follow();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void SurfaceView::updateShadow()
{
    // A window cannot draw outside itself: only a card inside another widget casts a shadow.
    if (!isLifted || !parentWidget()) {
        delete shadow;
        return;
    }
    if (!shadow)
        shadow = new SurfaceShadow(*this);
    QColor color(Qt::black);
    color.setAlphaF(float(shadowOpacity));
    // A blur of this reach spreads about as far as a layer shadow of half of it; widgets count y
    // downwards.
    shadow->setShape({cornerRadius, 2 * shadowRadius, color, QPointF(shadowOffset.x(), -shadowOffset.y())});
    shadow->follow();
}
