#include "Features/Speech/OverlaySurfaceView.h"

#include "Features/Speech/OverlayMotionView.h"
#include "Platform/DisplayOptions.h"

#include <algorithm>
#include <cmath>

namespace {

using Style = OverlayAppearance::Style;
using State = OverlayContentView::State;

// The blurred glass of a translucent window cannot be had on every desktop; the glass styles
// lie on a dark, translucent plate in its place.
const QColor glassPlate(38, 40, 46, 205);

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QList<QVariant> points(const QList<QPointF>& values)
{
    QList<QVariant> list;
    for (const QPointF& value : values)
        list.append(value);
    return list;
}

void line(QPainterPath& path, QPointF from, QPointF to)
{
    path.moveTo(from);
    path.lineTo(to);
}

void dot(QPainterPath& path, double x, double y, double diameter)
{
    path.addEllipse(QRectF(x, y, diameter, diameter));
}

// The row pitch and sideways drift of a particle field.
double rowPitch(Style style)
{
    return style == Style::meteorShower ? 76 : 38;
}

double drift(Style style, int b)
{
    if (style == Style::meteorShower)
        return 64;
    if (style == Style::raindrop)
        return b + 2;
    return 0;
}

} // namespace

OverlaySurfaceView::OverlaySurfaceView(QWidget* parent)
    : OverlaySurfaceView(DisplayOptions::shared(), parent)
{
}

OverlaySurfaceView::OverlaySurfaceView(DisplayOptions& displayOptions, QWidget* parent)
    : OverlayLayerView(parent)
    , displayOptions(displayOptions)
{
    layer().mask = &outlineMask;
    effect.backgroundColor = glassPlate;
    layer().addSublayer(&effect);
    layer().addSublayer(&container);

    for (OverlayLayer* gradient : {&shading, &flowingSurface, &glaze, &edge, &highlight}) {
        gradient->startPoint = {0, 1};
        gradient->endPoint = {1, 0};
        container.addSublayer(gradient);
    }
    edgeMask.fillColor = QColor();
    edgeMask.strokeColor = Qt::white;
    edgeMask.lineWidth = 1;
    edge.mask = &edgeMask;
    rotatingEdge.gradientType = OverlayLayer::GradientType::conic;
    rotatingEdge.startPoint = {0.5, 0.5};
    rotatingEdge.endPoint = {1, 0.5};
    edge.addSublayer(&rotatingEdge);

    // Bright at the left, and at the top.
    highlight.colors = {Qt::white, withAlpha(Qt::white, 0)};
    highlight.startPoint = {0, 0.5};
    highlight.endPoint = {1, 0.5};
    glaze.colors = {Qt::white, withAlpha(Qt::white, 0)};
    glaze.startPoint = {0.5, 1};
    glaze.endPoint = {0.5, 0};

    container.addSublayer(&motifPlate);
    ornaments.fillColor = QColor();
    ornaments.lineWidth = 1;
    ornaments.lineCap = Qt::RoundCap;
    container.addSublayer(&ornaments);
    statusMarker.lineWidth = 1.5;
    statusMarker.lineCap = Qt::RoundCap;
    statusMarker.lineJoin = Qt::RoundJoin;
    container.addSublayer(&statusMarker);
    flowingOrnament.fillColor = QColor();
    flowingOrnament.lineWidth = 1.2;
    flowingOrnament.lineCap = Qt::RoundCap;
    container.addSublayer(&flowingOrnament);
    for (OverlayLayer& particle : particles)
        container.addSublayer(&particle);
}

bool OverlaySurfaceView::hasRotatingRim(Style style)
{
    return style == Style::aurora || style == Style::prism || style == Style::molten || style == Style::voltage
        || style == Style::hologram;
}

bool OverlaySurfaceView::isFlowing(Style style)
{
    return style >= Style::deepCurrent && style <= Style::roseCascade;
}

