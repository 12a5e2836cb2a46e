#pragma once

#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlayPresenting.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DisplayOptions;
class OverlayResizeAnimation;
class OverlayTranscriptPreview;
class QVariantAnimation;
class Scheduler;

// The small floating pill that shows what a dictation is doing. It stays above other windows,
// never takes keyboard focus and lets the mouse through, so the application being dictated into
// keeps focus. Its content view draws everything; the panel decides what the content shows, where
// the pill stands, how wide it is, and when it comes and goes.
class OverlayPanel : public QWidget, public OverlayPresenting {
    Q_OBJECT
public:
    static constexpr double pillHeight = 38;
    static constexpr double minimumWidth = 240;
    static constexpr double previewMinimumWidth = 340;
    static constexpr double growthStep = 80;
    static constexpr double transcriptMargin = 8;
    static constexpr double startWidth = 60;
    static constexpr double growDuration = 0.23;
    static constexpr double resizeDuration = 0.15;
    static constexpr double fadeDuration = 0.14;
    static constexpr double sentDismissDelay = 0.85;
    static constexpr double refinedDismissDelay = 2.2;
    static constexpr double edgeDistance = 32;
    // Room around the pill for its drop shadow, where a compositor draws translucent windows.
    static constexpr int shadowMargin = 12;

    OverlayPanel();
    OverlayPanel(Scheduler& scheduler, DisplayOptions& displayOptions);
    ~OverlayPanel() override;

    // The visible part (work area) of the screen the pill shows on, in screen coordinates; no value
    // when there is no screen. Defaults to the primary screen, else the first one.
    std::function<std::optional<QRect>()> screenArea;

    // Presents the pill in the listening state. hotkey is the display name of the held key.
    void show(const QString& hotkey, bool refining, const OverlayAppearance& appearance);
    // The same in the look stored in the standard user defaults.
    void show(const QString& hotkey, bool refining) override;
    // automatic: recording stopped because the length limit was reached.
    void showProcessing(bool automatic) override;
    void showRefining(bool polishing) override;
    // message is an interface key.
    void showError(const QString& message) override;
    // The refined text, then dismissal after 2.2 seconds.
    void showRefinedSent(const QString& text, bool polishing) override;
    // The style's completion text, then dismissal after 0.85 seconds; at once without one.
    void showInsertionSent() override;
    // A final text waiting for the key to be released; no dismissal.
    void showReadyToInsert(const QString& text) override;
    // Live partial transcript, at most about three times a second; only while visible and listening.
    void showTranscript(const QString& text) override;
    // Live audio level, 0 to 1; only while visible.
    void updateAudioLevel(float level) override;
    // Hides the pill with a short fade.
    void dismiss() override;
    // Shows the pill in a look with a sample text and a frozen waveform.
    void showAppearancePreview(const OverlayAppearance& appearance);
    // Moves a shown pill that covers any of the areas (screen coordinates) to the first place clear of
    // them: its own position, then the bottom, top and centre, each centred, then at either end.
    void keepClearOf(const QList<QRect>& areas);

    OverlayContentView& content() const { return *feedback; }
    QUuid presentation() const { return presentationID; }
    // The width the pill has, or is animating to.
    double pillWidth() const { return targetWidth; }
    // The pill on the screen: the window without the room for its shadow.
    QRect pillFrame() const;

    // The pill's frame for a width at a position within a screen's work area (top-left origin).
    static QRectF frame(const QRectF& area, OverlayAppearance::Position position, double width);
    // The widest the pill may be on a work area.
    static double widthCap(const QRectF& area);
    // The width a growing transcript widens the pill to: steps of 80 above 240.
    static double steppedWidth(double fittingWidth);
    // The part of a window of a size that shows a style's pill: its outline, in window coordinates.
    static QRegion shape(OverlayAppearance::Style style, QSize size);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showState(OverlayContentView::State state, const QString& text);
    void dismissLater(double delay);
    OverlayTranscriptPreview& preview();
    void resetPreview();
    void position(double width, double duration);
    void setCenteredFrame(double width);
    void fitTranscript();
    void stopResize();
    void updateWindowShape();
    int margin() const { return compositing ? shadowMargin : 0; }

    Scheduler& scheduler;
    DisplayOptions& displayOptions;
    OverlayContentView* feedback;
    QUuid presentationID;
    QRectF presentationArea;
    OverlayAppearance::Position presentationPosition = OverlayAppearance::Position::bottom;
    double targetWidth = minimumWidth;
    // Moves the pill sideways from the centre, to keep it clear of other windows.
    double horizontalShift = 0;
    std::unique_ptr<OverlayResizeAnimation> resizeAnimation;
    std::unique_ptr<OverlayTranscriptPreview> transcriptPreview;
    QVariantAnimation* fade;
    // Whether the desktop composites windows, as last seen by show.
    bool compositing = false;
    // The drop shadow for the current size and style; null without a compositor.
    QImage shadow;
};
