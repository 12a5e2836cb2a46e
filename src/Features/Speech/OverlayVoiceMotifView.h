#pragma once

#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlayLayerView.h"

#include <QColor>
#include <QList>

#include <optional>

class DisplayOptions;

// The small drawn figure that replaces the bar waveform for the motif styles: a sun over a
// horizon, a bubble, a star, a paper plane, a little companion, a flame, a cassette, level bars, a
// campfire, ripples, a lantern, two embracing brackets or a snowflake. Five shape layers draw it
// in a 28 by 24 box; it answers the smoothed audio level while listening, and four of the figures
// move gently on their own under "motifMotion".
class OverlayVoiceMotifView : public OverlayLayerView {
    Q_OBJECT
public:
    static inline const QString motionKey = QStringLiteral("motifMotion");
    static constexpr double boxWidth = 28;
    static constexpr double boxHeight = 24;

    explicit OverlayVoiceMotifView(QWidget* parent = nullptr);
    OverlayVoiceMotifView(DisplayOptions& displayOptions, QWidget* parent = nullptr);

    // Main figure, frame strokes, small details, second figure and face features.
    OverlayLayer moving {OverlayLayer::Type::shape};
    OverlayLayer framing {OverlayLayer::Type::shape};
    OverlayLayer detail {OverlayLayer::Type::shape};
    OverlayLayer secondary {OverlayLayer::Type::shape};
    OverlayLayer features {OverlayLayer::Type::shape};
    // The layers in drawing order: framing, secondary, moving, detail, features.
    QList<OverlayLayer*> shapes();

    // A new style starts from silence.
    void apply(OverlayAppearance::Style style, const QColor& color);
    // A changed state starts from silence; an unchanged one changes nothing.
    void setState(OverlayContentView::State state);
    OverlayContentView::State state() const { return currentState; }
    void setPresented(bool presented);

    // Smooths a level (clamped to 0...1, not-finite counts as 0) into the figure; listening only.
    void setLevel(double level, bool animated);
    void resetLevel();
    double level() const { return smoothedLevel; }
    // The style whose idle motion runs.
    std::optional<OverlayAppearance::Style> animatedStyle() const { return ambientStyle; }

    // One smoothing step from current toward a new raw level.
    static double smoothed(double current, double level);
    // The campfire's flame with its tip at a point, of a width.
    static QPainterPath flame(QPointF tip, double width);

protected:
    void layoutLayers() override;

private:
    void rebuildArtwork();
    void renderResponse(bool animated);
    void updateAmbientMotion();

    DisplayOptions& displayOptions;
    OverlayAppearance::Style style = OverlayAppearance::Style::daylight;
    OverlayContentView::State currentState = OverlayContentView::State::listening;
    QColor color = Qt::white;
    double smoothedLevel = 0;
    bool needsArtwork = true;
    bool isPresented = true;
    std::optional<OverlayAppearance::Style> ambientStyle;
};
