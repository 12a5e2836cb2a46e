#include "Features/VoiceAssistant/VoiceAssistantPanel.h"

#include "Features/Localization/L10n.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlayPanel.h"
#include "Features/Speech/OverlayResizeAnimation.h"
#include "Features/Speech/OverlaySurfaceView.h"
#include "Features/Speech/OverlayTranscriptPreview.h"
#include "Features/Speech/OverlayVoiceMotifView.h"
#include "Features/VoiceAssistant/VoiceAssistantView.h"
#include "Platform/DisplayOptions.h"
#include "Platform/UserDefaults.h"
#include "Platform/WindowEffects.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// The strip lets every click through to the windows below and never takes the focus; outside the
// window manager's care, whose frame window would catch the clicks.
constexpr Qt::WindowFlags stripFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
    | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint;
// The card is an ordinary floating tool window: it shows without taking the focus, and the window
// manager hands it the focus when the user clicks it.
constexpr Qt::WindowFlags cardFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

// How close to the card's edge a press starts a resize rather than a move.
constexpr double resizeMargin = 6;
// How long the card's size has to stay unchanged before a resize by the user counts as finished.
constexpr double resizeSettleTime = 0.5;

std::optional<QRectF> mainScreenArea()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.isEmpty())
            return std::nullopt;
        screen = screens.first();
    }
    return PanelSizing::screenGeometry(QRectF(screen->availableGeometry()));
}

QString flattened(QString text)
{
    return text.replace('\n', ' ').replace('\r', ' ');
}

} // namespace

VoiceAssistantPanel::VoiceAssistantPanel(ChatModels& models, LLMRefiner& refiner, UserDefaults& defaults,
    Scheduler& scheduler)
    : VoiceAssistantPanel(models, refiner, defaults, scheduler, DisplayOptions::shared())
{
}

VoiceAssistantPanel::VoiceAssistantPanel(ChatModels& models, LLMRefiner& refiner, UserDefaults& defaults,
    Scheduler& scheduler, DisplayOptions& displayOptions)
    : VoiceAssistantPanel(new VoiceAssistantView(models, refiner, scheduler), defaults, scheduler, displayOptions)
{
}

VoiceAssistantPanel::VoiceAssistantPanel(const VoiceAssistantAgentState& agent, UserDefaults& defaults,
    Scheduler& scheduler)
    : VoiceAssistantPanel(agent, defaults, scheduler, DisplayOptions::shared())
{
}

VoiceAssistantPanel::VoiceAssistantPanel(const VoiceAssistantAgentState& agent, UserDefaults& defaults,
    Scheduler& scheduler, DisplayOptions& displayOptions)
    : VoiceAssistantPanel(new VoiceAssistantView(agent, scheduler), defaults, scheduler, displayOptions)
{
}

