#include "Features/Chat/ChatPanelView.h"

#include "Features/Chat/ChatConversation.h"
#include "Features/Chat/ChatHistoryList.h"
#include "Features/Chat/ChatModelMenu.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/CardControls.h"
#include "Features/Panel/PanelControls.h"
#include "Features/Panel/PanelFooter.h"
#include "Features/Panel/PanelKeys.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Features/Settings/SettingsUI.h"
#include "Platform/KeyEvent.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr std::uint16_t returnKeyCode = 36;
constexpr std::uint16_t enterKeyCode = 76;
constexpr std::uint16_t periodKeyCode = 47;
constexpr double textInset = 8;

QFont systemFont(double size, QFont::Weight weight = QFont::Normal)
{
    return PanelTheme::systemFont(size, weight);
}

QLabel* wrappingLabel(const QString& text, double size, QFont::Weight weight, const PanelTheme::Color& color)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(systemFont(size, weight));
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color.resolved(colors));
    label->setPalette(colors);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QToolButton* imageButton(const QString& symbol, const char* label, const PanelTheme::Color& colour)
{
    QToolButton* button = CardControls::iconButton(nullptr, symbol, label, label);
    CardControls::tint(*button, colour.resolved(button->palette()));
    return button;
}

QPushButton* inlineButton(const QString& title, const QString& symbol)
{
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setFont(systemFont(12, QFont::Medium));
    const QColor accent = PanelTheme::accentText().resolved(button->palette());
    button->setIcon(SettingsUI::symbol(symbol, accent, 11));
    button->setIconSize(QSize(11, 11));
    QPalette colors = button->palette();
    colors.setColor(QPalette::ButtonText, accent);
    button->setPalette(colors);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

bool producesOnlyText(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF))
            return false;
    }
    return true;
}

} // namespace

// MARK: - ComposerTextView, ResizeGrip

ComposerTextView::ComposerTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setViewportMargins(4, int(textInset), 4, int(textInset));
}

double ComposerTextView::usedTextHeight() const
{
    double height = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        height += blockBoundingRect(block).height();
    return height;
}

ResizeGrip::ResizeGrip(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(22, 22);
    setCursor(Qt::SizeFDiagCursor);
    setToolTip(L10n::string(QStringLiteral("Resize")));
    setAccessibleName(L10n::string(QStringLiteral("Resize")));
}

void ResizeGrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onMouseDown)
        onMouseDown();
}

void ResizeGrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.26);
    painter.setPen(QPen(stroke, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(width() - 16, height() - 6), QPointF(width() - 6, height() - 16));
}

// MARK: - ChatPanelView

