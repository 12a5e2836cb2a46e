#include "Features/Speech/OverlayPanel.h"

#include "Features/Localization/L10n.h"
#include "Features/Speech/OverlayResizeAnimation.h"
#include "Features/Speech/OverlayTranscriptPreview.h"
#include "Platform/DisplayOptions.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Platform/WindowEffects.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

using State = OverlayContentView::State;

std::optional<QRect> mainScreenArea()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.isEmpty())
            return std::nullopt;
        screen = screens.first();
    }
    return screen->availableGeometry();
}

} // namespace

OverlayPanel::OverlayPanel() : OverlayPanel(MainScheduler::shared(), DisplayOptions::shared()) {}

OverlayPanel::OverlayPanel(Scheduler& scheduler, DisplayOptions& displayOptions)
    // Outside the window manager's care: a managed window sits in a frame window of the manager's,
    // which catches the clicks that the pill's own empty input region lets through.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint)
    , screenArea(mainScreenArea)
    , scheduler(scheduler)
    , displayOptions(displayOptions)
    , feedback(new OverlayContentView(displayOptions, this))
    , presentationID(QUuid::createUuid())
    , fade(new QVariantAnimation(this))
{
    // The application being dictated into must keep keyboard focus and receive every click.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(L10n::string(QStringLiteral("Tolvane Overlay")));
    resize(int(minimumWidth), int(pillHeight));

    fade->setDuration(int(fadeDuration * 1000));
    connect(fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setWindowOpacity(value.toDouble()); });
}

OverlayPanel::~OverlayPanel() = default;

QRectF OverlayPanel::frame(const QRectF& area, OverlayAppearance::Position position, double width)
{
    const double x = area.x() + area.width() / 2 - width / 2;
    double y = area.y() + area.height() - edgeDistance - pillHeight;
    switch (position) {
    case OverlayAppearance::Position::top: y = area.y() + edgeDistance; break;
    case OverlayAppearance::Position::center: y = area.y() + area.height() / 2 - pillHeight / 2; break;
    case OverlayAppearance::Position::bottom: break;
    }
    return QRectF(x, y, width, pillHeight);
}

double OverlayPanel::widthCap(const QRectF& area)
{
    return std::floor(area.width() * 2 / 3);
}

double OverlayPanel::steppedWidth(double fittingWidth)
{
    return std::ceil((fittingWidth + transcriptMargin - minimumWidth) / growthStep) * growthStep + minimumWidth;
}

void OverlayPanel::show(const QString& hotkey, bool refining, const OverlayAppearance& appearance)
{
    presentationID = QUuid::createUuid();
    resetPreview();
    // Screen readers name the window by its title, in the language chosen since it was made.
    setWindowTitle(L10n::string(QStringLiteral("Tolvane Overlay")));
    const std::optional<QRect> area = screenArea ? screenArea() : std::nullopt;
    if (!area)
        return;
    presentationArea = QRectF(*area);
    presentationPosition = appearance.position;
    horizontalShift = 0;

    feedback->setPresented(true);
    feedback->apply(appearance);
    compositing = WindowEffects::shared().isCompositing();
    updateWindowShape();
    QString text = L10n::string(appearance.style.listeningText());
    if (refining)
        text = L10n::format("%@ · Refine", text);
    feedback->setState(State::listening, text);
    feedback->setAccessibleDescription(L10n::format("Release %@ to insert the transcription.", hotkey));
    feedback->resetWaveform();

    const double finalWidth = std::min(std::max(feedback->fittingWidth(), minimumWidth), widthCap(presentationArea));
    const double initialWidth = displayOptions.reduceMotion() ? finalWidth : std::min(finalWidth, startWidth);
    position(initialWidth, 0);
    fade->stop();
    setWindowOpacity(1);
    QWidget::show();
    raise();
    // The pill grows out of its centre to its width.
    position(finalWidth, growDuration);
}

void OverlayPanel::show(const QString& hotkey, bool refining)
{
    show(hotkey, refining, OverlayAppearance::load(UserDefaults::standard()));
}

void OverlayPanel::showProcessing(bool automatic)
{
    const QString text = automatic ? L10n::string("Recording limit reached · Processing…")
                                   : L10n::string(feedback->appearance().style.processingText());
    showState(State::processing, text);
}

void OverlayPanel::showRefining(bool polishing)
{
    showState(State::refining, polishing ? L10n::string("Polishing…") : L10n::string("Refining…"));
}

