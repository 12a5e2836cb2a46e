#include "Features/Chat/ChatTranscriptView.h"

#include "Features/Chat/ChatConversation.h"
#include "Features/Localization/L10n.h"
#include "Features/Markdown/CodeBandView.h"
#include "Features/Markdown/TranscriptTextView.h"
#include "Features/Panel/PanelScroller.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/SettingsUI.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// The copy symbol's drawing fills most of its square; at the answer's 10-point symbol size it came
// out smaller than the text around it, so it is drawn a little larger inside its 18-point button.
constexpr int copySymbolSize = 13;
// At that size the symbol's strokes are about a pixel wide and antialiased, so no pixel shows its
// colour whole: in the notes' grey it read at under 3:1, so it is drawn in a deeper one.
const PanelTheme::Color& copySymbolColor()
{
    static const PanelTheme::Color color = PanelTheme::Color::faded(0.1, 4.5);
    return color;
}
// The same on the cards' own looks: their text colour, less faded than their quiet texts.
constexpr double copySymbolAlpha = 0.9;

// A row's container; tells its row when the palette changed, so texts in palette colours follow a
// switch between light and dark.
class RowView final : public QWidget
{
public:
    std::function<void()> onPaletteChange;

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && onPaletteChange)
            onPaletteChange();
    }
};

// The small spinning indicator of an answer that has not started.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent)
    {
        timer.setInterval(80);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            step = (step + 1) % ticks;
            update();
        });
    }

    std::optional<QColor> color;

protected:
    void showEvent(QShowEvent*) override { timer.start(); }
    void hideEvent(QHideEvent*) override { timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor base = color.value_or(palette().color(QPalette::WindowText));
        const QPointF centre = QRectF(rect()).center();
        const double outer = std::min(width(), height()) / 2.0;
        for (int i = 0; i < ticks; ++i) {
            QColor tick = base;
            tick.setAlphaF(base.alphaF() * (0.25 + 0.75 * ((i - step + ticks) % ticks) / double(ticks - 1)));
            painter.setPen(QPen(tick, 1.6, Qt::SolidLine, Qt::RoundCap));
            const double angle = 2 * M_PI * i / ticks;
            const QPointF direction(std::sin(angle), -std::cos(angle));
            painter.drawLine(centre + direction * outer * 0.45, centre + direction * (outer - 1));
        }
    }

private:
    static constexpr int ticks = 8;
    QTimer timer;
    int step = 0;
};

QFont systemFont(double size, QFont::Weight weight = QFont::Normal)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// Whether a style draws on a light surface.
bool isLightStyle(OverlayAppearance::Style style)
{
    using Style = OverlayAppearance::Style;
    static const QList<Style> light = {Style::paper, Style::daylight, Style::peachBloom, Style::tailwind,
        Style::sidekick, Style::mixtape, Style::lantern, Style::hug, Style::embrace, Style::satinShimmer};
    return light.contains(style);
}

void setTextColor(QWidget& widget, const QColor& color)
{
    QPalette colors = widget.palette();
    colors.setColor(QPalette::WindowText, color);
    colors.setColor(QPalette::Text, color);
    widget.setPalette(colors);
}

} // namespace

// MARK: - ChatTranscriptView

ChatTranscriptView::ChatTranscriptView(Scheduler& scheduler, QWidget* parent)
    : QScrollArea(parent)
    , scheduler(scheduler)
    , document(new TranscriptView)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It takes the keyboard focus to scroll; screen readers then say what it holds.
    setAccessibleName(L10n::string("Conversation"));
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    setWidget(document);
    // setWidget turns the document's background filling on; the panels' surfaces show through.
    document->setAutoFillBackground(false);
    PanelScroller::install(*this, 0);
    viewport()->installEventFilter(this);
    document->onHeightChanged = [this] { syncRange(); };
}

bool ChatTranscriptView::eventFilter(QObject* watched, QEvent* event)
{
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == viewport() && event->type() == QEvent::Resize)
        syncRange();
    return handled;
}

ChatTranscriptView::~ChatTranscriptView() = default;

