#pragma once

#include "Features/Speech/OverlayAppearance.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

class DisplayOptions;
class OverlaySurfaceView;
class OverlayVoiceMotifView;
class QLabel;
class WaveformView;

// The inside of the recording pill and of the voice panels' listening strips: a themed surface, an
// indicator (the five-bar waveform, the voice motif or a state symbol) and a one-line label.
class OverlayContentView : public QWidget {
    Q_OBJECT
public:
    class State {
    public:
        enum Value { listening, processing, refining, refined, sent, error };

        constexpr State(Value value) : value(value) {}
        constexpr operator Value() const { return value; }

        // Localised.
        QString title() const;
        // The name of the state's symbol icon.
        QString symbolName() const;

    private:
        Value value;
    };

    // Which part of the indicator shows.
    struct IndicatorVisibility {
        bool waveform = false;
        bool voiceMotif = false;
        bool symbol = false;
        bool operator==(const IndicatorVisibility&) const = default;
    };

    static constexpr double indicatorWidth = 24;
    static constexpr double indicatorHeight = 18;
    static constexpr double indicatorSpacing = 10;
    // The waveform, motif and symbol are this size, centred on the indicator box, which they overflow.
    static constexpr double indicatorArtworkWidth = 28;
    static constexpr double indicatorArtworkHeight = 24;

    explicit OverlayContentView(QWidget* parent = nullptr);
    OverlayContentView(DisplayOptions& displayOptions, QWidget* parent = nullptr);
    ~OverlayContentView() override;

    void apply(const OverlayAppearance& appearance);
    const OverlayAppearance& appearance() const { return appearanceSettings; }

    // Changes state and text together.
    void setState(State state, const QString& text);
    State state() const { return currentState; }

    // The whole text, before truncation. Line feeds and carriage returns become spaces.
    QString text() const { return labelText; }
    void setText(const QString& text);

    // Whether the owner shows this view on screen.
    void setPresented(bool presented);
    bool isPresented() const { return presented; }

    // Feeds one audio level (0 to 1); ignored outside the listening state.
    void updateAudioLevel(double level);
    // Drops every meter to silence without animation.
    void resetWaveform();

    // The width that shows the whole label.
    double fittingWidth() const;
    // Shows or hides the label for a given pill width; owners call it whenever they set the width.
    void updateLayout(double width);

    // Where the label cuts a text that does not fit: at its end (the default), or at its start
    // so that the newest words of a growing transcript stay visible.
    void setTruncatesHead(bool head);
    bool truncatesHead() const { return headTruncation; }

    // What the label shows after truncation, and whether it is hidden for a narrow pill.
    QString displayedText() const;
    bool isLabelHidden() const { return narrow; }
    IndicatorVisibility indicatorVisibility() const;
    // The themed background.
    OverlaySurfaceView& surfaceView() const { return *surface; }

    // Style-dependent geometry and colours.
    static double leadingInset(OverlayAppearance::Style style);
    static double trailingInset(OverlayAppearance::Style style);
    // Below this pill width only the indicator shows, centred.
    static double minimumLabelWidth(OverlayAppearance::Style style);
    // The room kept between a motif's plate and the label, for the plates that reach the label.
    static double plateGap(OverlayAppearance::Style style);
    static IndicatorVisibility indicatorVisibility(OverlayAppearance::Style style, State state);
    static QColor accentColor(const OverlayAppearance& appearance, State state);
    // The indicator box and the label within a view of the given size.
    static QRectF indicatorFrame(OverlayAppearance::Style style, QSizeF size, bool narrow);
    static QRectF labelFrame(OverlayAppearance::Style style, QSizeF size);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateIndicator();
    void updateAccent();
    void updateLabel();
    void relayout();

    DisplayOptions& displayOptions;
    QLabel* label;
    WaveformView* waveform;
    OverlayVoiceMotifView* voiceMotif;
    QLabel* symbolView;
    OverlaySurfaceView* surface;
    State currentState = State::listening;
    OverlayAppearance appearanceSettings;
    QString labelText;
    bool headTruncation = false;
    bool narrow = false;
    bool presented = false;
};