VoiceAssistantPanel::VoiceAssistantPanel(VoiceAssistantView* card, UserDefaults& defaults, Scheduler& scheduler,
    DisplayOptions& displayOptions)
    : QWidget(nullptr, stripFlags)
    , screenArea(mainScreenArea)
    , defaults(defaults)
    , scheduler(scheduler)
    , displayOptions(displayOptions)
    , card(card)
    , cardSizing(PanelSizing::voiceAssistant(defaults))
    , feedback(new OverlayContentView(displayOptions, this))
{
    card->setParent(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(L10n::string(QStringLiteral("Tolvane Voice Questions")));
    card->hide();
    const QPointer<VoiceAssistantPanel> panel(this);
    card->onClose = [panel] {
        if (panel && panel->onClose)
            panel->onClose();
    };
    resize(int(stripStartWidth), int(stripHeight));
    // Sees the card's clicks and keys wherever in the card they land.
    qApp->installEventFilter(this);
}

VoiceAssistantPanel::~VoiceAssistantPanel()
{
    qApp->removeEventFilter(this);
    resizeSettled.cancel();
}

// MARK: - Geometry

double VoiceAssistantPanel::stripWidth(double width, double fittingWidth, double areaWidth)
{
    const double limit = areaWidth * 2 / 3;
    const double needed = fittingWidth + 8;
    if (width >= needed || width >= limit)
        return width;
    const double stepped = std::ceil((needed - stripStartWidth) / stripStep) * stripStep + stripStartWidth;
    return std::min(std::max(stepped, width), limit);
}

QSizeF VoiceAssistantPanel::cardSize(const std::optional<QSizeF>& remembered, const QRectF& area)
{
    const QSizeF size = remembered.value_or(defaultCardSize);
    return {std::max(minimumCardSize.width(), std::min(area.width() - cardMargin, size.width())),
        std::max(minimumCardSize.height(), std::min(area.height() - cardMargin, size.height()))};
}

QPointF VoiceAssistantPanel::origin(const QSizeF& size, const QRectF& area, OverlayAppearance::Position position)
{
    const double x = area.center().x() - size.width() / 2;
    switch (position) {
    case OverlayAppearance::Position::top:
        return {x, area.y() + area.height() - size.height() - screenMargin};
    case OverlayAppearance::Position::center:
        return {x, area.center().y() - size.height() / 2};
    case OverlayAppearance::Position::bottom:
        break;
    }
    return {x, area.y() + screenMargin};
}

void VoiceAssistantPanel::anchor()
{
    area = (screenArea ? screenArea() : std::nullopt).value_or(PanelSizing::visibleFrame());
    position = OverlayAppearance::load(defaults).position;
}

void VoiceAssistantPanel::place(QSizeF size)
{
    if (!expanded || !card->isVisible())
        feedback->updateLayout(size.width());
    const QRectF frame(origin(size, area, position), size);
    const QRect geometry = PanelSizing::screenGeometry(frame).toRect();
    placedSize = geometry.size();
    setGeometry(geometry);
}

void VoiceAssistantPanel::animate(QSizeF size, double duration, std::function<void()> completion)
{
    stopResize();
    const QSizeF from = QSizeF(this->size());
    if (displayOptions.reduceMotion() || from == size) {
        place(size);
        if (completion)
            completion();
        return;
    }
    const QPointer<VoiceAssistantPanel> panel(this);
    resizeAnimation = std::make_unique<OverlayResizeAnimation>(duration,
        [panel, from, size, completion = std::move(completion)](double progress) {
            if (!panel)
                return;
            panel->place(QSizeF(from.width() + (size.width() - from.width()) * progress,
                from.height() + (size.height() - from.height()) * progress));
            if (progress >= 1 && completion)
                completion();
        },
        scheduler);
    resizeAnimation->start();
}

// Without a compositor the window's clear pixels show black: the strip and the card alike are cut to
// their outline there. With one the window stays whole and translucent.
void VoiceAssistantPanel::updateWindowShape()
{
    if (WindowEffects::shared().isCompositing()) {
        clearMask();
        return;
    }
    const bool showsCard = expanded && card->isVisible();
    setMask(OverlayPanel::shape((showsCard ? card->appearance() : feedback->appearance()).style, size()));
}

void VoiceAssistantPanel::stopResize()
{
    if (resizeAnimation)
        resizeAnimation->stop();
    resizeAnimation.reset();
}

void VoiceAssistantPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    feedback->setGeometry(rect());
    card->setGeometry(rect());
    updateWindowShape();
    if (!expanded || !card->isVisible())
        return;
    // A size the panel did not give itself comes from the user: kept once it settles.
    if (size() == placedSize)
        return;
    const QPointer<VoiceAssistantPanel> panel(this);
    resizeSettled = scheduler.after(resizeSettleTime, [panel] {
        if (panel && panel->expanded && panel->size() != panel->placedSize)
            panel->cardSizing.remember(QSizeF(panel->size()));
    });
}

// MARK: - Recording

OverlayContentView& VoiceAssistantPanel::target() const
{
    return expanded ? card->recordingFeedback() : *feedback;
}

OverlayTranscriptPreview& VoiceAssistantPanel::preview()
{
    if (!transcriptPreview) {
        const QPointer<VoiceAssistantPanel> panel(this);
        transcriptPreview = std::make_unique<OverlayTranscriptPreview>(
            [panel](const QString& text) {
                if (panel)
                    panel->showPreview(text);
            },
            scheduler);
    }
    return *transcriptPreview;
}

void VoiceAssistantPanel::listen(const QString& hotkey)
{
    if (!isVisible())
        anchor();
    listening = true;
    const OverlayAppearance appearance = OverlayAppearance::load(defaults);
    OverlayContentView& view = target();
    view.setPresented(true);
    view.apply(appearance);
    view.setTruncatesHead(false);
    view.setState(OverlayContentView::State::listening, L10n::string("Listening · Release to ask"));
    view.setAccessibleDescription(L10n::format("Release %@ to send your question.", hotkey));
    view.resetWaveform();
    if (expanded) {
        view.show();
        return;
    }
    showStrip();
    currentStripWidth = std::min(area.width() * 2 / 3, std::max(stripStartWidth, feedback->fittingWidth()));
    if (displayOptions.reduceMotion()) {
        place(QSizeF(currentStripWidth, stripHeight));
        show();
        raise();
        return;
    }
    place(QSizeF(std::min(currentStripWidth, 60.0), stripHeight));
    show();
    raise();
    animate(QSizeF(currentStripWidth, stripHeight), growDuration, {});
}