double ChatTranscriptView::distanceFromBottom() const
{
    return document->height() - (verticalScrollBar()->value() + viewport()->height());
}

void ChatTranscriptView::syncRange()
{
    // A hidden document's resize reaches the scroll view only when shown, so the range is set here.
    const int end = std::max(document->height() - viewport()->height(), 0);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, end);
    // The value may stay as it is while the document still stands where an older one was scrolled.
    document->move(document->x(), -verticalScrollBar()->value());
}

void ChatTranscriptView::scrollToBottom()
{
    syncRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    document->move(document->x(), -verticalScrollBar()->value());
}

void ChatTranscriptView::resizeEvent(QResizeEvent* event)
{
    const double distance = distanceFromBottom();
    QScrollArea::resizeEvent(event);
    if (document->width() != viewport()->width())
        document->resize(viewport()->width(), document->height());
    syncRange();
    if (distance < followDistance)
        scrollToBottom();
}

void ChatTranscriptView::render(const ChatConversation& conversation)
{
    VoiceQuestionState state {{}, conversation.generation(), conversation.isResponding(), conversation.errorMessage(),
        QString(), conversation.responseModel(), conversation.wasStopped(), QString(), false, false,
        QStringLiteral("Open in Chat")};
    for (const ChatMessage& message : conversation.messages())
        state.messages.append({message.role == ChatMessage::Role::user ? VoiceQuestionMessage::Role::user
                                                                         : VoiceQuestionMessage::Role::assistant,
            message.text});
    render(state);
}

void ChatTranscriptView::render(const VoiceQuestionState& state)
{
    const double distance = distanceFromBottom();
    if (shownError) {
        document->removeLast();
        shownError = nullptr;
    }
    bool reset = false;
    if (state.generation != generation) {
        document->removeAll();
        generation = state.generation;
        reset = true;
    }
    const qsizetype count = state.messages.size();
    while (qsizetype(document->rows().size()) > count)
        document->removeLast();

    bool userAdded = false;
    const QPointer<ChatTranscriptView> self(this);
    const auto openLink = [self](const QUrl& url) {
        if (self && self->onOpenLink)
            self->onOpenLink(url);
        else
            QDesktopServices::openUrl(url);
    };
    for (qsizetype i = std::max<qsizetype>(qsizetype(document->rows().size()) - 1, 0); i < count; ++i) {
        const VoiceQuestionMessage& message = state.messages[i];
        const bool answer = message.role == VoiceQuestionMessage::Role::assistant;
        if (i >= qsizetype(document->rows().size())) {
            std::unique_ptr<MessageRow> row;
            if (answer)
                row = std::make_unique<AssistantMessageRow>(scheduler, openLink);
            else
                row = std::make_unique<UserMessageRow>();
            if (currentAppearance)
                row->apply(*currentAppearance);
            userAdded = userAdded || !answer;
            document->append(std::move(row));
        }
        MessageRow& row = *document->rows()[i];
        row.update(message.text);
        if (auto* assistant = dynamic_cast<AssistantMessageRow*>(&row)) {
            const bool completed = !state.isResponding || i != count - 1;
            if (completed != assistant->completed) {
                assistant->completed = completed;
                assistant->updateWaiting();
                assistant->measured.reset();
            }
        }
    }
    if (!state.errorMessage.isEmpty()) {
        auto row = std::make_unique<ErrorRow>();
        QObject::connect(row->retryButton, &QPushButton::clicked, this, [self] {
            if (self)
                self->retry();
        });
        row->update(state.errorMessage);
        if (currentAppearance)
            row->apply(*currentAppearance);
        shownError = row.get();
        document->append(std::move(row));
    }
    document->layOutRows();
    syncRange();
    if (distance < followDistance || reset || userAdded)
        scrollToBottom();
}

void ChatTranscriptView::apply(const OverlayAppearance& appearance)
{
    currentAppearance = appearance;
    for (const auto& row : document->rows())
        row->apply(appearance);
}

void ChatTranscriptView::retry()
{
    if (onRetry)
        onRetry();
}