void OverlayPanel::showError(const QString& message)
{
    showState(State::error, L10n::string(message));
}

void OverlayPanel::showInsertionSent()
{
    const std::optional<QString> completion = feedback->appearance().style.completionText();
    if (!completion) {
        dismiss();
        return;
    }
    showState(State::sent, L10n::string(*completion));
    dismissLater(sentDismissDelay);
}

void OverlayPanel::showRefinedSent(const QString& text, bool polishing)
{
    resetPreview();
    feedback->setState(State::refined,
                       polishing ? L10n::format("Polished · %@", text) : L10n::format("Corrected · %@", text));
    // Unlike the other states this one may also narrow the pill.
    if (isVisible())
        position(std::max(feedback->fittingWidth() + transcriptMargin, minimumWidth), resizeDuration);
    dismissLater(refinedDismissDelay);
}

void OverlayPanel::showReadyToInsert(const QString& text)
{
    resetPreview();
    feedback->setState(State::refined, text);
    if (isVisible())
        fitTranscript();
}

void OverlayPanel::showTranscript(const QString& text)
{
    if (isVisible() && feedback->state() == State::listening)
        preview().update(text);
}

void OverlayPanel::updateAudioLevel(float level)
{
    if (isVisible())
        feedback->updateAudioLevel(level);
}

void OverlayPanel::dismiss()
{
    resetPreview();
    stopResize();
    feedback->setPresented(false);
    if (!isVisible())
        return;
    const QUuid dismissed = presentationID;
    feedback->resetWaveform();
    QPointer<OverlayPanel> self(this);
    // A show during the fade owns the panel from then on: the fade's end must not hide it.
    auto finish = [self, dismissed] {
        if (!self || self->presentationID != dismissed)
            return;
        self->hide();
        self->feedback->setText(QString());
    };
    fade->stop();
    if (displayOptions.reduceMotion()) {
        setWindowOpacity(0);
        finish();
        return;
    }
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    fade->start();
    scheduler.after(fadeDuration, finish);
}

void OverlayPanel::showAppearancePreview(const OverlayAppearance& appearance)
{
    show(QString(), false, appearance);
    if (!isVisible())
        return;
    feedback->setText(L10n::string("Your words, as you speak."));
    feedback->setAccessibleDescription(QString());
    // Bars near a speaking level without any microphone.
    for (int i = 0; i < 8; ++i)
        feedback->updateAudioLevel(0.7);
    position(std::max(feedback->fittingWidth(), previewMinimumWidth), 0);
}

void OverlayPanel::keepClearOf(const QList<QRect>& areas)
{
    const auto isClear = [&](const QRect& candidate) {
        return std::none_of(areas.begin(), areas.end(), [&](const QRect& area) { return area.intersects(candidate); });
    };
    if (!isVisible() || isClear(pillFrame()))
        return;
    const double width = pillFrame().width();
    using Position = OverlayAppearance::Position;
    for (const Position place : std::initializer_list<Position> {presentationPosition, Position::bottom,
                                                                 Position::top, Position::center}) {
        const QRectF centred = frame(presentationArea, place, width);
        for (const double x : {centred.x(), presentationArea.left() + edgeDistance,
                               presentationArea.right() - edgeDistance - width}) {
            const QRect candidate(int(std::lround(x)), int(std::lround(centred.y())), int(width), int(pillHeight));
            if (!isClear(candidate))
                continue;
            presentationPosition = place;
            horizontalShift = x - centred.x();
            setGeometry(candidate.adjusted(-margin(), -margin(), margin(), margin()));
            return;
        }
    }
}

QRect OverlayPanel::pillFrame() const
{
    return geometry().adjusted(margin(), margin(), -margin(), -margin());
}

void OverlayPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    feedback->setGeometry(rect().adjusted(margin(), margin(), -margin(), -margin()));
    updateWindowShape();
}

void OverlayPanel::paintEvent(QPaintEvent*)
{
    if (shadow.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), shadow);
}

QRegion OverlayPanel::shape(OverlayAppearance::Style style, QSize size)
{
    // The outline's y grows upward.
    const QTransform flip(1, 0, 0, -1, 0, size.height());
    const QPainterPath outline = flip.map(style.outline(QRectF(QPointF(0, 0), QSizeF(size))));
    return QRegion(outline.toFillPolygon().toPolygon(), Qt::WindingFill);
}

