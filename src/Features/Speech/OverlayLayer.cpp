#include "Features/Speech/OverlayLayer.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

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

// The part of a stroked line that a mask lets through, widened by a pixel so that the mask's own
// soft edge decides the final coverage.
QPainterPath strokeRegion(const QPainterPath& path, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width + 2);
    stroker.setCapStyle(cap == Qt::FlatCap ? Qt::SquareCap : cap);
    stroker.setJoinStyle(join);
    return stroker.createStroke(path);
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

bool OverlayLayer::ownMotionRuns(double now) const
{
    return !installed.isEmpty() || (transition && now < transition->begin + transition->duration);
}

bool OverlayLayer::isMoving(double now) const
{
    if (ownMotionRuns(now))
        return true;
    for (const OverlayLayer* layer : sublayers)
        if (layer->isMoving(now))
            return true;
    return false;
}

double OverlayLayer::neededFrameRate(double now, double viewRate) const
{
    // A layer with a rate of its own shows its whole subtree at that rate.
    const double rate = frameRate > 0 ? std::min(frameRate, viewRate) : viewRate;
    if (ownMotionRuns(now))
        return rate;
    double needed = 0;
    for (const OverlayLayer* layer : sublayers)
        needed = std::max(needed, layer->neededFrameRate(now, rate));
    return needed;
}

