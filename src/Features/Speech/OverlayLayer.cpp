#include "Features/Speech/OverlayLayer.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

QTransform interpolated(const QTransform& a, const QTransform& b, double f)
{
    const auto mix = [f](double x, double y) { return x + (y - x) * f; };
    return QTransform(mix(a.m11(), b.m11()), mix(a.m12(), b.m12()), mix(a.m21(), b.m21()), mix(a.m22(), b.m22()),
                      mix(a.dx(), b.dx()), mix(a.dy(), b.dy()));
}

bool drawn(const QColor& color)
{
    return color.isValid() && color.alpha() > 0;
}

QPointF unitPoint(const QRectF& rect, const QPointF& unit)
{
    return {rect.x() + unit.x() * rect.width(), rect.y() + unit.y() * rect.height()};
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * alpha, 0.0, 1.0)));
    return color;
}

// Paints content through a mask: both go to images of the area they cover on the device, the mask's
// coverage cuts the content, and the result is drawn with the painter's opacity.
void paintMasked(QPainter& painter, const QRectF& extent, const std::function<void(QPainter&)>& content,
                 const std::function<void(QPainter&)>& shape)
{
    const QTransform world = painter.worldTransform();
    const QRect area = world.mapRect(extent).toAlignedRect();
    if (area.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
    const QTransform local = world * QTransform::fromTranslate(-area.x(), -area.y());
    const auto render = [&](const std::function<void(QPainter&)>& draw) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(painter.renderHints());
        p.setWorldTransform(local);
        draw(p);
        return image;
    };
    QImage image = render(content);
    const QImage coverage = render(shape);
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPointF(0, 0), coverage);
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(area.topLeft(), image);
    painter.restore();
}

// Where a layer's content lands in its superlayer: its bounds' centre at its position, turned and
// scaled about that centre.
QTransform placement(const QRectF& bounds, const QPointF& position, const QTransform& transform)
{
    return QTransform::fromTranslate(-bounds.center().x(), -bounds.center().y()) * transform
        * QTransform::fromTranslate(position.x(), position.y());
}

} // namespace

void OverlayLayer::setFrame(const QRectF& frame)
{
    bounds = QRectF(0, 0, frame.width(), frame.height());
    position = frame.center();
}

QRectF OverlayLayer::frame() const
{
    return QRectF(position.x() - bounds.width() / 2, position.y() - bounds.height() / 2, bounds.width(),
                  bounds.height());
}

void OverlayLayer::addAnimation(const QString& key, const OverlayAnimation& animation, double now)
{
    removeAnimation(key);
    installed.append({key, {animation, now}});
}

void OverlayLayer::removeAnimation(const QString& key)
{
    installed.removeIf([&key](const auto& entry) { return entry.first == key; });
}

void OverlayLayer::removeAllAnimations()
{
    installed.clear();
}

const OverlayAnimation* OverlayLayer::animation(const QString& key) const
{
    for (const auto& entry : installed)
        if (entry.first == key)
            return &entry.second.animation;
    return nullptr;
}

QStringList OverlayLayer::animationKeys() const
{
    QStringList keys;
    for (const auto& entry : installed)
        keys.append(entry.first);
    return keys;
}

void OverlayLayer::beginTransition(double now, double duration)
{
    const Presentation shown = presentation(now);
    transition = Transition {shown.transform, shown.opacity, shown.shadowOpacity, now, duration};
}

bool OverlayLayer::isMoving(double now) const
{
    if (!installed.isEmpty() || (transition && now < transition->begin + transition->duration))
        return true;
    for (const OverlayLayer* layer : sublayers)
        if (layer->isMoving(now))
            return true;
    return false;
}

OverlayLayer::Presentation OverlayLayer::presentation(double now) const
{
    Presentation shown {position,   transform, opacity,       path,         colors,
                        startPoint, endPoint,  lineDashPhase, shadowRadius, shadowOpacity};
    if (transition && now < transition->begin + transition->duration && transition->duration > 0) {
        const double f = std::clamp((now - transition->begin) / transition->duration, 0.0, 1.0);
        shown.transform = interpolated(transition->transform, transform, f);
        shown.opacity = transition->opacity + (opacity - transition->opacity) * f;
        shown.shadowOpacity = transition->shadowOpacity + (shadowOpacity - transition->shadowOpacity) * f;
    }
    double translateX = 0, translateY = 0, rotation = 0, scale = 1;
    bool transformed = false;
    for (const auto& entry : installed) {
        const OverlayAnimation& animation = entry.second.animation;
        for (const auto& [keyPath, value] : animation.valuesAt(now - entry.second.begin)) {
            if (keyPath == QLatin1String("transform.translation.x")) {
                translateX += value.toDouble();
                transformed = true;
            } else if (keyPath == QLatin1String("transform.translation.y")) {
                translateY += value.toDouble();
                transformed = true;
            } else if (keyPath == QLatin1String("transform.rotation.z")) {
                rotation += value.toDouble();
                transformed = true;
            } else if (keyPath == QLatin1String("transform.scale")) {
                scale *= value.toDouble();
                transformed = true;
            } else if (keyPath == QLatin1String("position.x")) {
                shown.position.setX(value.toDouble());
            } else if (keyPath == QLatin1String("opacity")) {
                shown.opacity = value.toDouble();
            } else if (keyPath == QLatin1String("path")) {
                shown.path = value.value<QPainterPath>();
            } else if (keyPath == QLatin1String("colors")) {
                shown.colors = value.value<QList<QColor>>();
            } else if (keyPath == QLatin1String("startPoint")) {
                shown.startPoint = value.toPointF();
            } else if (keyPath == QLatin1String("endPoint")) {
                shown.endPoint = value.toPointF();
            } else if (keyPath == QLatin1String("lineDashPhase")) {
                shown.lineDashPhase = value.toDouble();
            } else if (keyPath == QLatin1String("shadowRadius")) {
                shown.shadowRadius = value.toDouble();
            }
        }
    }
    if (transformed) {
        QTransform motion;
        motion.translate(translateX, translateY);
        motion.rotateRadians(rotation);
        motion.scale(scale, scale);
        shown.transform = shown.transform * motion;
    }
    return shown;
}

