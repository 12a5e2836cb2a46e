#include "Features/Speech/OverlayMotionView.h"

#include "Platform/DisplayOptions.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using Style = OverlayAppearance::Style;
using State = OverlayContentView::State;

constexpr double risingFactor = 0.45;
constexpr double fallingFactor = 0.18;
constexpr double responseDuration = 0.12;
// Steps along a run land on its end exactly only up to rounding.
constexpr double runTolerance = 1e-9;

QColor clearOf(QColor color)
{
    color.setAlphaF(0);
    return color;
}

QVariant colorList(const QList<QColor>& colors)
{
    return QVariant::fromValue(colors);
}

QColor colorAt(const QList<QColor>& colors, int i)
{
    if (colors.isEmpty())
        return Qt::white;
    return colors[std::min<qsizetype>(i, colors.size() - 1)];
}

} // namespace

OverlayMotionView::OverlayMotionView(QWidget* parent)
    : OverlayMotionView(DisplayOptions::shared(), parent)
{
}

OverlayMotionView::OverlayMotionView(DisplayOptions& displayOptions, QWidget* parent)
    : OverlayLayerView(parent)
    , displayOptions(displayOptions)
{
    layer().addSublayer(&gradient);
    for (OverlayLayer& shape : shapes)
        layer().addSublayer(&shape);
}

bool OverlayMotionView::showsGradient(Style style)
{
    return style == Style::chromaticTide || style == Style::spotlight || style == Style::satinShimmer
        || style == Style::liquidGlass || style == Style::mistGlass;
}

bool OverlayMotionView::isLightBand(Style style)
{
    return style == Style::spotlight || style == Style::satinShimmer || style == Style::liquidGlass;
}

bool OverlayMotionView::followsLevel(Style style)
{
    return style == Style::resonance || style == Style::magneticField;
}

double OverlayMotionView::smoothed(double current, double level)
{
    const double target = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    return current + (target - current) * (target > current ? risingFactor : fallingFactor);
}

void OverlayMotionView::setLevel(double newLevel, bool animated)
{
    if (state != State::listening || !followsLevel(style))
        return;
    level = smoothed(level, newLevel);
    renderResponse(animated && isPresented);
}

void OverlayMotionView::resetLevel()
{
    level = 0;
    renderResponse(false);
}

void OverlayMotionView::stopMotion()
{
    gradient.removeAllAnimations();
    for (OverlayLayer& shape : shapes)
        shape.removeAllAnimations();
    animatedStyle.reset();
    motionChanged();
}

void OverlayMotionView::renderResponse(bool animated)
{
    if (!followsLevel(style))
        return;
    const bool reduceMotion = displayOptions.reduceMotion();
    const double e = reduceMotion || state != State::listening ? 0 : level;
    const bool glides = animated && !reduceMotion;
    for (int i = 0; i < 3; ++i) {
        OverlayLayer& shape = shapes[std::size_t(i)];
        if (glides)
            shape.beginTransition(now(), responseDuration);
        const double o = (i - 1) * e;
        if (style == Style::resonance) {
            // The rings widen more than they heighten.
            shape.transform = QTransform::fromScale(0.7 + 0.65 * e, 0.8 + 0.35 * e);
        } else {
            // The outer lines tilt about their centre and move apart; the middle one stays.
            QTransform turn;
            turn.rotateRadians(0.045 * o);
            shape.transform = turn * QTransform::fromTranslate(8 * o, 3 * o);
        }
        shape.opacity = 0.3 + 0.6 * e;
    }
    motionChanged();
}

void OverlayMotionView::updateMotion(bool force)
{
    if (!isPresented || (state != State::listening && !keepsMotionActive) || displayOptions.reduceMotion()) {
        stopMotion();
        return;
    }
    if (animatedStyle == style)
        return;
    if (!force && needsLayout())
        return;
    if (width() <= 0)
        return;
    animatedStyle = style;
    const double time = now();
    for (const Motion& motion : motions(style, QSizeF(size()))) {
        OverlayLayer& target = motion.layer < 0 ? gradient : shapes[std::size_t(motion.layer)];
        target.addAnimation(motionKey, motion.animation, time);
    }
    motionChanged();
}

QPainterPath OverlayMotionView::auroraPath(double phase, int index, QSizeF size)
{
    const double w = size.width();
    const double base = 7 * index + 8, s = std::sin(phase), c = std::cos(phase);
    QPainterPath path;
    path.moveTo(0, 3 * s + base);
    path.cubicTo(0.3 * w, 12 * s + base, 0.65 * w, -10 * c + base, w, 5 * c + base);
    path.lineTo(w, 5 * c + base + 9);
    path.cubicTo(0.65 * w, -10 * c + base + 9, 0.3 * w, 12 * s + base + 9, 0, 3 * s + base + 9);
    path.closeSubpath();
    return path;
}