ChatPanelView::ChatPanelView(ChatConversation& conversation, LLMRefiner& refiner, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , conversation(conversation)
    , language(L10n::currentLanguage())
    , refiner(refiner)
    , history(new ChatHistoryList(conversation, scheduler, this))
    , input(new ComposerTextView)
    , transcriptView(new ChatTranscriptView(scheduler))
    , hint(wrappingLabel(L10n::string(QStringLiteral("Answers come from the model chosen at the bottom of the input box.")),
          12, QFont::Normal, PanelTheme::secondaryLabel()))
    , contentArea(new QWidget(this))
{
    // Column: header, separator, transcript, banner, composer.
    auto* column = new QVBoxLayout(contentArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(0, 0, 4, 0);
    header->addWidget(wrappingLabel(L10n::string(QStringLiteral("Chat Panel")), 15, QFont::DemiBold, PanelTheme::label()), 1);
    QToolButton* close = imageButton(QStringLiteral("xmark"), "Close", PanelTheme::secondaryLabel());
    connect(close, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    header->addWidget(close);
    column->addLayout(header);

    auto* separator = new SurfaceView;
    separator->setRadius(0);
    separator->setFill(PanelTheme::separator());
    separator->setFixedHeight(1);
    column->addWidget(separator);
    column->addWidget(transcriptView, 1);

    bannerView = new QWidget;
    auto* banner = new QVBoxLayout(bannerView);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(8);
    bannerText = wrappingLabel(L10n::string(QStringLiteral("The Model Services page has no usable model yet.")), 12,
        QFont::Normal, PanelTheme::secondaryLabel());
    banner->addWidget(bannerText);
    QPushButton* settings = inlineButton(L10n::string(QStringLiteral("Open Model Service Settings")), QStringLiteral("gearshape"));
    connect(settings, &QPushButton::clicked, this, [this] {
        if (onOpenSettings)
            onOpenSettings();
    });
    banner->addWidget(settings, 0, Qt::AlignLeft);
    column->addWidget(bannerView);

    // The composer card, centred under the reading column.
    auto* composerContainer = new QWidget;
    auto* centred = new QHBoxLayout(composerContainer);
    centred->setContentsMargins(0, 0, 0, 0);
    card = new SurfaceView;
    PanelTheme::raise(*card, 18, true);
    centred->addStretch(1);
    centred->addWidget(card);
    centred->addStretch(1);
    column->addWidget(composerContainer);

    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(1, 1, 1, 4);
    inside->setSpacing(0);
    input->setFrameShape(QFrame::NoFrame);
    input->viewport()->setAutoFillBackground(false);
    input->setAutoFillBackground(false);
    input->setFont(systemFont(13));
    input->document()->setDocumentMargin(0);
    input->setPlaceholderText(L10n::string(QStringLiteral("Ask anything…")));
    input->setAccessibleName(L10n::string(QStringLiteral("Ask anything…")));
    input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    input->setTabChangesFocus(true);
    input->setFixedHeight(int(minimumComposerHeight));
    inside->addWidget(input);

    auto* footer = new PanelFooter;
    footer->stack().setSpacing(9);
    footer->stack().setContentsMargins(9, 0, 7, 0);
    modelChoice = inlineButton(L10n::string(QStringLiteral("Set Up a Model…")), QStringLiteral("sparkles"));
    modelChoice->setMaximumWidth(220);
    connect(modelChoice, &QPushButton::clicked, this, [this] {
        if (usable())
            showModelMenu();
        else if (onOpenSettings)
            onOpenSettings();
    });
    keys = new QLabel(L10n::string(QStringLiteral("Return to send · Shift-Return for a new line")));
    keys->setTextFormat(Qt::PlainText);
    keys->setFont(systemFont(11));
    QPalette quiet = keys->palette();
    quiet.setColor(QPalette::WindowText, PanelTheme::secondaryLabel().resolved(quiet));
    keys->setPalette(quiet);
    sendAction = imageButton(QStringLiteral("arrow.up.circle.fill"), "Send", PanelTheme::accent());
    connect(sendAction, &QToolButton::clicked, this, [this] { send(); });
    footer->addArrangedView(modelChoice);
    footer->addArrangedView(keys);
    footer->stack().addStretch(1);
    footer->addArrangedView(sendAction);
    footer->setLeavesOut(keys);
    inside->addWidget(footer);

    grip = new ResizeGrip(this);
    grip->onMouseDown = [this] {
        if (onResize)
            onResize();
    };
    hint->setParent(this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);

    const QPointer<ChatPanelView> self(this);
    transcriptView->onRetry = [self] {
        if (self)
            self->conversation.retry(false);
    };
    conversation.onChange = [self] {
        if (self)
            self->render();
    };
    history->onNew = [self] {
        if (self)
            self->newChat();
    };
    history->onOpen = [self] {
        if (self)
            self->focusComposer();
    };
    connect(input, &QPlainTextEdit::textChanged, this, [this] {
        fitComposerHeight();
        refreshActions();
    });
    refresh();
}

ChatPanelView::~ChatPanelView() = default;

bool ChatPanelView::usable() const
{
    ChatModels* models = conversation.modelChoices();
    if (!models)
        return false;
    const LLMRefiner::Configuration configuration = models->current(refiner).configuration;
    return !configuration.validate(configuration.keyRequired());
}

void ChatPanelView::refresh()
{
    QString title;
    QString symbol;
    if (usable()) {
        title = conversation.modelChoices()->current(refiner).model;
        modelChoice->setToolTip(L10n::string(QStringLiteral("Switch model")));
        modelChoice->setLayoutDirection(Qt::RightToLeft);
        symbol = QStringLiteral("chevron.down");
    } else {
        const LLMRefiner::Configuration fallback = refiner.loadConfiguration();
        const bool valid = !fallback.validate(fallback.keyRequired()) && !fallback.model.isEmpty();
        title = valid ? fallback.model : L10n::string(QStringLiteral("Set Up a Model…"));
        modelChoice->setToolTip(L10n::string(QStringLiteral("Models and keys come from the Model Services page.")));
        modelChoice->setLayoutDirection(Qt::LeftToRight);
        symbol = QStringLiteral("sparkles");
    }
    modelTitle = title;
    const QColor accent = PanelTheme::accentText().resolved(modelChoice->palette());
    modelChoice->setIcon(SettingsUI::symbol(symbol, accent, 11));
    // A long model name gives way in its middle, where ids differ least.
    const int room = 220 - 11 - 24;
    modelChoice->setText(modelChoice->fontMetrics().elidedText(title, Qt::ElideMiddle, room).replace('&', "&&"));
    history->redate();
    render();
}

void ChatPanelView::render()
{
    transcriptView->render(conversation);
    hint->setVisible(conversation.messages().isEmpty());
    if (!conversation.isResponding()) {
        ChatModels* models = conversation.modelChoices();
        const LLMRefiner::Configuration configuration
            = models ? models->current(refiner).configuration : refiner.loadConfiguration();
        configured = !configuration.validate(configuration.keyRequired());
        bannerView->setVisible(!configured);
    }
    refreshActions();
    history->render();
    placeEmptyHint();
}

void ChatPanelView::refreshActions()
{
    const bool responding = conversation.isResponding();
    const QString title = L10n::string(responding ? QStringLiteral("Stop") : QStringLiteral("Send"));
    const QString symbol = responding ? QStringLiteral("stop.circle.fill") : QStringLiteral("arrow.up.circle.fill");
    if (sendAction->property("symbol").toString() != symbol) {
        sendAction->setProperty("symbol", symbol);
        CardControls::tint(*sendAction, PanelTheme::accent().resolved(sendAction->palette()));
        sendAction->setToolTip(title);
        sendAction->setAccessibleName(title);
    }
    sendAction->setEnabled(responding || (configured && !input->toPlainText().trimmed().isEmpty()));
}

void ChatPanelView::send()
{
    if (conversation.isResponding()) {
        conversation.stop();
        return;
    }
    const QString text = input->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // Setting the text anew also forgets the undo history.
    input->setPlainText(QString());
    fitComposerHeight();
    refreshActions();
    conversation.send(text);
}

void ChatPanelView::newChat()
{
    conversation.reset();
    focusComposer();
}

void ChatPanelView::focusComposer()
{
    input->setFocus(Qt::OtherFocusReason);
}

bool ChatPanelView::handleKey(const KeyEvent& key, const QString& text)
{
    const ModifierFlags held = key.flags & ModifierFlag::combination;
    const bool composing = PanelKeys::hasMarkedText(input);
    if (key.keyCode == returnKeyCode || key.keyCode == enterKeyCode) {
        if ((held & ModifierFlag::shift) || composing)
            return false;
        if (input->toPlainText().trimmed().isEmpty())
            focusComposer();
        else if (!conversation.isResponding())
            send();
        return true;
    }
    // Command-period; Control stands in for Command here.
    if (key.keyCode == periodKeyCode && (held == ModifierFlag::command || held == ModifierFlag::control)) {
        if (conversation.isResponding())
            conversation.stop();
        return true;
    }
    const bool chord = held & (ModifierFlag::control | ModifierFlag::option | ModifierFlag::command);
    if (!input->hasFocus() && !chord && producesOnlyText(text))
        focusComposer();
    return false;
}

bool ChatPanelView::insertVoiceText(const QString& text)
{
    if (text.trimmed().isEmpty())
        return false;
    focusComposer();
    input->insertPlainText(text);
    fitComposerHeight();
    refreshActions();
    return true;
}

std::unique_ptr<QMenu> ChatPanelView::modelMenu()
{
    ChatModels* models = conversation.modelChoices();
    if (!models)
        return std::make_unique<QMenu>();
    if (!modelPicker) {
        modelPicker = new ChatModelMenu(*models, refiner, this);
        const QPointer<ChatPanelView> self(this);
        modelPicker->onSelectionChanged = [self] {
            if (self)
                self->refresh();
        };
        modelPicker->onOpenSettings = [self] {
            if (self && self->onOpenSettings)
                self->onOpenSettings();
        };
    }
    return modelPicker->makeMenu();
}

void ChatPanelView::showModelMenu()
{
    if (!conversation.modelChoices())
        return;
    // The menu deletes itself once closed.
    QMenu* menu = modelMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    PanelControls::popUp(*menu, *modelChoice);
    if (!menu->isVisible())
        delete menu;
}

void ChatPanelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    history->setGeometry(1, 1, int(sidebarWidth), h - 2);
    const int left = 1 + int(sidebarWidth) + 14;
    contentArea->setGeometry(left, 18, std::max(w - left - 2, 1), std::max(h - 36, 1));
    updateComposerWidth();
    fitComposerHeight();
    contentArea->layout()->activate();
    const QRect cardFrame(card->mapTo(this, QPoint(0, 0)), card->size());
    grip->move(cardFrame.right() + 1 - grip->width(), cardFrame.bottom() + 1 - grip->height());
    grip->raise();
    placeEmptyHint();
}

void ChatPanelView::placeEmptyHint()
{
    const QRect frame(transcriptView->mapTo(this, QPoint(0, 0)), transcriptView->size());
    const int maximum = std::max(frame.width() - 48, 1);
    const int hintWidth = std::min(hint->fontMetrics().horizontalAdvance(hint->text()) + 2, maximum);
    const int hintHeight = hint->heightForWidth(hintWidth) > 0 ? hint->heightForWidth(hintWidth) : hint->sizeHint().height();
    hint->setGeometry(frame.center().x() + 1 - hintWidth / 2, frame.center().y() - 10 - hintHeight / 2, hintWidth, hintHeight);
    hint->raise();
}

void ChatPanelView::updateComposerWidth()
{
    const double available = std::max(width() - sidebarWidth - 17, 1.0);
    const double margin = std::max((available - 840) * 0.3, 0.0);
    const double widthNow = std::min(std::max(available - 2 * margin, 1.0), 1000.0);
    if (std::abs(widthNow - cardWidth) <= 0.5)
        return;
    cardWidth = widthNow;
    card->setFixedWidth(int(std::lround(cardWidth)));
}

void ChatPanelView::fitComposerHeight()
{
    const double text = std::max(16.0, std::ceil(input->usedTextHeight()));
    const double fitted = std::clamp(text + 2 * textInset, minimumComposerHeight, maximumComposerHeight);
    if (std::abs(fitted - inputHeight) <= 0.5)
        return;
    inputHeight = fitted;
    input->setFixedHeight(int(std::lround(inputHeight)));
}