// MARK: - TranscriptView

ChatTranscriptView::TranscriptView::TranscriptView(QWidget* parent)
    : QWidget(parent)
{
}

ChatTranscriptView::TranscriptView::~TranscriptView() = default;

void ChatTranscriptView::TranscriptView::append(std::unique_ptr<MessageRow> row)
{
    row->view->setParent(this);
    row->view->show();
    list.push_back(std::move(row));
}

void ChatTranscriptView::TranscriptView::removeLast()
{
    if (!list.empty())
        list.pop_back();
}

void ChatTranscriptView::TranscriptView::removeAll()
{
    list.clear();
}

std::pair<double, double> ChatTranscriptView::TranscriptView::column(double width, bool fillsAvailableWidth)
{
    if (fillsAvailableWidth)
        return {0, width};
    const double margin = std::max((width - 840) * 0.3, 0.0);
    const double columnWidth = std::min(std::max(width - 2 * margin, 1.0), 1000.0);
    return {(width - columnWidth) / 2, columnWidth};
}

void ChatTranscriptView::TranscriptView::layOutRows()
{
    const auto [x, columnWidth] = column(width(), fillsAvailableWidth);
    double y = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        MessageRow& row = *list[i];
        if (i == 0)
            y = compactTopInset ? 4 : row.topSpacing;
        else
            y += row.topSpacing;
        if (!row.measured || row.measured->first != columnWidth)
            row.measured = std::pair(columnWidth, row.place(columnWidth));
        const double height = row.measured->second;
        row.view->setGeometry(QRectF(x, y, columnWidth, height).toRect());
        y += height;
    }
    const int contentHeight = list.empty() ? 0 : int(std::ceil(y + 8));
    if (contentHeight != height()) {
        settingHeight = true;
        resize(width(), contentHeight);
        settingHeight = false;
        if (onHeightChanged)
            onHeightChanged();
    }
}

void ChatTranscriptView::TranscriptView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!settingHeight && event->size().width() != event->oldSize().width())
        layOutRows();
}

// MARK: - Rows

ChatTranscriptView::MessageRow::MessageRow(double topSpacing)
    : topSpacing(topSpacing)
    , view(new RowView)
{
}

ChatTranscriptView::MessageRow::~MessageRow()
{
    delete view;
}

double ChatTranscriptView::MessageRow::place(double)
{
    return 0;
}

void ChatTranscriptView::MessageRow::update(const QString&) {}

void ChatTranscriptView::MessageRow::apply(const OverlayAppearance&) {}

ChatTranscriptView::UserMessageRow::UserMessageRow()
    : MessageRow(18)
    , bubble(new SurfaceView(view))
    , label(new TranscriptTextView(bubble))
{
    bubble->setRadius(18);
    bubble->setFill(PanelTheme::bubble());
    static_cast<RowView*>(view)->onPaletteChange = [this] {
        if (!textColor)
            label->showPlain(text, 13, PanelTheme::label().resolved(label->palette()));
    };
}

double ChatTranscriptView::UserMessageRow::place(double width)
{
    const QSizeF used = label->layOut(0.8 * width - 20);
    const double bubbleWidth = std::ceil(used.width()) + 20;
    const double bubbleHeight = std::ceil(used.height()) + 12;
    bubble->setGeometry(QRectF(width - bubbleWidth, 0, bubbleWidth, bubbleHeight).toRect());
    label->setGeometry(QRectF(10, 6, bubbleWidth - 20, bubbleHeight - 12).toRect());
    return bubbleHeight;
}

void ChatTranscriptView::UserMessageRow::update(const QString& newText)
{
    if (newText == text && !label->document()->isEmpty())
        return;
    text = newText;
    label->showPlain(text, 13, textColor.value_or(PanelTheme::label().resolved(label->palette())));
    measured.reset();
}

