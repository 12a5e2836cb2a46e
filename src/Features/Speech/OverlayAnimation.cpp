#include "Features/Speech/OverlayAnimation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A weighted sum of up to four values of one kind; the weights of a linear step or of a spline.
QVariant combine(const std::array<double, 4>& weights, const std::array<const QVariant*, 4>& values)
{
    const QVariant& first = *values[0];
    const int type = first.userType();
    if (type == QMetaType::QPointF) {
        QPointF sum;
        for (std::size_t i = 0; i < 4; ++i)
            sum += weights[i] * values[i]->toPointF();
        return sum;
    }
    if (type == qMetaTypeId<QPainterPath>()) {
        QPainterPath sum = first.value<QPainterPath>();
        std::array<QPainterPath, 4> paths;
        for (std::size_t i = 0; i < 4; ++i)
            paths[i] = values[i]->value<QPainterPath>();
        for (int e = 0; e < sum.elementCount(); ++e) {
            QPointF point;
            for (std::size_t i = 0; i < 4; ++i) {
                if (e < paths[i].elementCount())
                    point += weights[i] * QPointF(paths[i].elementAt(e));
            }
            sum.setElementPositionAt(e, point.x(), point.y());
        }
        return QVariant::fromValue(sum);
    }
    if (type == qMetaTypeId<QList<QColor>>()) {
        std::array<QList<QColor>, 4> lists;
        for (std::size_t i = 0; i < 4; ++i)
            lists[i] = values[i]->value<QList<QColor>>();
        QList<QColor> sum;
        for (int c = 0; c < lists[0].size(); ++c) {
            double r = 0, g = 0, b = 0, a = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                const QColor color = c < lists[i].size() ? lists[i][c] : lists[0][c];
                r += weights[i] * color.redF();
                g += weights[i] * color.greenF();
                b += weights[i] * color.blueF();
                a += weights[i] * color.alphaF();
            }
            const auto unit = [](double v) { return float(std::clamp(v, 0.0, 1.0)); };
            sum.append(QColor::fromRgbF(unit(r), unit(g), unit(b), unit(a)));
        }
        return QVariant::fromValue(sum);
    }
    double sum = 0;
    for (std::size_t i = 0; i < 4; ++i)
        sum += weights[i] * values[i]->toDouble();
    return sum;
}

// Catmull-Rom weights for the segment from p1 to p2 with neighbours p0 and p3.
std::array<double, 4> splineWeights(double t)
{
    const double t2 = t * t, t3 = t2 * t;
    return {(-t3 + 2 * t2 - t) / 2, (3 * t3 - 5 * t2 + 2) / 2, (-3 * t3 + 4 * t2 + t) / 2, (t3 - t2) / 2};
}

double cycleTime(double time, double offset, double duration)
{
    if (duration <= 0)
        return 0;
    const double t = std::fmod(time + offset, duration);
    return t < 0 ? t + duration : t;
}

QVariant keyframeValue(const OverlayAnimation& animation, double fraction)
{
    const QList<QVariant>& values = animation.values;
    if (values.isEmpty())
        return {};
    const qsizetype count = values.size();
    if (count == 1)
        return values.first();
    QList<double> times = animation.keyTimes;
    if (times.size() != count) {
        times.clear();
        for (qsizetype i = 0; i < count; ++i)
            times.append(double(i) / double(count - 1));
    }
    if (fraction <= times.first())
        return values.first();
    if (fraction >= times.last())
        return values.last();
    qsizetype segment = 0;
    while (segment + 2 < count && fraction >= times[segment + 1])
        ++segment;
    const double span = times[segment + 1] - times[segment];
    const double t = span > 0 ? (fraction - times[segment]) / span : 1;
    if (animation.calculation == OverlayAnimation::Calculation::linear)
        return OverlayAnimation::interpolate(values[segment], values[segment + 1], t);
    const QVariant& p0 = values[std::max<qsizetype>(segment - 1, 0)];
    const QVariant& p3 = values[std::min<qsizetype>(segment + 2, count - 1)];
    return combine(splineWeights(t), {&p0, &values[segment], &values[segment + 1], &p3});
}

void collect(const OverlayAnimation& animation, double cycle, QList<std::pair<QString, QVariant>>& out)
{
    const double fraction = animation.duration > 0 ? std::min(cycle / animation.duration, 1.0) : 1.0;
    switch (animation.kind) {
    case OverlayAnimation::Kind::group:
        for (const OverlayAnimation& member : animation.animations)
            collect(member, std::min(cycle, member.duration), out);
        return;
    case OverlayAnimation::Kind::basic:
        if (animation.values.size() == 2)
            out.append(
                {animation.keyPath, OverlayAnimation::interpolate(animation.values[0], animation.values[1], fraction)});
        return;
    case OverlayAnimation::Kind::keyframe: out.append({animation.keyPath, keyframeValue(animation, fraction)}); return;
    }
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == qMetaTypeId<QPainterPath>())
        return a.value<QPainterPath>() == b.value<QPainterPath>();
    if (a.userType() == qMetaTypeId<QList<QColor>>())
        return a.value<QList<QColor>>() == b.value<QList<QColor>>();
    return a == b;
}

} // namespace

OverlayAnimation OverlayAnimation::basic(const QString& keyPath, const QVariant& from, const QVariant& to,
                                         double duration)
{
    OverlayAnimation animation;
    animation.kind = Kind::basic;
    animation.keyPath = keyPath;
    animation.values = {from, to};
    animation.duration = duration;
    return animation;
}

OverlayAnimation OverlayAnimation::keyframes(const QString& keyPath, const QList<QVariant>& values, double duration,
                                             Calculation calculation, const QList<double>& keyTimes)
{
    OverlayAnimation animation;
    animation.kind = Kind::keyframe;
    animation.keyPath = keyPath;
    animation.values = values;
    animation.keyTimes = keyTimes;
    animation.calculation = calculation;
    animation.duration = duration;
    return animation;
}

OverlayAnimation OverlayAnimation::keyframes(const QString& keyPath, std::initializer_list<double> values,
                                             double duration, Calculation calculation, const QList<double>& keyTimes)
{
    QList<QVariant> numbers;
    numbers.reserve(qsizetype(values.size()));
    for (const double value : values)
        numbers.append(value);
    return keyframes(keyPath, numbers, duration, calculation, keyTimes);
}

OverlayAnimation OverlayAnimation::group(const QList<OverlayAnimation>& animations, double duration)
{
    OverlayAnimation animation;
    animation.kind = Kind::group;
    animation.animations = animations;
    animation.duration = duration;
    return animation;
}

QList<std::pair<QString, QVariant>> OverlayAnimation::valuesAt(double time) const
{
    QList<std::pair<QString, QVariant>> out;
    collect(*this, cycleTime(time, timeOffset, duration), out);
    return out;
}

QVariant OverlayAnimation::interpolate(const QVariant& from, const QVariant& to, double fraction)
{
    return combine({1 - fraction, fraction, 0, 0}, {&from, &to, &from, &from});
}

bool OverlayAnimation::operator==(const OverlayAnimation& other) const
{
    if (kind != other.kind || keyPath != other.keyPath || keyTimes != other.keyTimes || calculation != other.calculation
        || duration != other.duration || timeOffset != other.timeOffset || additive != other.additive
        || animations != other.animations || values.size() != other.values.size())
        return false;
    for (qsizetype i = 0; i < values.size(); ++i)
        if (!sameValue(values[i], other.values[i]))
            return false;
    return true;
}
