#include "Features/Speech/OverlayVoiceMotifView.h"

#include "Platform/DisplayOptions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Style = OverlayAppearance::Style;
using State = OverlayContentView::State;

constexpr double risingFactor = 0.4;
constexpr double fallingFactor = 0.18;
constexpr double responseDuration = 0.1;
constexpr double lineWidth = 1.4;
// The pose of the figure after a sent text.
constexpr double sentLevel = 0.65;

const QColor sidekickFace = QColor::fromRgbF(1, 0.97f, 0.91f);

void line(QPainterPath& path, QPointF from, QPointF to)
{
    path.moveTo(from);
    path.lineTo(to);
}

void polygon(QPainterPath& path, std::initializer_list<QPointF> points)
{
    path.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        path.lineTo(*it);
    path.closeSubpath();
}

void polyline(QPainterPath& path, std::initializer_list<QPointF> points)
{
    path.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        path.lineTo(*it);
}

// A cassette reel in its own 8 by 8 layer: a rim and three spokes.
QPainterPath reel()
{
    QPainterPath path;
    path.addEllipse(QRectF(0.5, 0.5, 7, 7));
    for (const double degrees : {0.0, 120.0, 240.0}) {
        const double a = degrees * M_PI / 180;
        line(path, {4 + 1.3 * std::cos(a), 4 + 1.3 * std::sin(a)}, {4 + 3 * std::cos(a), 4 + 3 * std::sin(a)});
    }
    return path;
}

QTransform turned(double radians)
{
    QTransform t;
    t.rotateRadians(radians);
    return t;
}

QList<QVariant> flames(std::initializer_list<QPointF> tips, double width)
{
    QList<QVariant> paths;
    for (const QPointF& tip : tips)
        paths.append(QVariant::fromValue(OverlayVoiceMotifView::flame(tip, width)));
    return paths;
}

} // namespace

OverlayVoiceMotifView::OverlayVoiceMotifView(QWidget* parent)
    : OverlayVoiceMotifView(DisplayOptions::shared(), parent)
{
}

OverlayVoiceMotifView::OverlayVoiceMotifView(DisplayOptions& displayOptions, QWidget* parent)
    : OverlayLayerView(parent)
    , displayOptions(displayOptions)
{
    for (OverlayLayer* shape : shapes()) {
        shape->lineWidth = lineWidth;
        shape->lineCap = Qt::RoundCap;
        shape->lineJoin = Qt::RoundJoin;
        layer().addSublayer(shape);
    }
}

QList<OverlayLayer*> OverlayVoiceMotifView::shapes()
{
    return {&framing, &secondary, &moving, &detail, &features};
}

double OverlayVoiceMotifView::smoothed(double current, double level)
{
    const double target = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    return current + (target - current) * (target > current ? risingFactor : fallingFactor);
}

QPainterPath OverlayVoiceMotifView::flame(QPointF tip, double w)
{
    const double tx = tip.x(), ty = tip.y();
    QPainterPath path;
    path.moveTo(14, 3);
    path.cubicTo(14 - 1.6 * w, 3, tx - 0.7 * w, ty - 5, tx, ty);
    path.cubicTo(tx + 1, ty - 7, 14 + 1.4 * w, 15, 14 + 0.7 * w, 9);
    path.quadTo(14 + w, 3, 14, 3);
    path.closeSubpath();
    return path;
}

void OverlayVoiceMotifView::apply(Style newStyle, const QColor& newColor)
{
    if (newStyle != style)
        smoothedLevel = 0;
    style = newStyle;
    color = newColor;
    needsArtwork = true;
    setNeedsLayout();
    updateAmbientMotion();
}

void OverlayVoiceMotifView::setState(State state)
{
    if (state == currentState)
        return;
    currentState = state;
    smoothedLevel = 0;
    needsArtwork = true;
    setNeedsLayout();
    updateAmbientMotion();
}

void OverlayVoiceMotifView::setPresented(bool presented)
{
    isPresented = presented;
    updateAmbientMotion();
}

void OverlayVoiceMotifView::setLevel(double level, bool animated)
{
    if (currentState != State::listening)
        return;
    smoothedLevel = smoothed(smoothedLevel, level);
    renderResponse(animated);
}

void OverlayVoiceMotifView::resetLevel()
{
    smoothedLevel = 0;
    renderResponse(false);
}

