#include "Features/Speech/OverlayContentView.h"

#include "Features/Localization/L10n.h"
#include "Features/Speech/OverlayMotionView.h"
#include "Features/Speech/OverlaySurfaceView.h"
#include "Features/Speech/OverlayVoiceMotifView.h"
#include "Features/Speech/WaveformView.h"
#include "Platform/DisplayOptions.h"
#include "Platform/SymbolImage.h"

#include <QFontMetricsF>
#include <QLabel>

#include <cmath>

namespace {

using Style = OverlayAppearance::Style;
using State = OverlayContentView::State;

constexpr double symbolSize = 16;
// The least room the label needs to be worth showing.
constexpr double minimumLabelSpace = 16;

} // namespace

QString State::title() const
{
    switch (value) {
    case listening: return L10n::string(L10n::key("Listening"));
    case processing: return L10n::string(L10n::key("Processing"));
    case refining: return L10n::string(L10n::key("Refining"));
    case refined: return L10n::string(L10n::key("Ready to insert"));
    case sent: return L10n::string(L10n::key("Text sent"));
    case error: break;
    }
    return L10n::string(L10n::key("Something went wrong"));
}

QString State::symbolName() const
{
    switch (value) {
    case listening: return QStringLiteral("waveform");
    case processing: return QStringLiteral("ellipsis");
    case refining: return QStringLiteral("sparkles");
    case refined:
    case sent: return QStringLiteral("checkmark");
    case error: break;
    }
    return QStringLiteral("exclamationmark");
}

OverlayContentView::OverlayContentView(QWidget* parent) : OverlayContentView(DisplayOptions::shared(), parent) {}

OverlayContentView::OverlayContentView(DisplayOptions& displayOptions, QWidget* parent)
    : QWidget(parent)
    , displayOptions(displayOptions)
    , label(new QLabel(this))
    , waveform(new WaveformView(this))
    , voiceMotif(new OverlayVoiceMotifView(displayOptions, this))
    , symbolView(new QLabel(this))
    , surface(new OverlaySurfaceView(displayOptions, this))
{
    surface->lower();
    symbolView->setAlignment(Qt::AlignCenter);
    symbolView->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setObjectName(QStringLiteral("label"));
    // Dictated text is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    apply(appearanceSettings);
    setState(State::listening, L10n::string(L10n::key("Listening…")));

    // A change of the desktop's display options may change the look; apply it again.
    connect(&displayOptions, &DisplayOptions::changed, this, [this] { apply(appearanceSettings); });
}

OverlayContentView::~OverlayContentView() = default;

double OverlayContentView::leadingInset(Style style)
{
    return style == Style::tailwind ? 18 : 14;
}

double OverlayContentView::trailingInset(Style style)
{
    return style.isMotif() ? 32 : 16;
}

double OverlayContentView::minimumLabelWidth(Style style)
{
    return leadingInset(style) + indicatorWidth + indicatorSpacing + trailingInset(style) + minimumLabelSpace;
}

OverlayContentView::IndicatorVisibility OverlayContentView::indicatorVisibility(Style style, State state)
{
    if (!style.isMotif()) {
        if (state == State::listening)
            return {true, false, false};
        return {false, false, true};
    }
    if (state == State::listening)
        return {false, true, false};
    if (style.isCompanion() && (state == State::processing || state == State::refining || state == State::sent))
        return {false, true, false};
    return {false, false, true};
}

QColor OverlayContentView::accentColor(const OverlayAppearance& appearance, State state)
{
    if (state == State::error) {
        return appearance.style.isLight() ? QColor::fromRgbF(0.68f, 0.30f, 0.15f)
                                          : QColor::fromRgbF(1.0f, 0.74f, 0.57f);
    }
    return appearance.accent.color(appearance.style);
}

QRectF OverlayContentView::indicatorFrame(Style style, QSizeF size, bool narrow)
{
    const double x = narrow ? (size.width() - indicatorWidth) / 2 : leadingInset(style);
    return QRectF(x, (size.height() - indicatorHeight) / 2, indicatorWidth, indicatorHeight);
}

double OverlayContentView::plateGap(Style style)
{
    // Their plates end where the label begins (x 47 and 48).
    return style == Style::daylight || style == Style::starlight ? 5 : 0;
}

QRectF OverlayContentView::labelFrame(Style style, QSizeF size)
{
    const double x = leadingInset(style) + indicatorWidth + indicatorSpacing + plateGap(style);
    return QRectF(x, 0, std::max(0.0, size.width() - x - trailingInset(style)), size.height());
}