void OverlayLayer::paint(QPainter& painter, double now) const
{
    if (hidden)
        return;
    const Presentation shown = presentation(now);
    if (shown.opacity <= 0)
        return;
    painter.save();
    painter.setWorldTransform(placement(bounds, shown.position, shown.transform), true);
    painter.setOpacity(painter.opacity() * std::min(shown.opacity, 1.0));
    if (!mask) {
        paintContent(painter, shown, now);
    } else {
        const OverlayLayer& cut = *mask;
        const Presentation maskShown = cut.presentation(now);
        const QTransform maskPlacement = placement(cut.bounds, maskShown.position, maskShown.transform);
        const auto coverage = [&](QPainter& p) {
            p.setWorldTransform(maskPlacement, true);
            if (drawn(cut.fillColor))
                p.fillPath(maskShown.path, Qt::white);
            if (drawn(cut.strokeColor) && cut.lineWidth > 0)
                p.strokePath(maskShown.path, QPen(Qt::white, cut.lineWidth, Qt::SolidLine, cut.lineCap, cut.lineJoin));
        };
        const QRectF extent = maskPlacement.mapRect(maskShown.path.boundingRect())
                                  .adjusted(-cut.lineWidth, -cut.lineWidth, cut.lineWidth, cut.lineWidth);
        paintMasked(
            painter, extent, [&](QPainter& p) { paintContent(p, shown, now); }, coverage);
    }
    painter.restore();
}

void OverlayLayer::paintContent(QPainter& painter, const Presentation& shown, double now) const
{
    if (drawn(backgroundColor))
        painter.fillRect(bounds, backgroundColor);
    if (type == Type::shape)
        paintShape(painter, shown);
    else if (type == Type::gradient)
        paintGradient(painter, shown);
    for (const OverlayLayer* layer : sublayers)
        layer->paint(painter, now);
}

void OverlayLayer::paintShape(QPainter& painter, const Presentation& shown) const
{
    if (shown.shadowOpacity > 0 && shown.shadowRadius > 0 && drawn(shadowColor)) {
        // A soft glow around the shape: widening strokes that fade out.
        const QPainterPath shape = shadowPath.value_or(shown.path);
        const QColor glow = withAlpha(shadowColor, shown.shadowOpacity / 4);
        painter.fillPath(shape, glow);
        for (int step = 1; step <= 3; ++step) {
            QPen pen(glow, shown.shadowRadius * 2 * step / 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.strokePath(shape, pen);
        }
    }
    if (drawn(fillColor))
        painter.fillPath(shown.path, fillColor);
    if (drawn(strokeColor) && lineWidth > 0) {
        QPen pen(strokeColor, lineWidth, Qt::SolidLine, lineCap, lineJoin);
        if (!lineDashPattern.isEmpty()) {
            // The pen measures dashes in line widths.
            QList<qreal> pattern;
            for (const double length : lineDashPattern)
                pattern.append(std::max(length, 0.001) / lineWidth);
            if (pattern.size() % 2)
                pattern.append(pattern);
            pen.setDashPattern(pattern);
            pen.setDashOffset(shown.lineDashPhase / lineWidth);
        }
        painter.strokePath(shown.path, pen);
    }
}

void OverlayLayer::paintGradient(QPainter& painter, const Presentation& shown) const
{
    if (shown.colors.isEmpty())
        return;
    QGradientStops stops;
    const qsizetype count = shown.colors.size();
    for (qsizetype i = 0; i < count; ++i) {
        double at = count > 1 ? double(i) / double(count - 1) : 0;
        if (locations && locations->size() == count)
            at = std::clamp(locations->at(i), 0.0, 1.0);
        stops.append({at, shown.colors[i]});
    }
    if (count == 1)
        stops.append({1.0, shown.colors.first()});
    const QPointF start = unitPoint(bounds, shown.startPoint);
    const QPointF end = unitPoint(bounds, shown.endPoint);
    switch (gradientType) {
    case GradientType::axial: {
        QLinearGradient gradient(start, end);
        gradient.setStops(stops);
        painter.fillRect(bounds, gradient);
        return;
    }
    case GradientType::radial: {
        // An ellipse through the end point, centred on the start point.
        const double rx = std::max(std::abs(end.x() - start.x()), 0.001);
        const double ry = std::max(std::abs(end.y() - start.y()), 0.001);
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setStops(stops);
        QBrush brush(gradient);
        brush.setTransform(QTransform::fromScale(rx, ry) * QTransform::fromTranslate(start.x(), start.y()));
        painter.fillRect(bounds, brush);
        return;
    }
    case GradientType::conic: {
        const double angle = std::atan2(end.y() - start.y(), end.x() - start.x()) * 180 / M_PI;
        QConicalGradient gradient(start, angle);
        gradient.setStops(stops);
        painter.fillRect(bounds, gradient);
        return;
    }
    }
}