void OverlayVoiceMotifView::layoutLayers()
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    for (OverlayLayer* shape : shapes()) {
        shape->bounds = QRectF(0, 0, boxWidth, boxHeight);
        shape->position = centre;
    }
    if (needsArtwork) {
        rebuildArtwork();
        needsArtwork = false;
    }
    if (style == Style::mixtape) {
        // The two reels turn in their own small layers, either side of the centre.
        moving.bounds = QRectF(0, 0, 8, 8);
        moving.position = centre + QPointF(-7, 2);
        secondary.bounds = QRectF(0, 0, 8, 8);
        secondary.position = centre + QPointF(7, 2);
    }
    renderResponse(false);
    updateAmbientMotion();
}

void OverlayVoiceMotifView::rebuildArtwork()
{
    for (OverlayLayer* shape : shapes()) {
        shape->path = QPainterPath();
        shape->lineWidth = lineWidth;
        shape->fillColor = QColor();
        shape->strokeColor = QColor();
        shape->shadowOpacity = 0;
        shape->shadowPath.reset();
        shape->opacity = 1;
    }
    moving.fillColor = color;
    framing.strokeColor = color;
    detail.fillColor = color;
    QPainterPath m, f, d, s, e;
    const auto glow = [this](OverlayLayer& layer, const QPainterPath& path, double radius, double opacity) {
        layer.shadowColor = color;
        layer.shadowRadius = radius;
        layer.shadowOpacity = opacity;
        layer.shadowPath = path;
    };

    switch (style) {
    case Style::daylight: {
        line(f, {3, 5}, {25, 5});
        line(f, {6, 2}, {22, 2});
        m.addEllipse(QRectF(8, 7, 12, 12));
        const double offset = 5 * std::sqrt(3.0);
        d.addEllipse(QRectF(13 + offset, 15, 2, 2));
        d.addEllipse(QRectF(13, 20, 2, 2));
        d.addEllipse(QRectF(13 - offset, 15, 2, 2));
        break;
    }
    case Style::peachBloom:
        f.moveTo(4, 16);
        f.cubicTo(0, 6, 8, 2, 13, 4);
        f.moveTo(24, 16);
        f.cubicTo(28, 6, 20, 2, 15, 4);
        m.moveTo(14, 8);
        m.cubicTo(11, 11, 6, 13, 7, 17);
        m.cubicTo(8, 22, 12, 21, 14, 18);
        m.cubicTo(16, 21, 20, 22, 21, 17);
        m.cubicTo(22, 13, 17, 11, 14, 8);
        m.closeSubpath();
        break;
    case Style::starlight:
        f.addEllipse(QRectF(2, 5, 24, 14));
        polygon(m, {{14, 23}, {16.5, 14.5}, {23, 12}, {16.5, 9.5}, {14, 1}, {11.5, 9.5}, {5, 12}, {11.5, 14.5}});
        d.addEllipse(QRectF(23, 16, 3, 3));
        break;
    case Style::tailwind:
        line(f, {0, 5}, {8, 5});
        line(f, {2, 2}, {7, 2});
        polygon(m, {{2, 14}, {27, 23}, {19, 2}, {13, 11}});
        // The wing's fold.
        polygon(d, {{2, 14}, {27, 23}, {13, 11}});
        detail.fillColor = QColor::fromRgbF(1, 0.96f, 0.8f, 0.7f);
        break;
    case Style::sidekick:
        framing.lineWidth = 3;
        secondary.lineWidth = 3;
        secondary.strokeColor = color;
        line(f, {4, 13}, {1, 18});
        line(s, {24, 13}, {27, 18});
        m.addRoundedRect(QRectF(3, 2, 22, 21), 8, 8);
        detail.fillColor = sidekickFace;
        if (currentState == State::sent) {
            // Smiling eyes and an open smile.
            d.addRoundedRect(QRectF(8, 13, 4, 1.6), 0.8, 0.8);
            d.addRoundedRect(QRectF(17, 13, 4, 1.6), 0.8, 0.8);
            e.moveTo(10, 9);
            e.quadTo(14, 4, 18, 9);
            features.strokeColor = sidekickFace;
        } else {
            d.addRoundedRect(QRectF(8, 12, 2.5, 4), 1.2, 1.2);
            d.addRoundedRect(QRectF(18, 12, 2.5, 4), 1.2, 1.2);
            e.addEllipse(QRectF(12, 6, 4, 2.5));
            features.fillColor = sidekickFace;
        }
        break;
    case Style::ember:
        m.moveTo(14, 2);
        m.cubicTo(1, 3, 6, 15, 10, 22);
        m.cubicTo(12, 17, 24, 17, 20, 8);
        m.quadTo(22, 2, 14, 2);
        m.closeSubpath();
        glow(moving, m, 3, 0.35);
        d.moveTo(14, 4);
        d.quadTo(8, 6, 13, 13);
        d.quadTo(20, 7, 14, 4);
        d.closeSubpath();
        detail.fillColor = QColor::fromRgbF(1, 0.94f, 0.72f);
        break;
    case Style::mixtape:
        framing.lineWidth = 1.2;
        f.addRoundedRect(QRectF(0.8, 3, 26.4, 19), 2.5, 2.5);
        polyline(f, {{8, 3}, {10, 7}, {18, 7}, {20, 3}});
        moving.fillColor = QColor();
        moving.strokeColor = color;
        secondary.strokeColor = color;
        m = reel();
        s = reel();
        break;
    case Style::spectrum: {
        // Five level bars, one a layer.
        framing.strokeColor = QColor();
        std::array<QPainterPath*, 5> bars {&f, &s, &m, &d, &e};
        const double xs[] = {2, 7, 12, 17, 22};
        for (std::size_t i = 0; i < bars.size(); ++i)
            bars[i]->addRect(QRectF(xs[i], 3, 3, 18));
        for (OverlayLayer* shape : shapes())
            shape->fillColor = color;
        break;
    }
    case Style::campfire:
        m = flame({14, 22}, 8);
        glow(moving, m, 3, 0.35);
        d = flame({13, 14}, 3.5);
        detail.fillColor = QColor::fromRgbF(1, 0.9f, 0.65f);
        break;
    case Style::raindrop:
        framing.lineWidth = 1.2;
        f.addEllipse(QRectF(10, 8, 8, 8));
        f.addEllipse(QRectF(7, 5, 14, 14));
        f.addEllipse(QRectF(4, 2, 20, 20));
        break;
    case Style::lantern:
        framing.lineWidth = 1.3;
        f.addRoundedRect(QRectF(8, 6, 12, 14), 2, 2);
        polyline(f, {{11, 2}, {14, 5}, {17, 2}});
        m.addEllipse(QRectF(11, 10, 6, 6));
        glow(moving, m, 4, 0.4);
        break;
    case Style::hug:
    case Style::embrace:
        framing.lineWidth = 2;
        secondary.lineWidth = 2;
        secondary.strokeColor = color;
        f.moveTo(3, 12);
        f.quadTo(3, 5, 12, 5);
        f.moveTo(3, 12);
        f.quadTo(3, 19, 12, 19);
        s.moveTo(25, 12);
        s.quadTo(25, 5, 16, 5);
        s.moveTo(25, 12);
        s.quadTo(25, 19, 16, 19);
        break;
    case Style::snowfall: {
        const double rise = 9 * std::sqrt(3.0) / 2;
        line(f, {5, 12}, {23, 12});
        line(f, {9.5, 12 - rise}, {18.5, 12 + rise});
        line(f, {18.5, 12 - rise}, {9.5, 12 + rise});
        break;
    }
    default: break;
    }
    moving.path = m;
    framing.path = f;
    detail.path = d;
    secondary.path = s;
    features.path = e;
}