QPainterPath OverlayMotionView::silkPath(double phase, bool top, QSizeF size)
{
    const double w = size.width(), h = size.height();
    const double b = top ? h - 7 : 7, e = top ? h : 0, s = std::sin(phase), c = std::cos(phase);
    QPainterPath path;
    path.moveTo(0, e);
    path.lineTo(0, b + 3 * s);
    path.cubicTo(0.18 * w, b - 7, 0.34 * w, b + 8 * s, w / 2, b + 5 * c);
    path.cubicTo(0.67 * w, b - 8 * c, 0.85 * w, b + 7, w, b - 3 * s);
    path.lineTo(w, e);
    path.closeSubpath();
    return path;
}

QPainterPath OverlayMotionView::shapePath(Style style, int i, QSizeF size)
{
    const double w = size.width(), h = size.height(), midX = w / 2, midY = h / 2;
    QPainterPath path;
    switch (style) {
    case Style::parallax:
        for (double x = -80; x <= w + 80 + runTolerance; x += 80) {
            path.addEllipse(QRectF(x + 17 * i, 10 * i + 7, i + 2, i + 2));
            path.addRoundedRect(QRectF(x + 26, 10 * i + 8, 4 * i + 12, 2), 1, 1);
        }
        return path;
    case Style::laserPrism:
        for (double x = -120; x <= w + 120 + runTolerance; x += 120) {
            path.moveTo(x + 29 * i, -10);
            path.lineTo(i == 1 ? x - 42 : x + 42, h + 10);
        }
        return path;
    case Style::liquidSilk:
    case Style::liquidGlass:
        if (i < 2)
            return silkPath(i, i == 1, size);
        return path;
    case Style::resonance: {
        const double ringWidth = 60 * i + 34, ringHeight = 10 * i + 10;
        path.addEllipse(QRectF(midX - ringWidth / 2, midY - ringHeight / 2, ringWidth, ringHeight));
        return path;
    }
    case Style::magneticField: {
        const double y = 13 * i + 6;
        path.moveTo(0, y);
        path.cubicTo(0.3 * w, y + 13, 0.7 * w, y - 13, w, y);
        for (double x = 28; x < w; x += 58)
            path.addEllipse(QRectF(x, y - 1.5, 3, 3));
        return path;
    }
    case Style::heartbeatPulse:
        if (i == 0) {
            // A trace with two beats.
            const double trace[][2] = {{0.28, 7},  {0.31, 11}, {0.33, 3},  {0.36, 16}, {0.39, 7}, {0.5, 7},
                                       {0.53, 10}, {0.55, 4},  {0.58, 14}, {0.61, 7},  {1, 7}};
            path.moveTo(0, 7);
            for (const auto& point : trace)
                path.lineTo(point[0] * w, point[1]);
            return path;
        }
        path.addEllipse(QPointF(midX, midY), 9.0 * i, 9.0 * i);
        return path;
    case Style::particleBloom: {
        const double r = 20 + 13 * i, d = 2.8 + 0.4 * i;
        for (int k = 0; k < 8; ++k) {
            const double t = 0.3 * i + k * M_PI / 4;
            path.addEllipse(QRectF(midX + r * std::cos(t), midY + r * std::sin(t), d, d));
        }
        return path;
    }
    case Style::mistGlass:
        for (double x = 5 * i; x < w; x += 17)
            path.addEllipse(QRectF(x, 12 * i + 5, 0.7, 0.7));
        return path;
    case Style::volumetricLight: {
        // A shaft of light from above the pill spreading to its bottom.
        const double a = (i + 0.5) * w / 3;
        path.moveTo(a, h + 16);
        path.lineTo(a - 58, -8);
        path.lineTo(a + 40, -8);
        path.closeSubpath();
        return path;
    }
    case Style::auroraVeil: return auroraPath(i, i, size);
    default: return path;
    }
}

double OverlayMotionView::frameRate(Style style, int layer)
{
    switch (style) {
    case Style::auroraVeil:
    case Style::liquidSilk: return 15;
    // The light band sweeps the whole pill in a few seconds: it needs every frame.
    case Style::liquidGlass: return layer < 0 ? 0 : 15;
    // The ends of the widest pill's shafts swing farthest.
    case Style::volumetricLight: return 24;
    case Style::chromaticTide:
    case Style::mistGlass: return layer < 0 ? 15 : 0;
    default: return 0;
    }
}