bool OverlaySurfaceView::isCascade(Style style)
{
    return style == Style::blueCascade || style == Style::roseCascade;
}

bool OverlaySurfaceView::hasAnimatedOrnament(Style style)
{
    return style >= Style::hologram && style <= Style::jadeRoute;
}

bool OverlaySurfaceView::hasFlowingOrnament(Style style)
{
    return hasAnimatedOrnament(style) && style != Style::campfire && !style.isParticle();
}

bool OverlaySurfaceView::isRoute(Style style)
{
    return style == Style::lightRail || style == Style::pixelMarch || style == Style::amberRoute
        || style == Style::roseRoute || style == Style::jadeRoute;
}

void OverlaySurfaceView::apply(Style newStyle)
{
    style = newStyle;
    const bool glass = style.isGlass() && !displayOptions.reduceTransparency();
    effect.hidden = !glass;

    layer().backgroundColor = glass ? QColor(Qt::transparent) : style.background();
    shading.colors = glass ? style.glassColors() : style.surfaceColors();

    const bool flowing = isFlowing(style);
    flowingSurface.colors = flowing ? style.flowingSurfaceColors() : QList<QColor>();
    flowingSurface.locations = style.flowingSurfaceLocations();
    flowingSurface.hidden = !flowing;
    flowingSurface.mask = isCascade(style) ? &cascadeMask : nullptr;

    if (hasRotatingRim(style)) {
        edge.colors = {withAlpha(Qt::white, 0.13), withAlpha(Qt::white, 0.13)};
        rotatingEdge.colors = style.edgeColors();
        rotatingEdge.locations = QList<double> {0, 0.31, 0.37, 0.43, 0.48, 0.53, 0.59, 0.66, 1};
        rotatingEdge.hidden = false;
    } else {
        edge.colors = style.edgeColors();
        rotatingEdge.colors.clear();
        rotatingEdge.locations.reset();
        rotatingEdge.hidden = true;
    }

    switch (style) {
    case Style::crystal: highlight.opacity = 0.42; break;
    case Style::jade: highlight.opacity = 0.24; break;
    case Style::ruby: highlight.opacity = 0.18; break;
    default: highlight.opacity = flowing ? 0.16 : 0; break;
    }
    glaze.opacity = style == Style::peachBloom ? 0.4 : 0;

    motifPlate.hidden = !style.isMotif();
    motifPlate.fillColor = style.surfaceDetailColor();

    const QColor ornament = style.ornamentColor();
    ornaments.hidden = !style.isMotif() && !hasAnimatedOrnament(style);
    ornaments.strokeColor = withAlpha(ornament, 0.7);
    ornaments.fillColor = QColor();
    ornaments.lineDashPattern.clear();
    ornaments.lineWidth = 1;
    ornaments.lineCap = Qt::RoundCap;

    statusMarker.hidden = !style.isCompanion();
    statusMarker.strokeColor = ornament;
    statusMarker.fillColor = QColor();

    flowingOrnament.hidden = !hasFlowingOrnament(style);
    flowingOrnament.strokeColor = ornament;
    flowingOrnament.fillColor = QColor();
    flowingOrnament.lineDashPattern = {16, 64};
    flowingOrnament.lineWidth = 1.2;
    flowingOrnament.lineCap = Qt::RoundCap;
    switch (style) {
    case Style::marquee:
        // Rounded caps on nearly empty dashes make dots: bulbs every 10 points.
        ornaments.lineDashPattern = {0.1, 9.9};
        ornaments.lineWidth = 2;
        flowingOrnament.lineDashPattern = {0.1, 29.9};
        flowingOrnament.lineWidth = 2.4;
        break;
    case Style::lightRail:
        flowingOrnament.lineDashPattern.clear();
        flowingOrnament.lineWidth = 18;
        break;
    case Style::amberRoute:
    case Style::roseRoute:
    case Style::jadeRoute:
        flowingOrnament.lineDashPattern.clear();
        flowingOrnament.lineWidth = 9;
        break;
    case Style::pixelMarch:
        flowingOrnament.lineDashPattern.clear();
        flowingOrnament.strokeColor = QColor();
        flowingOrnament.fillColor = ornament;
        break;
    case Style::twinOrbit:
        flowingOrnament.lineDashPattern = {12, 36};
        flowingOrnament.lineWidth = 2.2;
        break;
    case Style::aquaCircuit:
        ornaments.lineDashPattern = {8, 5};
        ornaments.lineWidth = 1.6;
        ornaments.lineCap = Qt::FlatCap;
        flowingOrnament.lineDashPattern = {16, 10, 4, 22};
        flowingOrnament.lineWidth = 2.2;
        flowingOrnament.lineCap = Qt::FlatCap;
        break;
    case Style::embrace:
        flowingOrnament.lineDashPattern = {48, 12};
        flowingOrnament.lineWidth = 1.5;
        break;
    default: break;
    }
    ornaments.opacity = flowingOrnament.hidden ? 0.7 : 0.22;

    const bool sparks = style == Style::campfire || style.isParticle();
    for (OverlayLayer& particle : particles) {
        particle.hidden = !sparks;
        particle.fillColor = ornament;
        particle.strokeColor = QColor();
        particle.lineCap = Qt::RoundCap;
    }

    const bool motion = style.isMotionArtwork();
    if (motion) {
        if (!artwork) {
            artwork = new OverlayMotionView(displayOptions, this);
            artwork->layer().mask = &outlineMask;
            artwork->setGeometry(rect());
            artwork->raise();
        }
        artwork->stopMotion();
        artwork->style = style;
        artwork->level = 0;
        artwork->setNeedsLayout();
    }
    if (artwork) {
        artwork->setHidden(!motion);
        artwork->keepsMotionActive = keepsMotion;
        artwork->updateMotion(false);
        syncArtworkState();
        artwork->isPresented = motion && isPresented;
        artwork->updateMotion(false);
    }

    setNeedsLayout();
    updateAnimations();
}

