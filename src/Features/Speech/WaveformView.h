#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QRectF>
#include <QWidget>

class QTimer;

// The five-bar live audio meter of the recording pill. Bars jump up quickly and sink slowly.
class WaveformView : public QWidget {
    Q_OBJECT
public:
    // Relative height of each bar, left to right.
    static inline const QList<double> weights{0.45, 0.75, 1.0, 0.75, 0.45};
    static constexpr double barWidth = 3;
    static constexpr double barPitch = 5;
    static constexpr double transitionDuration = 0.08;

    explicit WaveformView(QWidget* parent = nullptr);

    // Smooths the level (clamped to 0...1, not-finite counts as 0) into the meter.
    void setLevel(double level, bool animated);
    // Drops to silence at once.
    void resetLevel();
    double level() const { return smoothedLevel; }

    QColor color() const { return barColor; }
    void setColor(const QColor& color);

    // The bars of a meter of the given height at the given level.
    static QList<QRectF> barFrames(double height, double level);
    // One smoothing step from current toward a new raw level.
    static double smoothed(double current, double level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showLevel(double level, bool animated);
    // Shows the glide's level at this moment; stops the frames at its end.
    void showFrame();

    double smoothedLevel = 0;
    double displayedLevel = 0;
    QColor barColor = Qt::white;
    QTimer* frameTimer;
    QElapsedTimer glideClock;
    double glideStart = 0;
    double glideEnd = 0;
};