void VoiceAssistantPanel::showTranscript(const QString& text)
{
    if (listening)
        preview().update(text);
}

void VoiceAssistantPanel::updateAudioLevel(float level)
{
    if (listening)
        target().updateAudioLevel(level);
}

void VoiceAssistantPanel::showPreview(const QString& text)
{
    OverlayContentView& view = target();
    const QString shown = flattened(text);
    if (view.text() == shown)
        return;
    view.setText(shown);
    view.setAccessibleName(view.state().title() + QStringLiteral(": ") + shown);
    if (expanded) {
        view.setTruncatesHead(true);
        return;
    }
    const double limit = area.width() * 2 / 3;
    const double widened = stripWidth(currentStripWidth, feedback->fittingWidth(), area.width());
    if (widened != currentStripWidth) {
        currentStripWidth = widened;
        animate(QSizeF(currentStripWidth, stripHeight), widenDuration, {});
    }
    if (currentStripWidth >= limit)
        feedback->setTruncatesHead(true);
}

void VoiceAssistantPanel::stopListening()
{
    if (!listening)
        return;
    listening = false;
    if (transcriptPreview)
        transcriptPreview->reset();
    OverlayContentView& view = target();
    view.setPresented(false);
    view.resetWaveform();
    card->recordingFeedback().hide();
}

// MARK: - Card

void VoiceAssistantPanel::expand()
{
    stopListening();
    if (expanded)
        return;
    const bool wasVisible = isVisible();
    if (!wasVisible)
        anchor();
    expanded = true;
    feedback->setState(OverlayContentView::State::processing, L10n::string("Recognizing…"));
    const QSizeF size = cardSize(cardSizing.savedSize(), area);
    if (!wasVisible) {
        place(size);
        showCard();
        return;
    }
    // The strip grows into the card's frame, and the card takes its place at the end.
    const QPointer<VoiceAssistantPanel> panel(this);
    animate(size, expandDuration, [panel] {
        if (panel && panel->expanded)
            panel->showCard();
    });
}

void VoiceAssistantPanel::showStrip()
{
    // Screen readers name the window by its title, in the language chosen since it was made.
    setWindowTitle(L10n::string(QStringLiteral("Tolvane Voice Questions")));
    if (cardWindow) {
        setWindowFlags(stripFlags);
        setAttribute(Qt::WA_ShowWithoutActivating);
        cardWindow = false;
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setMinimumSize(0, 0);
    card->hide();
    card->setPresented(false);
    feedback->show();
}

void VoiceAssistantPanel::showCard()
{
    const QRect frame = geometry();
    // Taking clicks and the focus needs a window the window manager looks after, so the strip's
    // window is made again in the card's kind (it shows without taking the focus).
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (!cardWindow) {
        setWindowFlags(cardFlags);
        setAttribute(Qt::WA_ShowWithoutActivating);
        cardWindow = true;
    }
    feedback->hide();
    card->show();
    card->setGeometry(rect());
    updateWindowShape();
    setMinimumSize(int(minimumCardSize.width()), int(minimumCardSize.height()));
    placedSize = frame.size();
    setGeometry(frame);
    show();
    raise();
    card->setPresented(true);
}

void VoiceAssistantPanel::dismiss()
{
    stopListening();
    stopResize();
    resizeSettled.cancel();
    card->setPresented(false);
    hide();
    setMinimumSize(0, 0);
    expanded = false;
}

bool VoiceAssistantPanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || !expanded || !isVisible())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress && widget->isWindow()) {
        // A press on the card's own background moves or resizes it; presses on its controls go to them.
        const auto* press = static_cast<QMouseEvent*>(event);
        const QPointF at = press->position();
        Qt::Edges edges;
        if (at.x() < resizeMargin)
            edges |= Qt::LeftEdge;
        if (at.x() >= width() - resizeMargin)
            edges |= Qt::RightEdge;
        if (at.y() < resizeMargin)
            edges |= Qt::TopEdge;
        if (at.y() >= height() - resizeMargin)
            edges |= Qt::BottomEdge;
        if (windowHandle() && press->button() == Qt::LeftButton) {
            if (edges)
                windowHandle()->startSystemResize(edges);
            else
                windowHandle()->startSystemMove();
        }
    }
    if (event->type() == QEvent::MouseButtonPress && !isActiveWindow())
        activateWindow();
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (onClose)
            onClose();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