OverlayAnimation OverlayMotionView::lightBand(double duration, bool wander, double width)
{
    const OverlayAnimation sweep = wander
        ? OverlayAnimation::keyframes(QStringLiteral("position.x"),
                                      {-90, 0.4 * width, width + 90, 0.6 * width, -90}, duration,
                                      OverlayAnimation::Calculation::cubic)
        : OverlayAnimation::keyframes(QStringLiteral("position.x"), {-80, width + 80}, duration);
    // The band fades in and out at the ends of each pass.
    const OverlayAnimation fade
        = OverlayAnimation::keyframes(QStringLiteral("opacity"), {0, 1, 1, 0}, duration,
                                      OverlayAnimation::Calculation::linear, {0, 0.15, 0.85, 1});
    return OverlayAnimation::group({sweep, fade}, duration);
}

QList<OverlayMotionView::Motion> OverlayMotionView::motions(Style style, QSizeF size)
{
    using Calculation = OverlayAnimation::Calculation;
    const double w = size.width();
    QList<Motion> list;
    const auto eachShape = [&list](const std::function<OverlayAnimation(int)>& make) {
        for (int i = 0; i < 3; ++i)
            list.append({i, make(i)});
    };
    const auto phasePaths = [](const std::function<QPainterPath(double)>& make, double phase) {
        QList<QVariant> paths;
        for (int k = 0; k <= 4; ++k)
            paths.append(QVariant::fromValue(make(phase + k * M_PI / 2)));
        return paths;
    };
    switch (style) {
    case Style::parallax:
        eachShape([](int i) {
            return OverlayAnimation::basic(QStringLiteral("transform.translation.x"), 0.0, i == 1 ? -80.0 : 80.0,
                                           6 + 1.8 * i);
        });
        break;
    case Style::laserPrism:
        eachShape([](int i) {
            return OverlayAnimation::basic(QStringLiteral("transform.translation.x"), 0.0, i == 1 ? -120.0 : 120.0,
                                           4.5 + 1.8 * i);
        });
        break;
    case Style::chromaticTide: {
        // The colours trade places: list k is the colours rotated left by k, and the last equals the first.
        const QList<QColor> colors = style.motionColors();
        QList<QVariant> lists;
        for (qsizetype k = 0; k <= colors.size(); ++k) {
            QList<QColor> rotated;
            for (qsizetype j = 0; j < colors.size(); ++j)
                rotated.append(colors[(j + k) % colors.size()]);
            lists.append(colorList(rotated));
        }
        list.append({-1, OverlayAnimation::keyframes(QStringLiteral("colors"), lists, 12)});
        break;
    }
    case Style::liquidSilk:
    case Style::liquidGlass:
        for (int i = 0; i < 2; ++i) {
            const auto silk = [i, size](double phase) { return silkPath(phase, i == 1, size); };
            list.append({i,
                         OverlayAnimation::keyframes(QStringLiteral("path"), phasePaths(silk, i), 5.8 + 0.6 * i,
                                                     Calculation::cubic)});
        }
        if (style == Style::liquidGlass)
            list.append({-1, lightBand(6.8, false, w)});
        break;
    case Style::spotlight: list.append({-1, lightBand(8, true, w)}); break;
    case Style::satinShimmer: list.append({-1, lightBand(4.8, false, w)}); break;
    case Style::heartbeatPulse: {
        // Two beats, then rest.
        const QList<double> times {0, 0.12, 0.25, 0.38, 0.52, 1};
        eachShape([&times](int) {
            return OverlayAnimation::group(
                {OverlayAnimation::keyframes(QStringLiteral("transform.scale"), {1, 1.16, 1, 1.09, 1, 1}, 2.4,
                                             Calculation::linear, times),
                 OverlayAnimation::keyframes(QStringLiteral("opacity"), {0.35, 1, 0.4, 0.85, 0.35, 0.35}, 2.4,
                                             Calculation::linear, times)},
                2.4);
        });
        break;
    }
    case Style::particleBloom:
        eachShape([](int i) {
            OverlayAnimation bloom = OverlayAnimation::group(
                {OverlayAnimation::keyframes(QStringLiteral("transform.scale"), {0.12, 0.75, 1.3}, 3.6),
                 OverlayAnimation::keyframes(QStringLiteral("opacity"), {0, 0.9, 0.6, 0}, 3.6)},
                3.6);
            bloom.timeOffset = 1.2 * i;
            return bloom;
        });
        break;
    case Style::volumetricLight:
        eachShape([](int i) {
            const double d = 6 + i;
            return OverlayAnimation::group(
                {OverlayAnimation::keyframes(QStringLiteral("transform.rotation.z"), {-0.07, 0.06, -0.07}, d),
                 OverlayAnimation::keyframes(QStringLiteral("opacity"), {0.35, 0.85, 0.35}, d)},
                d);
        });
        break;
    case Style::mistGlass:
        list.append({-1,
                     OverlayAnimation::keyframes(QStringLiteral("opacity"), {0.15, 0.45, 0.22, 0.15}, 7.5,
                                                 Calculation::cubic)});
        break;
    case Style::auroraVeil:
        eachShape([&](int i) {
            const auto ribbon = [i, size](double phase) { return auroraPath(phase, i, size); };
            return OverlayAnimation::keyframes(QStringLiteral("path"), phasePaths(ribbon, i), 8 + 1.5 * i,
                                               Calculation::cubic);
        });
        break;
    default: break;
    }
    return list;
}