// Without a compositor the window's transparent pixels show black: the window is cut to the pill's
// outline instead. With one it stays translucent, and the glass styles ask for the desktop's blur.
void OverlayPanel::updateWindowShape()
{
    const OverlayAppearance::Style style = feedback->appearance().style;
    const QSize pill = feedback->size();
    if (!compositing) {
        shadow = QImage();
        setMask(shape(style, pill));
        return;
    }
    clearMask();
    const QRegion outline = shape(style, pill).translated(margin(), margin());
    WindowEffects::shared().setBackgroundBlur(*this, style.isGlass() ? outline : QRegion());

    // A soft shadow a little below the pill, fading out over the margin; never under the pill
    // itself, where a translucent style would show it.
    const qreal ratio = devicePixelRatioF();
    shadow = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(ratio);
    shadow.fill(Qt::transparent);
    const QTransform flip(1, 0, 0, -1, margin(), margin() + pill.height());
    const QPainterPath path = flip.map(style.outline(QRectF(QPointF(0, 0), QSizeF(pill))));
    QPainter painter(&shadow);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath below = path.translated(0, 2);
    for (int ring = shadowMargin; ring >= 1; --ring) {
        const double fade = 1 - double(ring) / (shadowMargin + 1);
        painter.strokePath(below, QPen(QColor(0, 0, 0, int(28 * fade * fade)), 2 * ring, Qt::SolidLine,
                                       Qt::RoundCap, Qt::RoundJoin));
    }
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(path, Qt::transparent);
    update();
}

void OverlayPanel::showState(State state, const QString& text)
{
    resetPreview();
    feedback->setState(state, text);
    // Widens at once when the text needs it; never shrinks here.
    if (isVisible() && feedback->fittingWidth() > targetWidth)
        position(feedback->fittingWidth(), 0);
}

void OverlayPanel::dismissLater(double delay)
{
    QPointer<OverlayPanel> self(this);
    const QUuid presented = presentationID;
    scheduler.after(delay, [self, presented] {
        if (self && self->presentationID == presented)
            self->dismiss();
    });
}

OverlayTranscriptPreview& OverlayPanel::preview()
{
    if (!transcriptPreview) {
        // The preview belongs to the panel and never delivers after it is destroyed.
        transcriptPreview = std::make_unique<OverlayTranscriptPreview>(
            [this](const QString& text) {
                if (feedback->text() == text)
                    return;
                feedback->setText(text);
                fitTranscript();
            },
            scheduler);
    }
    return *transcriptPreview;
}

void OverlayPanel::resetPreview()
{
    if (transcriptPreview)
        transcriptPreview->reset();
}

void OverlayPanel::position(double width, double duration)
{
    stopResize();
    targetWidth = std::min(width, widthCap(presentationArea));
    const double current = pillFrame().width();
    if (duration > 0 && !displayOptions.reduceMotion() && current != targetWidth) {
        const double target = targetWidth;
        // The animation belongs to the panel and never calls back after it is destroyed.
        resizeAnimation = std::make_unique<OverlayResizeAnimation>(
            duration,
            [this, current, target](double progress) { setCenteredFrame(current + (target - current) * progress); },
            scheduler);
        resizeAnimation->start();
        return;
    }
    setCenteredFrame(targetWidth);
}

void OverlayPanel::setCenteredFrame(double width)
{
    feedback->updateLayout(width);
    const QRectF exact = frame(presentationArea, presentationPosition, width).translated(horizontalShift, 0);
    const QRect rounded = QRect(int(std::lround(exact.x())), int(std::lround(exact.y())),
                                int(std::lround(exact.width())), int(pillHeight))
                              .adjusted(-margin(), -margin(), margin(), margin());
    if (geometry() != rounded)
        setGeometry(rounded);
}

void OverlayPanel::fitTranscript()
{
    const double cap = widthCap(presentationArea);
    const double fitting = feedback->fittingWidth();
    if (targetWidth < cap && fitting + transcriptMargin > targetWidth)
        position(steppedWidth(fitting), resizeDuration);
    // At the cap the newest words stay visible.
    if (targetWidth == cap)
        feedback->setTruncatesHead(true);
}

void OverlayPanel::stopResize()
{
    if (resizeAnimation) {
        resizeAnimation->stop();
        resizeAnimation.reset();
    }
}
