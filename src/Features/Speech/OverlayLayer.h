#pragma once

#include "Features/Speech/OverlayAnimation.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <optional>
#include <tuple>

class QPainter;

// A drawing layer of the overlay artwork: a plain, shape or gradient layer with its geometry,
// colours, mask and sublayers, and the motions installed on it. The overlay views describe their
// artwork as a tree of these and paint it; everything they set can be read back without a display.
//
// Coordinates are points with y growing upward, as the artwork's geometry is written; the view
// that paints the tree turns it over. A layer's content is drawn in its bounds and placed so that
// the centre of its bounds lies at its position, with its transform applied about that centre.
class OverlayLayer {
public:
    enum class Type { plain, shape, gradient };
    enum class GradientType { axial, radial, conic };

    explicit OverlayLayer(Type type = Type::plain)
        : type(type)
    {
    }
    OverlayLayer(const OverlayLayer&) = delete;
    OverlayLayer& operator=(const OverlayLayer&) = delete;

    Type type;

    QRectF bounds;
    QPointF position;
    QTransform transform;
    double opacity = 1;
    bool hidden = false;
    // Fills the bounds behind the content; invalid for none.
    QColor backgroundColor;

    // Shape layers. An invalid colour means no fill or no stroke.
    QPainterPath path;
    QColor fillColor = Qt::black;
    QColor strokeColor;
    double lineWidth = 1;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::MiterJoin;
    // Lengths in points, alternately drawn and skipped; empty for a solid line.
    QList<double> lineDashPattern;
    double lineDashPhase = 0;
    QColor shadowColor = Qt::black;
    double shadowOpacity = 0;
    double shadowRadius = 3;
    // The shadow's own shape; the path when none.
    std::optional<QPainterPath> shadowPath;

    // Gradient layers. Points are in unit coordinates of the bounds, (0, 0) at the lower left.
    GradientType gradientType = GradientType::axial;
    QList<QColor> colors;
    std::optional<QList<double>> locations;
    QPointF startPoint {0.5, 0};
    QPointF endPoint {0.5, 1};

    // Frames a second that this layer's motions (and those of its sublayers) need to look smooth; 0
    // for every frame of the view. A slow motion shown at fewer frames looks the same, and between
    // its frames the layer is copied from a picture instead of being drawn again.
    double frameRate = 0;

    // The layer whose shape (its fill and its stroke) lets this layer show, in this layer's
    // coordinates; it is not drawn itself.
    OverlayLayer* mask = nullptr;
    QList<OverlayLayer*> sublayers;

    void setFrame(const QRectF& frame);
    QRectF frame() const;
    void addSublayer(OverlayLayer* layer) { sublayers.append(layer); }

    // Continuous motions, each under a key; a new one under a key replaces the old one.
    void addAnimation(const QString& key, const OverlayAnimation& animation, double now);
    void removeAnimation(const QString& key);
    void removeAllAnimations();
    const OverlayAnimation* animation(const QString& key) const;
    QStringList animationKeys() const;

    // Makes the next changes of transform, opacity and shadow opacity glide from what is shown at
    // now over the given seconds, instead of jumping.
    void beginTransition(double now, double duration);

    // Whether anything in the tree moves at a time: a motion is installed or a change still glides.
    bool isMoving(double now) const;
    // The frames a second the tree's moving layers need, given the view's own rate; 0 when nothing
    // moves.
    double neededFrameRate(double now, double viewRate) const;

    // Paints the layer and its sublayers as they look at a time, in the superlayer's coordinates.
    // Only the visible part of the device (a rectangle in its coordinates) needs painting. Given a
    // generation of the tree (nonzero, changed whenever anything in the tree changes), sublayers that
    // stand still next to moving ones are drawn once into pictures that later frames copy.
    void paint(QPainter& painter, double now, const QRectF& visible, quint64 generation = 0) const;

    // The transform, opacity and other animatable values as shown at a time.
    struct Presentation {
        QPointF position;
        QTransform transform;
        double opacity = 1;
        QPainterPath path;
        QList<QColor> colors;
        QPointF startPoint;
        QPointF endPoint;
        double lineDashPhase = 0;
        double shadowRadius = 0;
        double shadowOpacity = 0;
    };
    Presentation presentation(double now) const;

private:
    struct Installed {
        OverlayAnimation animation;
        double begin = 0;
    };
    struct Transition {
        QTransform transform;
        double opacity = 1;
        double shadowOpacity = 0;
        double begin = 0;
        double duration = 0;
    };

    void paintContent(QPainter& painter, const Presentation& shown, double now, const QRectF& visible,
                      quint64 generation) const;
    void paintMasked(QPainter& painter, const Presentation& shown, double now, const QRectF& visible,
                     quint64 generation) const;
    void paintSublayers(QPainter& painter, double now, const QRectF& visible, quint64 generation) const;
    void paintShape(QPainter& painter, const Presentation& shown) const;
    void paintGradient(QPainter& painter, const Presentation& shown) const;

    QList<std::pair<QString, Installed>> installed;
    std::optional<Transition> transition;
    // Kept from frame to frame, so that a masked layer does not allocate its images on every frame,
    // and draws its mask's coverage again only when the mask changed or moved.
    struct Scratch {
        QImage content;
        QImage coverage;
        QPainterPath coveragePath;
        QTransform coverageTransform;
        QColor coverageFill;
        QColor coverageStroke;
        std::tuple<double, Qt::PenCapStyle, Qt::PenJoinStyle> coverageLine;
    };
    mutable Scratch scratch;
    // The time the layer's content is shown at: its own frames' time when it has a frame rate.
    double frameTime(double now) const;
    bool ownMotionRuns(double now) const;

    // The picture of a run of sublayers that stood still (or moved at their own slower rate), and
    // what it was drawn for: the frame times of its slower sublayers among them.
    struct StillRun {
        qsizetype first = 0;
        qsizetype end = 0;
        quint64 generation = 0;
        QList<double> frames;
        QTransform world;
        double opacity = 1;
        QRect area;
        QImage picture;
    };
    mutable QList<StillRun> stillRuns;
};