void OverlayMotionView::layoutLayers()
{
    stopMotion();
    const double w = width(), h = height();
    const QRectF bounds(0, 0, w, h);
    const QList<QColor> colors = style.motionColors();
    const QColor ornament = style.ornamentColor();

    gradient.transform = QTransform();
    gradient.setFrame(bounds);
    gradient.gradientType = OverlayLayer::GradientType::axial;
    gradient.startPoint = {0, 1};
    gradient.endPoint = {1, 0};
    gradient.locations.reset();
    gradient.opacity = 1;
    gradient.colors = colors;
    gradient.hidden = !showsGradient(style);

    for (int i = 0; i < 3; ++i) {
        OverlayLayer& shape = shapes[std::size_t(i)];
        shape.transform = QTransform();
        shape.setFrame(bounds);
        shape.hidden = !gradient.hidden;
        shape.fillColor = QColor();
        shape.shadowOpacity = 0;
        shape.shadowPath.reset();
        shape.strokeColor = ornament;
        shape.lineWidth = 1.2;
        shape.lineCap = Qt::RoundCap;
        shape.lineJoin = Qt::RoundJoin;
        shape.opacity = 0.55 + 0.15 * i;
        shape.path = shapePath(style, i, bounds.size());

        switch (style) {
        case Style::parallax:
            shape.fillColor = ornament;
            shape.strokeColor = QColor();
            break;
        case Style::laserPrism:
            shape.strokeColor = colorAt(colors, i);
            shape.lineWidth = 1 + 0.6 * i;
            shape.opacity = 1;
            break;
        case Style::liquidSilk:
            shape.fillColor = i == 0 ? ornament : style.surfaceColors().first();
            shape.strokeColor = QColor();
            shape.opacity = 1;
            shape.hidden = i == 2;
            break;
        case Style::liquidGlass:
            shape.strokeColor = ornament;
            shape.opacity = 1;
            shape.hidden = i == 2;
            break;
        case Style::resonance: shape.lineWidth = 1.4; break;
        case Style::heartbeatPulse: shape.hidden = false; break;
        case Style::particleBloom:
            shape.fillColor = colorAt(colors, i);
            shape.strokeColor = QColor();
            break;
        case Style::mistGlass:
            shape.hidden = false;
            shape.fillColor = ornament;
            shape.strokeColor = QColor();
            shape.opacity = 0.3;
            break;
        case Style::volumetricLight:
            shape.fillColor = colorAt(colors, i);
            shape.strokeColor = QColor();
            shape.shadowColor = colorAt(colors, i);
            shape.shadowPath = shape.path;
            shape.shadowRadius = 7;
            shape.shadowOpacity = 0.3;
            break;
        case Style::auroraVeil:
            shape.fillColor = colorAt(colors, i);
            shape.strokeColor = QColor();
            break;
        default: break;
        }
    }

    if (isLightBand(style)) {
        gradient.colors = {clearOf(ornament), ornament, clearOf(ornament)};
        gradient.startPoint = {0, 0.5};
        gradient.endPoint = {1, 0.5};
        gradient.bounds = QRectF(0, 0, style == Style::spotlight ? 180 : 80, 2.5 * h);
        gradient.position = bounds.center();
        if (style == Style::spotlight) {
            // A soft circular light.
            gradient.gradientType = OverlayLayer::GradientType::radial;
            gradient.startPoint = {0.5, 0.5};
            gradient.endPoint = {1, 1};
            gradient.colors = {ornament, clearOf(ornament)};
        } else {
            // A tilted streak taller than the pill.
            QTransform tilt;
            tilt.rotateRadians(-0.25);
            gradient.transform = tilt;
        }
    }
    if (style == Style::mistGlass)
        gradient.opacity = 0.25;
    gradient.frameRate = frameRate(style, -1);
    for (int i = 0; i < 3; ++i)
        shapes[std::size_t(i)].frameRate = frameRate(style, i);

    renderResponse(false);
    updateMotion(true);
}