void ChatTranscriptView::UserMessageRow::apply(const OverlayAppearance& appearance)
{
    textColor = appearance.style.textColor();
    bubble->setFill(isLightStyle(appearance.style) ? QColor(255, 255, 255, int(std::lround(0.42 * 255)))
                                                   : QColor(0, 0, 0, int(std::lround(0.2 * 255))));
    label->showPlain(text, 13, *textColor);
    measured.reset();
}

ChatTranscriptView::AssistantMessageRow::AssistantMessageRow(Scheduler& scheduler, std::function<void(const QUrl&)> openLink)
    : MessageRow(8)
    , card(new SurfaceView(view))
    , bands(new CodeBandView(card))
    , spinner(new Spinner(card))
    , thinking(new QLabel(card))
    , label(new TranscriptTextView(card))
    , copyButton(new QToolButton(card))
    , scheduler(scheduler)
{
    PanelTheme::raise(*card, 16, false);
    bands->text = label;
    spinner->resize(14, 14);
    thinking->setTextFormat(Qt::PlainText);
    thinking->setText(L10n::string(QStringLiteral("Thinking…")));
    thinking->setFont(systemFont(12));
    setTextColor(*thinking, PanelTheme::secondaryLabel().resolved(thinking->palette()));
    label->onOpenLink = std::move(openLink);
    copyImage = SettingsUI::symbol(
        QStringLiteral("doc.on.doc"), copySymbolColor().resolved(copyButton->palette()), copySymbolSize);
    copyButton->setIcon(copyImage);
    copyButton->setIconSize(QSize(copySymbolSize, copySymbolSize));
    copyButton->setAutoRaise(true);
    copyButton->setFixedSize(18, 18);
    copyButton->setToolTip(L10n::string(QStringLiteral("Copy")));
    copyButton->setAccessibleName(L10n::string(QStringLiteral("Copy")));
    copyButton->setCursor(Qt::PointingHandCursor);
    copyButton->hide();
    QObject::connect(copyButton, &QToolButton::clicked, copyButton, [this] { copyAnswer(); });
    updateWaiting();
}

void ChatTranscriptView::AssistantMessageRow::update(const QString& text)
{
    if (text == source)
        return;
    source = text;
    updateWaiting();
    if (!text.isEmpty()) {
        label->showMarkdown(text);
        label->codeBandsCache.reset();
    }
    measured.reset();
}

void ChatTranscriptView::AssistantMessageRow::updateWaiting()
{
    const bool hasText = !source.isEmpty();
    const bool waiting = !hasText && !completed;
    card->setVisible(hasText || !completed);
    spinner->setVisible(waiting);
    thinking->setVisible(waiting);
    label->setVisible(hasText);
    copyButton->setVisible(completed && hasText);
}

double ChatTranscriptView::AssistantMessageRow::place(double width)
{
    if (source.isEmpty()) {
        if (completed)
            return 0;
        card->setGeometry(0, 0, int(std::lround(width)), 36);
        const QSize size = thinking->sizeHint();
        const int top = int(std::lround((36 - size.height()) / 2.0));
        thinking->setGeometry(int(horizontalInset), top, size.width(), size.height());
        const QRectF frame = thinking->geometry();
        spinner->setGeometry(int(std::ceil(frame.x() + frame.width())) + 6,
            int(std::lround(frame.y() + frame.height() / 2 - 7)) + 1, 14, 14);
        return 36;
    }
    label->move(int(horizontalInset), 8);
    const QSizeF used = label->layOut(width - 2 * horizontalInset);
    label->resize(int(std::ceil(width - 2 * horizontalInset)), int(used.height()));
    double bottom = 8 + used.height();
    if (!copyButton->isHidden()) {
        copyButton->move(int(horizontalInset), int(bottom + 4));
        bottom = bottom + 4 + copyButton->height();
    }
    card->setGeometry(QRectF(0, 0, width, bottom + 8).toRect());
    bands->setGeometry(label->geometry());
    bands->update();
    return card->height();
}