void OverlaySurfaceView::syncArtworkState()
{
    if (!artwork || artwork->state == state)
        return;
    artwork->state = state;
    artwork->level = 0;
    artwork->renderResponse(false);
    artwork->updateMotion(false);
}

void OverlaySurfaceView::setState(State newState)
{
    if (newState == state)
        return;
    state = newState;
    syncArtworkState();
    updateStatusMarker();
    updateAnimations();
}

void OverlaySurfaceView::setPresented(bool presented)
{
    if (presented == isPresented)
        return;
    isPresented = presented;
    if (artwork) {
        artwork->isPresented = presented && style.isMotionArtwork();
        artwork->updateMotion(false);
    }
    updateAnimations();
}

void OverlaySurfaceView::setKeepsMotionActive(bool keep)
{
    keepsMotion = keep;
    if (artwork) {
        artwork->keepsMotionActive = keep;
        artwork->updateMotion(false);
    }
    updateAnimations();
}

void OverlaySurfaceView::resizeEvent(QResizeEvent* event)
{
    OverlayLayerView::resizeEvent(event);
    if (artwork)
        artwork->setGeometry(rect());
}

OverlaySurfaceView::Decoration OverlaySurfaceView::decoration(Style style, QSizeF size)
{
    const double w = size.width(), h = size.height(), midX = w / 2;
    Decoration d;
    switch (style) {
    case Style::daylight:
        d.plate.addRoundedRect(QRectF(4, 4, 44, h - 8), 6, 6);
        line(d.detail, {58, 4}, {w - 10, 4});
        // A rising sun: the upper half of a circle, drawn from its right end over the top.
        d.detail.moveTo(w - 9, 13);
        d.detail.arcTo(QRectF(w - 16 - 7, 13 - 7, 14, 14), 0, -180);
        line(d.detail, {w - 26, 11}, {w - 6, 11});
        break;
    case Style::peachBloom:
        d.plate.addEllipse(QRectF(6, 6, 40, 29));
        // A leaf.
        d.detail.moveTo(w - 25, 25);
        d.detail.cubicTo(w - 10, 33, w - 6, 20, w - 13, 15);
        d.detail.moveTo(w - 13, 15);
        d.detail.cubicTo(w - 29, 12, w - 30, 19, w - 25, 25);
        break;
    case Style::starlight:
        d.plate.addRoundedRect(QRectF(5, 4, 42, h - 8), 5, 5);
        line(d.detail, {58, 4}, {w - 32, 4});
        d.detail.moveTo(w - 26, 8);
        d.detail.cubicTo(w - 4, 9, w - 32, 26, w - 9, 29);
        dot(d.detail, w - 18, 20, 3.4);
        dot(d.detail, w - 10, 29, 2);
        dot(d.detail, w - 25, 8, 2);
        break;
    case Style::tailwind:
        d.plate.addRect(QRectF(7, 0, 3, h));
        line(d.detail, {58, 4}, {w - 32, 4});
        break;
    case Style::sidekick:
        d.detail.moveTo(26, 4);
        d.detail.quadTo(w / 2, 1, w - 15, 4);
        break;
    case Style::ember:
        d.plate.addRect(QRectF(0, 0, w, 3));
        line(d.detail, {18, 4}, {w - 18, 4});
        break;
    case Style::mixtape:
        d.plate.addRect(QRectF(0, 0, w, 10));
        dot(d.detail, 4, 4, 1.5);
        dot(d.detail, 4, h - 5, 1.5);
        dot(d.detail, w - 5, 4, 1.5);
        dot(d.detail, w - 5, h - 5, 1.5);
        break;
    case Style::hologram:
        line(d.detail, {56, 4}, {w - 20, 4});
        line(d.detail, {56, 7}, {w - 20, 7});
        break;
    case Style::glitch:
        d.detail.moveTo(14, 4);
        d.detail.lineTo(60, 4);
        d.detail.lineTo(64, 6);
        d.detail.lineTo(w - 20, 6);
        break;
    case Style::spectrum: line(d.detail, {56, 4}, {w - 20, 4}); break;
    case Style::lantern: line(d.detail, {18, h - 2}, {w - 18, h - 2}); break;
    case Style::hug:
        d.detail.moveTo(58, 5);
        d.detail.quadTo(midX, 1, w - 32, 5);
        break;
    case Style::marquee:
    case Style::aquaCircuit:
    case Style::embrace: d.detail = style.outline(QRectF(0, 0, w, h).adjusted(3.5, 3.5, -3.5, -3.5)); break;
    case Style::twinOrbit:
        line(d.detail, {12, h - 6}, {w - 12, h - 6});
        line(d.detail, {w - 12, 6}, {12, 6});
        break;
    default: break;
    }
    return d;
}

