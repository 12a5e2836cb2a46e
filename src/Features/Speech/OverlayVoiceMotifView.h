#pragma once

#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/OverlayContentView.h"

#include <QColor>
#include <QWidget>

// The drawn figure that replaces the bar waveform for the motif styles: a ring with a core that
// swells with the voice while listening.
class OverlayVoiceMotifView : public QWidget {
    Q_OBJECT
public:
    explicit OverlayVoiceMotifView(QWidget* parent = nullptr);

    // A new style starts from silence.
    void apply(OverlayAppearance::Style style, const QColor& color);
    // A changed state starts from silence; an unchanged one changes nothing.
    void setState(OverlayContentView::State state);
    OverlayContentView::State state() const { return currentState; }

    // Smooths a level (clamped to 0...1, not-finite counts as 0) into the figure; listening only.
    void setLevel(double level, bool animated);
    void resetLevel();
    double level() const { return smoothedLevel; }

    // One smoothing step from current toward a new raw level.
    static double smoothed(double current, double level);
    // The radius of the figure's core at a level.
    static double coreRadius(double level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OverlayAppearance::Style style = OverlayAppearance::Style::daylight;
    OverlayContentView::State currentState = OverlayContentView::State::listening;
    QColor color = Qt::white;
    double smoothedLevel = 0;
};