void OverlayContentView::apply(const OverlayAppearance& appearance)
{
    appearanceSettings = appearance;
    surface->apply(appearance.style);
    surface->setState(currentState);
    label->setFont(appearance.style.font());
    // A label takes its colour from the role its background asks for: Text inside a list, WindowText
    // elsewhere. The pill's text is the style's in every one of them.
    QPalette palette = label->palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                           QPalette::HighlightedText, QPalette::BrightText})
        palette.setColor(role, appearance.style.textColor());
    label->setPalette(palette);
    updateIndicator();
    updateAccent();
    relayout();
}

void OverlayContentView::setState(State state, const QString& text)
{
    currentState = state;
    surface->setState(state);
    if (voiceMotif->state() != state)
        voiceMotif->setState(state);
    headTruncation = false;
    updateIndicator();
    if (state != State::listening)
        resetWaveform();
    setText(text);
    updateAccent();
}

void OverlayContentView::setText(const QString& text)
{
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    labelText = oneLine;
    label->setAccessibleName(currentState.title() + QStringLiteral(": ") + labelText);
    updateLabel();
}

void OverlayContentView::setPresented(bool isPresented)
{
    presented = isPresented;
    surface->setPresented(isPresented);
    voiceMotif->setPresented(isPresented);
}

void OverlayContentView::updateAudioLevel(double level)
{
    if (currentState != State::listening)
        return;
    const bool animated = !displayOptions.reduceMotion();
    if (OverlayMotionView* artwork = surface->motionArtwork())
        artwork->setLevel(level, animated);
    if (appearanceSettings.style.isMotif())
        voiceMotif->setLevel(level, animated);
    else
        waveform->setLevel(level, animated);
}

void OverlayContentView::resetWaveform()
{
    if (OverlayMotionView* artwork = surface->motionArtwork())
        artwork->resetLevel();
    waveform->resetLevel();
    voiceMotif->resetLevel();
}

double OverlayContentView::fittingWidth() const
{
    const Style style = appearanceSettings.style;
    const double textWidth = std::ceil(QFontMetricsF(label->font()).horizontalAdvance(labelText));
    return textWidth + leadingInset(style) + indicatorWidth + indicatorSpacing + plateGap(style) + trailingInset(style);
}

void OverlayContentView::updateLayout(double width)
{
    const bool isNarrow = width < minimumLabelWidth(appearanceSettings.style);
    if (isNarrow == narrow)
        return;
    narrow = isNarrow;
    label->setHidden(narrow);
    relayout();
}

void OverlayContentView::setTruncatesHead(bool head)
{
    headTruncation = head;
    updateLabel();
}

QString OverlayContentView::displayedText() const
{
    return label->text();
}

OverlayContentView::IndicatorVisibility OverlayContentView::indicatorVisibility() const
{
    return indicatorVisibility(appearanceSettings.style, currentState);
}

void OverlayContentView::updateIndicator()
{
    const IndicatorVisibility visibility = indicatorVisibility();
    waveform->setVisible(visibility.waveform);
    voiceMotif->setVisible(visibility.voiceMotif);
    symbolView->setVisible(visibility.symbol);
}

void OverlayContentView::updateAccent()
{
    const QColor color = accentColor(appearanceSettings, currentState);
    waveform->setColor(color);
    voiceMotif->apply(appearanceSettings.style, color);
    symbolView->setPixmap(SymbolImage::tinted(currentState.symbolName(), color, symbolSize, devicePixelRatioF()));
}

void OverlayContentView::updateLabel()
{
    const double width = labelFrame(appearanceSettings.style, QSizeF(size())).width();
    const Qt::TextElideMode mode = headTruncation ? Qt::ElideLeft : Qt::ElideRight;
    label->setText(QFontMetricsF(label->font()).elidedText(labelText, mode, width));
}

void OverlayContentView::relayout()
{
    const Style style = appearanceSettings.style;
    const QSizeF bounds(size());
    surface->setGeometry(rect());
    const QRectF box = indicatorFrame(style, bounds, narrow);
    const QRect artwork = QRectF(box.center().x() - indicatorArtworkWidth / 2,
                                 box.center().y() - indicatorArtworkHeight / 2, indicatorArtworkWidth,
                                 indicatorArtworkHeight)
                              .toRect();
    waveform->setGeometry(artwork);
    voiceMotif->setGeometry(artwork);
    symbolView->setGeometry(artwork);
    label->setGeometry(labelFrame(style, bounds).toRect());
    updateLabel();
}

void OverlayContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void OverlayContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setPresented(isVisible());
}

void OverlayContentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    setPresented(false);
}