double OverlaySurfaceView::routeSpacing(Style style)
{
    switch (style) {
    case Style::lightRail: return 72;
    case Style::pixelMarch: return 36;
    default: return 64;
    }
}

QPainterPath OverlaySurfaceView::routePattern(Style style, QSizeF size)
{
    const double w = size.width(), h = size.height(), s = routeSpacing(style);
    // One period wider than the pill on each side, so a slide by one spacing loops without a seam.
    const double end = (w + 2 * s) + s;
    QPainterPath path;
    for (double x = 0; x <= end + 1e-9; x += s) {
        switch (style) {
        case Style::pixelMarch:
            // A rising staircase of pixels.
            path.addRoundedRect(QRectF(x, 4, 4, 4), 0.6, 0.6);
            path.addRoundedRect(QRectF(x + 12, 17, 4, 4), 0.6, 0.6);
            path.addRoundedRect(QRectF(x + 24, 30, 4, 4), 0.6, 0.6);
            break;
        case Style::lightRail: line(path, {x, -12}, {x + 36, h + 12}); break;
        default:
            // A chevron pointing forward.
            path.moveTo(x, -4);
            path.lineTo(x + 18, h / 2);
            path.lineTo(x, h + 4);
            break;
        }
    }
    return path;
}

QPainterPath OverlaySurfaceView::cascadeBars(QSizeF size)
{
    struct Column {
        double x, width, y, height;
    };
    const Column columns[] = {{0, 0.1, 0, 34},      {0.14, 0.15, 21, 44}, {0.33, 0.12, 48, 27},
                              {0.49, 0.16, 12, 38}, {0.69, 0.13, 37, 46}, {0.87, 0.14, 58, 31}};
    const double w = size.width();
    QPainterPath path;
    for (const Column& column : columns)
        for (int r = -1; r <= 2; ++r)
            path.addRoundedRect(QRectF(w * column.x, 76 * r + column.y, w * column.width, column.height), 3, 3);
    return path;
}