double OverlayLayer::frameTime(double now) const
{
    return frameRate > 0 ? std::floor(now * frameRate) / frameRate : now;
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

void OverlayLayer::paint(QPainter& painter, double time, const QRectF& visible, quint64 generation) const
{
    if (hidden)
        return;
    const double now = frameTime(time);
    const Presentation shown = presentation(now);
    if (shown.opacity <= 0)
        return;
    painter.save();
    painter.setWorldTransform(placement(bounds, shown.position, shown.transform), true);
    painter.setOpacity(painter.opacity() * std::min(shown.opacity, 1.0));
    if (mask)
        paintMasked(painter, shown, now, visible, generation);
    else
        paintContent(painter, shown, now, visible, generation);
    painter.restore();
}

void OverlayLayer::paintMasked(QPainter& painter, const Presentation& shown, double now, const QRectF& visible,
                               quint64 generation) const
{
    // Content and mask go to images of the part of the device they cover; the mask's coverage cuts
    // the content, and the result is drawn with the painter's opacity.
    const OverlayLayer& cut = *mask;
    const Presentation maskShown = cut.presentation(now);
    const QTransform maskPlacement = placement(cut.bounds, maskShown.position, maskShown.transform);
    const bool fills = drawn(cut.fillColor);
    const bool strokes = drawn(cut.strokeColor) && cut.lineWidth > 0;
    const QRectF extent = maskPlacement.mapRect(maskShown.path.boundingRect())
                              .adjusted(-cut.lineWidth, -cut.lineWidth, cut.lineWidth, cut.lineWidth);
    const QTransform world = painter.worldTransform();
    const QRect area = world.mapRect(extent).intersected(visible).toAlignedRect();
    if (area.isEmpty() || (!fills && !strokes))
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
    const QTransform local = world * QTransform::fromTranslate(-area.x(), -area.y());
    const auto prepare = [&](QImage& image) {
        if (image.size() != pixels)
            image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
    };

    prepare(scratch.content);
    {
        QPainter p(&scratch.content);
        p.setRenderHints(painter.renderHints());
        p.setWorldTransform(local);
        // Nothing outside a stroked mask can show, so only its line is worth filling.
        if (strokes && !fills)
            p.setClipPath(maskPlacement.map(strokeRegion(maskShown.path, cut.lineWidth, cut.lineCap, cut.lineJoin)));
        paintContent(p, shown, now, QRectF(QPointF(0, 0), area.size()), generation);
    }
    const QTransform coverageTransform = maskPlacement * local;
    if (scratch.coverage.size() != pixels || scratch.coverage.devicePixelRatio() != ratio
        || scratch.coverageTransform != coverageTransform || scratch.coveragePath != maskShown.path
        || scratch.coverageFill != cut.fillColor || scratch.coverageStroke != cut.strokeColor
        || scratch.coverageLine != std::tuple(cut.lineWidth, cut.lineCap, cut.lineJoin)) {
        prepare(scratch.coverage);
        QPainter p(&scratch.coverage);
        p.setRenderHints(painter.renderHints());
        p.setWorldTransform(coverageTransform);
        if (fills)
            p.fillPath(maskShown.path, Qt::white);
        if (strokes)
            p.strokePath(maskShown.path, QPen(Qt::white, cut.lineWidth, Qt::SolidLine, cut.lineCap, cut.lineJoin));
        scratch.coveragePath = maskShown.path;
        scratch.coverageTransform = coverageTransform;
        scratch.coverageFill = cut.fillColor;
        scratch.coverageStroke = cut.strokeColor;
        scratch.coverageLine = {cut.lineWidth, cut.lineCap, cut.lineJoin};
    }
    {
        QPainter p(&scratch.content);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPointF(0, 0), scratch.coverage);
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(area.topLeft(), scratch.content);
    painter.restore();
}

void OverlayLayer::paintContent(QPainter& painter, const Presentation& shown, double now, const QRectF& visible,
                                quint64 generation) const
{
    if (drawn(backgroundColor))
        painter.fillRect(bounds, backgroundColor);
    if (type == Type::shape)
        paintShape(painter, shown);
    else if (type == Type::gradient)
        paintGradient(painter, shown);
    paintSublayers(painter, now, visible, generation);
}

void OverlayLayer::paintSublayers(QPainter& painter, double now, const QRectF& visible, quint64 generation) const
{
    // Source-over painting is associative: a run of still sublayers drawn into a picture with the
    // painter's transform and opacity, then copied, looks as the run drawn directly.
    // A sublayer that moves at a slower rate of its own is as still as the others between its frames.
    const bool keeps = generation != 0 && !painter.hasClipping() && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    const auto keptFrame = [now](const OverlayLayer* layer) -> std::optional<double> {
        if (!layer->isMoving(now))
            return -1.0;
        if (layer->frameRate > 0)
            return layer->frameTime(now);
        return std::nullopt;
    };
    qsizetype run = 0;
    QList<double> frames;
    for (qsizetype i = 0; i < sublayers.size();) {
        qsizetype end = i;
        frames.clear();
        while (keeps && end < sublayers.size()) {
            const std::optional<double> frame = keptFrame(sublayers[end]);
            if (!frame)
                break;
            frames.append(*frame);
            ++end;
        }
        if (end == i) {
            sublayers[i]->paint(painter, now, visible, generation);
            ++i;
            continue;
        }
        const QRect area = visible.toAlignedRect();
        if (run == stillRuns.size())
            stillRuns.append(StillRun());
        StillRun& still = stillRuns[run++];
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        if (still.first != i || still.end != end || still.generation != generation || still.frames != frames
            || still.world != painter.worldTransform() || still.opacity != painter.opacity() || still.area != area
            || still.picture.devicePixelRatio() != ratio) {
            still = StillRun {i, end, generation, frames, painter.worldTransform(), painter.opacity(), area, QImage()};
            still.picture = QImage((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            still.picture.setDevicePixelRatio(ratio);
            still.picture.fill(Qt::transparent);
            QPainter p(&still.picture);
            p.setRenderHints(painter.renderHints());
            p.setWorldTransform(painter.worldTransform() * QTransform::fromTranslate(-area.x(), -area.y()));
            p.setOpacity(painter.opacity());
            const QRectF inPicture(QPointF(0, 0), QSizeF(area.size()));
            for (qsizetype j = i; j < end; ++j)
                sublayers[j]->paint(p, now, inPicture, generation);
        }
        painter.save();
        painter.resetTransform();
        painter.setOpacity(1);
        painter.drawImage(area.topLeft(), still.picture);
        painter.restore();
        i = end;
    }
    stillRuns.resize(run);
}

void OverlayLayer::paintShape(QPainter& painter, const Presentation& shown) const
{
    if (shown.shadowOpacity > 0 && shown.shadowRadius > 0 && drawn(shadowColor)) {
        // A glow around the shape stands in for a blurred shadow: a blur costs too much per frame.
        const QPainterPath shape = shadowPath.value_or(shown.path);
        const QColor glow = withAlpha(shadowColor, shown.shadowOpacity / 2);
        painter.fillPath(shape, glow);
        painter.strokePath(shape, QPen(glow, shown.shadowRadius, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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
