#pragma once

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QVariant>

#include <initializer_list>

// One continuous motion of an overlay layer, kept as data (key path, values, key times, duration)
// so that what a style animates can be checked without a display; the layer plays it while it is
// installed. Every motion repeats forever from its first frame and never reverses.
//
// Values are numbers (double), points (QPointF), paths (QPainterPath, interpolated element by
// element, so every value must have the same elements) or colour lists (QList<QColor>).
struct OverlayAnimation {
    enum class Kind { basic, keyframe, group };
    // How keyframes are joined: straight, or by a smooth spline through the values.
    enum class Calculation { linear, cubic };

    Kind kind = Kind::basic;
    QString keyPath;
    // basic: from and to; keyframe: one value per key frame.
    QList<QVariant> values;
    // keyframe: one time per value, 0 to 1; empty spreads the values evenly.
    QList<double> keyTimes;
    Calculation calculation = Calculation::linear;
    // The length of one cycle in seconds.
    double duration = 0;
    // Seconds the motion is already into its cycle when it is installed.
    double timeOffset = 0;
    // The value is added to the layer's own value instead of replacing it.
    bool additive = false;
    // group: the members, played together on the group's clock.
    QList<OverlayAnimation> animations;

    static OverlayAnimation basic(const QString& keyPath, const QVariant& from, const QVariant& to, double duration);
    static OverlayAnimation keyframes(const QString& keyPath, const QList<QVariant>& values, double duration,
                                      Calculation calculation = Calculation::linear,
                                      const QList<double>& keyTimes = {});
    // Numbers as key frame values: whole numbers among them are kept as doubles too, as the layer expects.
    static OverlayAnimation keyframes(const QString& keyPath, std::initializer_list<double> values, double duration,
                                      Calculation calculation = Calculation::linear,
                                      const QList<double>& keyTimes = {});
    static OverlayAnimation group(const QList<OverlayAnimation>& animations, double duration);

    // The animated value of every key path at a time (seconds since the motion was installed).
    QList<std::pair<QString, QVariant>> valuesAt(double time) const;

    bool operator==(const OverlayAnimation& other) const;

    // Linear interpolation between two values of the same kind.
    static QVariant interpolate(const QVariant& from, const QVariant& to, double fraction);
};

Q_DECLARE_METATYPE(QList<QColor>)