QPainterPath OverlaySurfaceView::statusMark(Style style, State state, QSizeF size)
{
    const double x = size.width() - (style == Style::tailwind ? 25 : 16), y = size.height() / 2;
    QPainterPath path;
    switch (state) {
    case State::processing:
    case State::refining:
        for (const double dx : {-4.0, 0.0, 4.0})
            path.addEllipse(QPointF(x + dx, y), 0.6, 0.6);
        break;
    case State::sent:
        path.moveTo(x - 3, y);
        path.lineTo(x - 0.5, y - 3);
        path.lineTo(x + 4, y + 3);
        break;
    default: path.addEllipse(QPointF(x, y), 1.5, 1.5); break;
    }
    return path;
}

void OverlaySurfaceView::layoutLayers()
{
    const double w = width(), h = height();
    const QRectF bounds(0, 0, w, h);
    container.setFrame(bounds);
    effect.setFrame(bounds);

    // sidekick and ember leave a 3-point strip at the bottom, where ember draws its plate.
    const double strip = style == Style::sidekick || style == Style::ember ? 3 : 0;
    shading.setFrame(QRectF(0, strip, w, h - strip));

    if (isCascade(style)) {
        flowingSurface.setFrame(QRectF(0, -76, w, h + 152));
        cascadeMask.setFrame(flowingSurface.bounds);
        cascadeMask.path = cascadeBars(bounds.size());
    } else {
        flowingSurface.setFrame(bounds);
    }

    glaze.setFrame(QRectF(0, h / 2, w, h / 2));
    edge.setFrame(bounds);
    edgeMask.setFrame(bounds);
    edgeMask.lineWidth = hasRotatingRim(style) ? 1.9 : 1;
    outlineMask.setFrame(bounds);
    outlineMask.path = style.outline(bounds);
    edgeMask.path = style.outline(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    // A square over the diagonal, so the conic light covers the pill at every angle.
    const double diagonal = std::hypot(w, h);
    rotatingEdge.bounds = QRectF(0, 0, diagonal, diagonal);
    rotatingEdge.position = bounds.center();
    highlight.setFrame(QRectF(22, h - 2, std::max(0.65 * w - 22, 0.0), 1));

    const Decoration d = decoration(style, bounds.size());
    motifPlate.setFrame(bounds);
    motifPlate.path = d.plate;
    ornaments.setFrame(bounds);
    ornaments.path = d.detail;
    flowingOrnament.setFrame(bounds);
    flowingOrnament.path = d.detail;
    if (isRoute(style)) {
        const double s = routeSpacing(style);
        flowingOrnament.setFrame(QRectF(-s, 0, w + 2 * s, h));
        flowingOrnament.path = routePattern(style, bounds.size());
    }

    layoutParticles();
    updateStatusMarker();
}

void OverlaySurfaceView::updateStatusMarker()
{
    statusMarker.setFrame(QRectF(0, 0, width(), height()));
    statusMarker.path = statusMark(style, state, QSizeF(size()));
    setNeedsDisplay();
}

void OverlaySurfaceView::layoutParticles()
{
    const double w = width(), h = height();
    for (int b = 0; b < 3; ++b) {
        OverlayLayer& particle = particles[std::size_t(b)];
        if (!style.isParticle()) {
            // The campfire's sparks.
            particle.bounds = QRectF(0, 0, 1.5, 1.5);
            particle.path = QPainterPath();
            particle.path.addEllipse(particle.bounds);
            particle.position = QPointF(w - 10 - 7 * b, 5);
            particle.opacity = 1;
            continue;
        }
        const bool meteors = style == Style::meteorShower;
        const double pitch = rowPitch(style), sideways = drift(style, b);
        const double field = std::max(0.0, w - 56 - (style.isMotif() ? 32 : 16));
        particle.hidden = field <= 0;
        const int rows = std::max(2, int(std::ceil(h / pitch)));
        const double fieldHeight = (rows + 1) * pitch;
        // The field starts 56 points from the left edge and reaches above the pill.
        particle.bounds = QRectF(0, 0, field, fieldHeight);
        particle.position = QPointF(field / 2 + 56, fieldHeight / 2);
        switch (style) {
        case Style::snowfall: particle.opacity = 0.24 + 0.04 * b; break;
        case Style::meteorShower: particle.opacity = 0.45 + 0.05 * b; break;
        default: particle.opacity = 0.28 + 0.035 * b; break;
        }
        particle.lineWidth = 0.7 + 0.25 * b;
        const int perRow = meteors ? 3 : 5;
        const int cycle = int(pitch) - 9;
        QPainterPath path;
        for (int p = -1; p <= rows; ++p) {
            for (int i = 0; i < perRow; ++i) {
                const double jitter = double(((7 * i + 3 * b) % 9) + 1) / 10;
                const double span = meteors ? std::max(field - sideways, 0.0) : field;
                const double offset = meteors ? sideways : 0;
                const double x = offset + (jitter + i) / perRow * span + sideways * p;
                const double y = ((13 * i + 11 * b) % cycle) + p * pitch;
                if (style == Style::snowfall) {
                    const double r = 1.5 + 0.45 * b;
                    line(path, {x - r, y}, {x + r, y});
                    line(path, {x - 0.5 * r, y - 0.866 * r}, {x + 0.5 * r, y + 0.866 * r});
                    line(path, {x + 0.5 * r, y - 0.866 * r}, {x - 0.5 * r, y + 0.866 * r});
                } else if (meteors) {
                    // A tapered trail behind a small head.
                    const double tail = 5 * b + 14;
                    path.moveTo(x - 0.9, y);
                    path.lineTo(x + sideways * tail / pitch, y + tail);
                    path.lineTo(x + 0.9, y + 0.8);
                    path.closeSubpath();
                    dot(path, x - 1.2, y - 1.2, 2.4);
                } else {
                    const double length = 2 * b + 4 + (i % 3);
                    line(path, {x, y}, {x + sideways / pitch * length, y + length});
                }
            }
        }
        particle.path = path;
        if (meteors) {
            particle.fillColor = style.ornamentColor();
            particle.strokeColor = QColor();
        } else {
            particle.fillColor = QColor();
            particle.strokeColor = style.ornamentColor();
        }
    }
}

bool OverlaySurfaceView::isActive() const
{
    return isPresented && (state == State::listening || keepsMotion) && !displayOptions.reduceMotion();
}

OverlayAnimation OverlaySurfaceView::rimRotation(Style style)
{
    double duration = 6;
    switch (style) {
    case Style::prism: duration = 4.5; break;
    case Style::molten: duration = 6.4; break;
    case Style::voltage: duration = 3.4; break;
    case Style::hologram: duration = 5; break;
    default: break;
    }
    // voltage turns the other way.
    return OverlayAnimation::basic(QStringLiteral("transform.rotation.z"), 0.0,
                                   style == Style::voltage ? -2 * M_PI : 2 * M_PI, duration);
}

OverlayAnimation OverlaySurfaceView::surfaceFlow(Style style)
{
    double d = 10;
    switch (style) {
    case Style::solarFlare: d = 7; break;
    case Style::irisDrift: d = 5.8; break;
    case Style::citrusCurrent: d = 5; break;
    case Style::blueCascade: d = 4.7; break;
    case Style::roseCascade: d = 5.3; break;
    default: break;
    }
    if (isCascade(style)) {
        // The bands slide by one repeat of the mask: down for blueCascade, up for roseCascade.
        return OverlayAnimation::basic(QStringLiteral("transform.translation.y"), 0.0,
                                       style == Style::blueCascade ? -76.0 : 76.0, d);
    }
    QList<QPointF> p, q;
    if (style == Style::deepCurrent || style == Style::solarFlare) {
        p = {{-1, 0.5}, {-0.5, 0.5}, {0, 0.5}, {0.5, 0.5}, {1, 0.5}};
        q = {{2, 0.5}, {1.5, 0.5}, {1, 0.5}, {0.5, 0.5}, {0, 0.5}};
    } else {
        p = {{0, 0.5}, {0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}};
        q = {{0, 0.5}, {0.5, 1}, {1, 0.5}, {0.5, 0}, {0, 0.5}};
    }
    const QList<QPointF> starts = style == Style::solarFlare || style == Style::citrusCurrent ? q : p;
    QList<QPointF> ends;
    for (const QPointF& s : starts) {
        if (style == Style::irisDrift || style == Style::citrusCurrent)
            ends.append({1 - s.x(), 1 - s.y()});
        else if (style == Style::solarFlare)
            ends.append({s.x() - 1, s.y()});
        else
            ends.append({s.x() + 1, s.y()});
    }
    const QList<double> times {0, 0.25, 0.5, 0.75, 1};
    return OverlayAnimation::group({OverlayAnimation::keyframes(QStringLiteral("startPoint"), points(starts), d,
                                                                OverlayAnimation::Calculation::cubic, times),
                                    OverlayAnimation::keyframes(QStringLiteral("endPoint"), points(ends), d,
                                                                OverlayAnimation::Calculation::cubic, times)},
                                   d);
}

OverlayAnimation OverlaySurfaceView::ornamentFlow(Style style)
{
    struct Flow {
        double to;
        double duration;
    };
    const Flow flow = [style]() -> Flow {
        switch (style) {
        case Style::marquee: return {-30, 1.8};
        case Style::lightRail: return {72, 2.4};
        case Style::pixelMarch: return {-36, 2.8};
        case Style::twinOrbit: return {-48, 2.6};
        case Style::amberRoute:
        case Style::roseRoute:
        case Style::jadeRoute: return {64, 2.4};
        case Style::aquaCircuit: return {52, 2.8};
        case Style::embrace: return {-60, 4.5};
        case Style::glitch: return {-80, 1.8};
        default: return {-80, 4.2};
        }
    }();
    // A route slides its pattern by exactly one spacing per cycle; the others run their dashes.
    return OverlayAnimation::basic(isRoute(style) ? QStringLiteral("transform.translation.x")
                                                  : QStringLiteral("lineDashPhase"),
                                   0.0, flow.to, flow.duration);
}

OverlayAnimation OverlaySurfaceView::particleDrift(Style style, int b)
{
    if (style == Style::campfire) {
        // Rising sparks.
        const double d = 2.8 + 0.3 * b;
        OverlayAnimation sparks = OverlayAnimation::group(
            {OverlayAnimation::keyframes(QStringLiteral("transform.translation.y"), {0, 8, 20}, d),
             OverlayAnimation::keyframes(QStringLiteral("transform.translation.x"),
                                         {0, b % 2 == 0 ? -2.0 : 2.0, -3}, d),
             OverlayAnimation::keyframes(QStringLiteral("opacity"), {0, 0.75, 0.45, 0}, d,
                                         OverlayAnimation::Calculation::linear, {0, 0.18, 0.55, 1})},
            d);
        sparks.timeOffset = 0.7 * b;
        return sparks;
    }
    const double base = style == Style::snowfall ? 4.8 : style == Style::meteorShower ? 1.3 : 0.85;
    const double step = style == Style::snowfall ? 1.2 : style == Style::meteorShower ? 0.3 : 0.28;
    const double d = base + step * b;
    // Falling exactly one row pitch with the matching sideways drift makes the loop seamless.
    const OverlayAnimation fall
        = OverlayAnimation::basic(QStringLiteral("transform.translation.y"), 0.0, -rowPitch(style), d);
    const OverlayAnimation sway = style == Style::snowfall
        ? OverlayAnimation::keyframes(QStringLiteral("transform.translation.x"), {0, 2, -2, 0}, d)
        : OverlayAnimation::keyframes(QStringLiteral("transform.translation.x"), {0, -drift(style, b)}, d);
    OverlayAnimation field = OverlayAnimation::group({fall, sway}, d);
    field.timeOffset = 0.4 * b;
    return field;
}

void OverlaySurfaceView::updateRotatingEdge()
{
    if (isActive() && hasRotatingRim(style)) {
        if (rotatingEdgeStyle == style)
            return;
        rotatingEdge.addAnimation(rotationKey, rimRotation(style), now());
        rotatingEdgeStyle = style;
    } else if (rotatingEdgeStyle) {
        rotatingEdge.removeAnimation(rotationKey);
        rotatingEdgeStyle.reset();
    }
}

void OverlaySurfaceView::updateFlowingSurface()
{
    if (isActive() && isFlowing(style)) {
        if (flowingSurfaceStyle == style)
            return;
        flowingSurface.removeAnimation(surfaceFlowKey);
        const OverlayAnimation flow = surfaceFlow(style);
        if (isCascade(style)) {
            flowingSurface.startPoint = {0, 0.5};
            flowingSurface.endPoint = {1, 0.5};
        } else {
            flowingSurface.startPoint = flow.animations[0].values.first().toPointF();
            flowingSurface.endPoint = flow.animations[1].values.first().toPointF();
        }
        flowingSurface.addAnimation(surfaceFlowKey, flow, now());
        flowingSurfaceStyle = style;
    } else if (flowingSurfaceStyle) {
        flowingSurface.removeAnimation(surfaceFlowKey);
        flowingSurfaceStyle.reset();
    }
}

void OverlaySurfaceView::updateAnimatedOrnament()
{
    const bool ornament = isActive() && hasFlowingOrnament(style);
    const bool drifting = isActive() && (style == Style::campfire || style.isParticle());
    const auto removeAll = [this] {
        flowingOrnament.removeAnimation(ornamentFlowKey);
        for (OverlayLayer& particle : particles)
            particle.removeAnimation(particleDriftKey);
    };
    if (ornament || drifting) {
        if (animatedOrnamentStyle == style)
            return;
        removeAll();
        const double time = now();
        if (ornament)
            flowingOrnament.addAnimation(ornamentFlowKey, ornamentFlow(style), time);
        if (drifting)
            for (int b = 0; b < 3; ++b)
                particles[std::size_t(b)].addAnimation(particleDriftKey, particleDrift(style, b), time);
        animatedOrnamentStyle = style;
    } else if (animatedOrnamentStyle) {
        removeAll();
        animatedOrnamentStyle.reset();
    }
}

void OverlaySurfaceView::updateAnimations()
{
    updateRotatingEdge();
    updateFlowingSurface();
    updateAnimatedOrnament();
    motionChanged();
}
