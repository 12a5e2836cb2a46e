#pragma once

#include "Features/Panel/PanelSizing.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Features/VoiceAssistant/VoiceAssistantAgentState.h"
#include "Features/VoiceAssistant/VoiceAssistantPresenting.h"
#include "Platform/Scheduler.h"
#include "Platform/WorkItem.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>

class ChatModels;
class DisplayOptions;
class LLMRefiner;
class OverlayContentView;
class OverlayResizeAnimation;
class OverlayTranscriptPreview;
class UserDefaults;

// The floating window of a hold-to-ask question. While the key is held it is the recording pill:
// a strip that lets every click through and never takes the focus, widening with the spoken words.
// When the recording ends it grows into the answer card, which takes clicks and, once clicked, the
// keyboard focus, and which reopens at the size the user last gave it. Main thread only.
class VoiceAssistantPanel final : public QWidget, public VoiceAssistantPresenting
{
    Q_OBJECT
public:
    static constexpr double stripHeight = 38;
    static constexpr double stripStartWidth = 240;
    static constexpr double stripStep = 80;
    static constexpr double screenMargin = 32;
    static constexpr double cardMargin = 48;
    static constexpr double growDuration = 0.23;
    static constexpr double widenDuration = 0.15;
    static constexpr double expandDuration = 0.2;
    static inline const QSizeF minimumCardSize {420, 240};
    static inline const QSizeF defaultCardSize {560, 360};

    // The chat form of the card.
    VoiceAssistantPanel(ChatModels& models, LLMRefiner& refiner, UserDefaults& defaults,
        Scheduler& scheduler = MainScheduler::shared());
    VoiceAssistantPanel(ChatModels& models, LLMRefiner& refiner, UserDefaults& defaults, Scheduler& scheduler,
        DisplayOptions& displayOptions);
    // The agent form of the card, showing the task given.
    VoiceAssistantPanel(const VoiceAssistantAgentState& agent, UserDefaults& defaults,
        Scheduler& scheduler = MainScheduler::shared());
    VoiceAssistantPanel(const VoiceAssistantAgentState& agent, UserDefaults& defaults, Scheduler& scheduler,
        DisplayOptions& displayOptions);
    ~VoiceAssistantPanel() override;

    void listen(const QString& hotkey) override;
    void stopListening() override;
    void expand() override;
    void dismiss() override;
    bool isListening() const override { return listening; }
    void showTranscript(const QString& text) override;
    void updateAudioLevel(float level) override;
    VoiceAssistantView& result() const override { return *card; }

    // State, for tests.
    bool isExpanded() const { return expanded; }
    OverlayContentView& strip() const { return *feedback; }
    double stripWidthNow() const { return currentStripWidth; }
    const PanelSizing& sizing() const { return cardSizing; }
    // The screen area (y upwards) the panel was placed on, and where on it.
    const QRectF& placementArea() const { return area; }
    // Where the screen area comes from; the main screen's when not set.
    std::function<std::optional<QRectF>()> screenArea;

    // The strip's width once its label needs fittingWidth: it grows in steps from its start width,
    // never shrinks, and stops at two thirds of the area's width.
    static double stripWidth(double width, double fittingWidth, double areaWidth);
    // The card's size: the remembered one (default 560 x 360), within the area less its margins,
    // never below the minimum.
    static QSizeF cardSize(const std::optional<QSizeF>& remembered, const QRectF& area);
    // Where a frame of the size stands in the area (y upwards from the bottom): centred across, and
    // 32 points above the bottom, 32 below the top, or centred, as the overlay's position says.
    static QPointF origin(const QSizeF& size, const QRectF& area, OverlayAppearance::Position position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Takes the card.
    VoiceAssistantPanel(VoiceAssistantView* card, UserDefaults& defaults, Scheduler& scheduler,
        DisplayOptions& displayOptions);
    void anchor();
    void place(QSizeF size);
    void animate(QSizeF size, double duration, std::function<void()> completion);
    void showPreview(const QString& text);
    void showStrip();
    void showCard();
    void stopResize();
    void updateWindowShape();
    OverlayContentView& target() const;
    OverlayTranscriptPreview& preview();

    UserDefaults& defaults;
    Scheduler& scheduler;
    DisplayOptions& displayOptions;
    VoiceAssistantView* card;
    PanelSizing cardSizing;
    OverlayContentView* feedback;
    QRectF area;
    OverlayAppearance::Position position = OverlayAppearance::Position::bottom;
    bool expanded = false;
    bool listening = false;
    std::unique_ptr<OverlayResizeAnimation> resizeAnimation;
    double currentStripWidth = stripStartWidth;
    // The window is the card's kind (takes clicks and the focus) rather than the strip's.
    bool cardWindow = false;
    std::unique_ptr<OverlayTranscriptPreview> transcriptPreview;
    // The size the panel last gave itself; other sizes of the card come from the user.
    QSize placedSize;
    WorkItem resizeSettled;
};