void OverlayVoiceMotifView::renderResponse(bool animated)
{
    const bool reduceMotion = displayOptions.reduceMotion();
    const double l = reduceMotion ? 0 : currentState == State::sent ? sentLevel : smoothedLevel;
    const bool glides = animated && !reduceMotion;
    for (OverlayLayer* shape : shapes()) {
        if (glides)
            shape->beginTransition(now(), responseDuration);
        shape->transform = QTransform();
    }
    switch (style) {
    case Style::daylight: moving.transform = QTransform::fromTranslate(0, 6 * l - 3); break;
    case Style::peachBloom:
    case Style::starlight: moving.transform = QTransform::fromScale(0.85 + 0.35 * l, 0.85 + 0.35 * l); break;
    case Style::tailwind: {
        // The plane tilts up as it lifts.
        const QTransform lift = turned(0.24 * l) * QTransform::fromTranslate(2 * l, 2 * l);
        moving.transform = lift;
        detail.transform = lift;
        break;
    }
    case Style::sidekick:
        moving.transform = QTransform::fromScale(1 + 0.07 * l, 1 - 0.06 * l);
        detail.transform = QTransform::fromScale(1, 1 - 0.15 * l);
        features.transform = QTransform::fromScale(1, 1 + 0.4 * l);
        framing.transform = turned(-0.18 * l);
        secondary.transform = turned(0.18 * l);
        break;
    case Style::ember:
        moving.transform = QTransform::fromScale(0.85 + 0.18 * l, 0.85 + 0.25 * l);
        detail.transform = moving.transform;
        break;
    case Style::mixtape:
        moving.transform = turned(1.3 * M_PI * l);
        secondary.transform = moving.transform;
        break;
    case Style::spectrum: {
        // Each bar is 3 points high at rest and 3 + 19 w L at level L.
        const double weights[] = {0.45, 0.75, 1.0, 0.7, 0.4};
        const QList<OverlayLayer*> bars = shapes();
        for (int i = 0; i < 5; ++i)
            bars[i]->transform = QTransform::fromScale(1, (weights[i] * 19 * l + 3) / 18);
        break;
    }
    case Style::campfire:
        moving.transform = QTransform::fromScale(0.92 + 0.14 * l, 0.88 + 0.22 * l);
        detail.transform = moving.transform;
        break;
    case Style::raindrop:
    case Style::snowfall: framing.transform = QTransform::fromScale(0.9 + 0.2 * l, 0.9 + 0.2 * l); break;
    case Style::lantern:
        moving.transform = QTransform::fromScale(0.85 + 0.25 * l, 0.85 + 0.25 * l);
        moving.shadowOpacity = 0.3 + 0.3 * l;
        break;
    case Style::hug:
    case Style::embrace:
        framing.transform = QTransform::fromTranslate(1.5 * l, 0);
        secondary.transform = QTransform::fromTranslate(-1.5 * l, 0);
        break;
    default: break;
    }
    motionChanged();
}