void ChatTranscriptView::AssistantMessageRow::apply(const OverlayAppearance& appearance)
{
    horizontalInset = 4;
    card->setRadius(12);
    textColor = appearance.style.textColor();
    const bool light = isLightStyle(appearance.style);
    card->setFill(light ? QColor(255, 255, 255, int(std::lround(0.46 * 255))) : QColor(0, 0, 0, int(std::lround(0.2 * 255))));
    card->setBorder(std::nullopt);
    const QColor quiet = withAlpha(*textColor, 0.72);
    static_cast<Spinner*>(spinner)->color = quiet;
    setTextColor(*thinking, quiet);
    copyImage
        = SettingsUI::symbol(QStringLiteral("doc.on.doc"), withAlpha(*textColor, copySymbolAlpha), copySymbolSize);
    if (copyButton->isEnabled())
        copyButton->setIcon(copyImage);
    // Links and code bands of the answer follow the card's look, not the application's palette.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, *textColor);
    colours.setColor(QPalette::Text, *textColor);
    // The card's own background in place of the window's, so the link is made readable on the card.
    QColor background = appearance.style.background();
    background.setAlpha(255);
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::Link, appearance.accent.color(appearance.style));
    label->setPalette(colours);
    measured.reset();
}

void ChatTranscriptView::AssistantMessageRow::copyAnswer()
{
    QGuiApplication::clipboard()->setText(source, QClipboard::Clipboard);
    const QColor tint = textColor ? withAlpha(*textColor, 0.72) : PanelTheme::secondaryLabel().resolved(copyButton->palette());
    copyButton->setIcon(SettingsUI::symbol(QStringLiteral("checkmark"), tint, 10));
    copyButton->setAccessibleName(L10n::string(QStringLiteral("Copied")));
    copyButton->setEnabled(false);
    scheduler.after(copiedInterval, [button = QPointer<QToolButton>(copyButton), this] {
        // The button goes with its row: while it lives, so does the row.
        if (!button)
            return;
        button->setIcon(copyImage);
        button->setAccessibleName(L10n::string(QStringLiteral("Copy")));
        button->setEnabled(true);
    });
}

ChatTranscriptView::ErrorRow::ErrorRow()
    : MessageRow(10)
    , label(new TranscriptTextView(view))
    , retryButton(new QPushButton(view))
{
    retryButton->setText(L10n::string(QStringLiteral("Retry")));
    retryButton->setFlat(true);
    retryButton->setFont(systemFont(12, QFont::Medium));
    retryButton->setIconSize(QSize(11, 11));
    retryButton->setIcon(SettingsUI::symbol(
        QStringLiteral("arrow.clockwise"), PanelTheme::accentText().resolved(retryButton->palette()), 11));
    QPalette colors = retryButton->palette();
    colors.setColor(QPalette::ButtonText, PanelTheme::accentText().resolved(colors));
    retryButton->setPalette(colors);
    retryButton->setCursor(Qt::PointingHandCursor);
    static_cast<RowView*>(view)->onPaletteChange = [this] {
        if (!textColor)
            label->showPlain(text, 12, PanelTheme::systemRed().resolved(label->palette()));
    };
}

double ChatTranscriptView::ErrorRow::place(double width)
{
    label->move(0, 0);
    const QSizeF used = label->layOut(width);
    if (retryButton->isHidden())
        return used.height();
    const QSize size = retryButton->sizeHint();
    retryButton->setGeometry(0, int(used.height() + 4), size.width(), std::max(size.height(), 18));
    return retryButton->geometry().bottom() + 1;
}

void ChatTranscriptView::ErrorRow::update(const QString& newText)
{
    text = newText;
    label->showPlain(text, 12, textColor.value_or(PanelTheme::systemRed().resolved(label->palette())));
    measured.reset();
}

void ChatTranscriptView::ErrorRow::apply(const OverlayAppearance& appearance)
{
    textColor = appearance.accent.color(appearance.style);
    label->showPlain(text, 12, *textColor);
    retryButton->setIcon(SettingsUI::symbol(QStringLiteral("arrow.clockwise"), *textColor, 11));
    QPalette colors = retryButton->palette();
    colors.setColor(QPalette::ButtonText, *textColor);
    retryButton->setPalette(colors);
    measured.reset();
}