void OverlayVoiceMotifView::updateAmbientMotion()
{
    const bool wanted
        = isPresented && currentState == State::listening && !displayOptions.reduceMotion() && style.isAmbientMotif();
    const std::optional<Style> wantedStyle = wanted ? std::optional<Style>(style) : std::nullopt;
    if (wantedStyle == ambientStyle)
        return;
    for (OverlayLayer* shape : shapes())
        shape->removeAnimation(motionKey);
    ambientStyle.reset();
    if (wantedStyle && !needsArtwork) {
        ambientStyle = wantedStyle;
        using Calculation = OverlayAnimation::Calculation;
        const double time = now();
        switch (style) {
        case Style::campfire:
            moving.addAnimation(
                motionKey,
                OverlayAnimation::keyframes(QStringLiteral("path"),
                                            flames({{14, 22}, {11.5, 20}, {15.5, 23}, {12.5, 21}, {14, 22}}, 8), 1.7,
                                            Calculation::cubic),
                time);
            detail.addAnimation(
                motionKey,
                OverlayAnimation::keyframes(QStringLiteral("path"),
                                            flames({{14, 14}, {11.5, 12}, {15.5, 15}, {12.5, 13}, {14, 14}}, 3.5), 1.3,
                                            Calculation::cubic),
                time);
            break;
        case Style::lantern:
            moving.addAnimation(motionKey,
                                OverlayAnimation::keyframes(QStringLiteral("shadowRadius"), {2, 5, 3, 2}, 3.8,
                                                            Calculation::cubic),
                                time);
            break;
        default: {
            // The two curves open and close a little, as if breathing.
            const QList<double> times {0, 0.4, 0.6, 1};
            OverlayAnimation open = OverlayAnimation::keyframes(
                QStringLiteral("transform.translation.x"), {0, 1.3, 1.3, 0}, 3.8, Calculation::cubic, times);
            open.additive = true;
            OverlayAnimation close = open;
            close.values = {0.0, -1.3, -1.3, 0.0};
            framing.addAnimation(motionKey, open, time);
            secondary.addAnimation(motionKey, close, time);
            break;
        }
        }
    }
    motionChanged();
}
