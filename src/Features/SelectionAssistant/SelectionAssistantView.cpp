#include "Features/SelectionAssistant/SelectionAssistantView.h"

#include "Features/Chat/ChatModelMenu.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Features/Chat/UserCharacters.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/CardControls.h"
#include "Features/Panel/PanelControls.h"
#include "Features/Panel/PanelKeys.h"
#include "Features/Panel/PanelScroller.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/TruncatingLabel.h"
#include "Features/SelectionAssistant/ContextBadgeButton.h"
#include "Features/SelectionAssistant/InstructionChip.h"
#include "Features/SelectionAssistant/InstructionTextView.h"
#include "Features/SelectionAssistant/SelectionInstructionButtons.h"
#include "Features/SelectionAssistant/SelectionInstructionEditor.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/Speech/OverlaySurfaceView.h"
#include "Platform/ModifierFlags.h"
#include "Platform/Pasteboard.h"
#include "Platform/QtKeyEvent.h"
#include "Platform/SymbolImage.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QCursor>
#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

constexpr std::uint16_t returnKeyCode = 36;
constexpr std::uint16_t keypadEnterKeyCode = 76;
constexpr int modelButtonMaximumWidth = 150;
constexpr int badgeMaximumWidth = 170;
// How long a replace waits for the other application to take the keyboard back: 20 x 0.05 s.
constexpr double focusReturnInterval = 0.05;
constexpr int focusReturnAttempts = 20;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

bool isUsable(const LLMRefiner::Configuration& configuration)
{
    return !configuration.validate(configuration.keyRequired()).has_value();
}

QFont sizedFont(QFont font, int pixelSize, QFont::Weight weight)
{
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void setTextColor(QWidget& widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette colours = widget.palette();
    colours.setColor(role, color);
    widget.setPalette(colours);
}

// The thin separator line, drawn in a colour the card sets.
class Rule final : public QFrame
{
public:
    using QFrame::QFrame;
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), colour);
    }
};

} // namespace

SelectionAssistantView::SelectionAssistantView(LLMRefiner& refiner, SelectionTransformer& transformer,
    TextInjecting& injector, ChatModels& models, SelectionAssistantHistoryStoring& history,
    SelectionInstructions& instructions, Scheduler& scheduler, QWidget* parent)
    : SurfaceView(parent)
    , refiner(refiner)
    , transformer(transformer)
    , injector(injector)
    , models(models)
    , historyStore(history)
    , instructions(instructions)
    , scheduler(scheduler)
    , modelMenu(std::make_unique<ChatModelMenu>(models, refiner))
    , overlayAppearance(OverlayAppearance::load(UserDefaults::standard()))
    , overlaySurface(new OverlaySurfaceView(this))
    , title(new QLabel(this))
    , badge(new ContextBadgeButton(this))
    , model(new QPushButton(this))
    , history(CardControls::iconButton(this, QStringLiteral("clock.arrow.circlepath"),
          "Selection history is stored on this computer. Clear it from this menu.", "Selection History"))
    , reset(CardControls::iconButton(this, QStringLiteral("square.and.pencil"), "Reset conversation", "New Chat"))
    , closer(CardControls::iconButton(this, QStringLiteral("xmark"), "Close", "Close"))
    , chips(new SelectionInstructionButtons(this))
    , rule(new Rule(this))
    , transcript(new ChatTranscriptView(scheduler, this))
    , feedback(new OverlayContentView(this))
    , inputContainer(new SurfaceView(this))
    , instructionView(new InstructionTextView(inputContainer))
    , send(CardControls::iconButton(inputContainer, QStringLiteral("arrow.up.circle.fill"), "Generate", "Generate"))
    , statusLine(new TruncatingLabel(this))
    , stop(CardControls::textButton(this, "Stop", QStringLiteral("stop.circle")))
    , copy(CardControls::textButton(this, "Copy Result", QStringLiteral("doc.on.doc")))
    , replace(CardControls::textButton(this, "Replace Selection", QStringLiteral("arrow.uturn.backward")))
{
    title->setTextFormat(Qt::PlainText);
    statusLine->setFont(sizedFont(statusLine->font(), 11, QFont::Normal));
    statusLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    setFill(PanelTheme::Color(QColor(Qt::transparent)));
    setBorder(std::nullopt);

    overlaySurface->setPresented(false);
    overlaySurface->apply(overlayAppearance.style);
    overlaySurface->setKeepsMotionActive(true);
    overlaySurface->lower();

    QPointer<SelectionAssistantView> card(this);
    modelMenu->onSelectionChanged = [card] {
        if (card)
            card->render();
    };
    modelMenu->onOpenSettings = [card] {
        if (card)
            card->openSettings();
    };
    connect(closer, &QToolButton::clicked, this, [this] { close(); });
    connect(reset, &QToolButton::clicked, this, [this] { resetConversation(); });
    connect(send, &QToolButton::clicked, this, [this] { sendTypedInstruction(); });
    connect(stop, &QToolButton::clicked, this, [this] { stopGeneration(); });
    connect(copy, &QToolButton::clicked, this, [this] { copyResult(); });
    connect(this->history, &QToolButton::clicked, this, [this] { showHistoryMenu(); });
    badge->onHoverChanged = [card](bool hovering) {
        if (card)
            card->handleContextBadgeHover(hovering);
    };
    connect(badge, &QAbstractButton::clicked, this, [this] { toggleContextPopover(); });
    badge->installEventFilter(this);
    connect(replace, &QToolButton::clicked, this, [this] { replaceSelection(); });
    transcript->onRetry = [card] {
        if (card)
            card->retryLastTurn();
    };
    chips->onChoose = [card](const QString& instruction) {
        if (card && !card->processing)
            card->submit(instruction);
    };
    chips->onOpenMore = [card](QWidget& button, const QList<SelectionInstructions::Item>& overflow) {
        if (card)
            card->showMoreInstructionsMenu(button, overflow);
    };
    chips->onEditItem = [card](const SelectionInstructions::Item& item) {
        if (card)
            card->presentInstructionEditor(item);
    };
    chips->onDeleteItem = [card](const SelectionInstructions::Item& item) {
        if (card && !card->processing)
            card->deleteInstruction(item);
    };
    connect(model, &QPushButton::clicked, this, [this] {
        if (isUsable(this->models.current(this->refiner).configuration))
            showModelMenu();
        else
            openSettings();
    });

    buildLayout();
    applyAppearance();
    render();
}

SelectionAssistantView::~SelectionAssistantView() = default;

// MARK: - Layout and look

void SelectionAssistantView::buildLayout()
{
    column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    title->setFont(PanelTheme::systemFont(13, QFont::DemiBold));
    title->setText(L10n::string("Selection Assistant"));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    badge->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    badge->setToolTip(QString());
    model->setFlat(true);
    model->setFont(sizedFont(model->font(), 11, QFont::Medium));
    model->setIconSize(QSize(11, 11));
    model->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    model->setFocusPolicy(Qt::TabFocus);
    model->setText(L10n::string("Set Up a Model…"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addWidget(badge, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(model, 0, Qt::AlignVCenter);
    header->addWidget(history, 0, Qt::AlignVCenter);
    header->addWidget(reset, 0, Qt::AlignVCenter);
    header->addWidget(closer, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addSpacing(8);

    chips->setFixedHeight(int(SelectionInstructionButtons::rowHeight));
    chips->reload(instructions);
    chips->apply(overlayAppearance);
    column->addWidget(chips);
    column->addSpacing(5);

    rule->setFixedHeight(1);
    column->addWidget(rule);
    afterRule = new QSpacerItem(0, 4, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(afterRule);

    transcript->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    transcript->transcriptDocument().compactTopInset = true;
    transcript->transcriptDocument().fillsAvailableWidth = true;
    column->addWidget(transcript, 1);
    // Takes the transcript's place while it is hidden in a card taller than its rows, so that the
    // header stays at the top and the input at the bottom.
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    afterTranscript = new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(afterTranscript);

    feedback->setFixedHeight(38);
    feedback->hide();
    column->addWidget(feedback);
    afterFeedback = new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(afterFeedback);

    inputContainer->setRadius(10);
    inputContainer->setFixedHeight(36);
    auto* input = new QHBoxLayout(inputContainer);
    input->setContentsMargins(6, 4, 6, 4);
    input->setSpacing(4);
    configureInputView();
    input->addWidget(instructionView, 1);
    input->addWidget(send, 0, Qt::AlignVCenter);
    column->addWidget(inputContainer);
    column->addSpacing(6);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    footer->addWidget(statusLine, 1);
    footer->addWidget(stop);
    footer->addWidget(copy);
    footer->addWidget(replace);
    auto* footerRow = new QWidget(this);
    footerRow->setFixedHeight(18);
    footerRow->setLayout(footer);
    footer->setContentsMargins(0, 0, 0, 0);
    column->addWidget(footerRow);
}

void SelectionAssistantView::configureInputView()
{
    instructionView->setFrameShape(QFrame::NoFrame);
    instructionView->setFont(sizedFont(instructionView->font(), 13, QFont::Normal));
    instructionView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    instructionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    instructionView->setUndoRedoEnabled(true);
    instructionView->setTabChangesFocus(true);
    instructionView->viewport()->setAutoFillBackground(false);
    instructionView->setStyleSheet(QString());
    QPalette colours = instructionView->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    instructionView->setPalette(colours);
    instructionView->placeholder = L10n::string("Type an instruction or follow-up…");
    // The placeholder is drawn by the input itself; screen readers are told it as the input's name.
    instructionView->setAccessibleName(instructionView->placeholder);
    PanelScroller::install(*instructionView, 1);
    connect(instructionView, &QPlainTextEdit::textChanged, this, [this] { refreshActions(); });
    instructionView->installEventFilter(this);
}

void SelectionAssistantView::applyAppearance()
{
    const QColor text = overlayAppearance.style.textColor();
    const QColor accent = overlayAppearance.accent.color(overlayAppearance.style);
    overlaySurface->apply(overlayAppearance.style);
    chips->apply(overlayAppearance);
    transcript->apply(overlayAppearance);
    feedback->apply(overlayAppearance);

    badge->textColor = text;
    badge->accentColor = accent;
    badge->updateTint();
    badge->update();

    setTextColor(*title, QPalette::WindowText, text);
    static_cast<Rule*>(rule)->colour = withAlpha(text, 0.16);
    rule->update();
    inputContainer->setFill(PanelTheme::Color(withAlpha(text, 0.08)));
    inputContainer->setBorder(PanelTheme::Color(withAlpha(text, 0.16)));

    setTextColor(*instructionView, QPalette::Text, text);
    // Text at 0.48 on the input's own tint over the card's surface, deepened or paled where that
    // falls short of readable on the style's surface.
    QList<QColor> surfaces = overlayAppearance.style.surfaceColors();
    surfaces.append(overlayAppearance.style.background());
    QList<QColor> grounds;
    for (const QColor& surface : surfaces)
        grounds.append(PanelTheme::over(withAlpha(text, 0.08), withAlpha(surface, 1)));
    instructionView->placeholderColor
        = PanelTheme::readableOn(PanelTheme::over(withAlpha(text, 0.48), grounds.first()), grounds);
    instructionView->setCursorWidth(1);
    instructionView->viewport()->update();
    setTextColor(*statusLine, QPalette::WindowText, withAlpha(text, 0.72));

    for (QAbstractButton* button :
        std::initializer_list<QAbstractButton*> { history, reset, closer, send, stop, copy, replace })
        CardControls::tint(*button, accent);
    renderModelButton();
}

void SelectionAssistantView::resizeEvent(QResizeEvent* event)
{
    SurfaceView::resizeEvent(event);
    overlaySurface->setGeometry(rect());
    fitHeader();
}

void SelectionAssistantView::showEvent(QShowEvent* event)
{
    SurfaceView::showEvent(event);
    pointerAtShow = QCursor::pos();
    setPresented(true);
}

void SelectionAssistantView::hideEvent(QHideEvent* event)
{
    SurfaceView::hideEvent(event);
    closeContextPopover();
    setPresented(false);
}

bool SelectionAssistantView::eventFilter(QObject* watched, QEvent* event)
{
    // The badge's tooltip tells what the preview does; with the preview open it would only be covered.
    if (watched == badge && event->type() == QEvent::ToolTip && popover && popover->isVisible())
        return true;
    if (popover && watched == popover.data() && event->type() == QEvent::Hide && !changingPopover) {
        // Closed by the platform (a pinned preview after a press elsewhere): nothing is pinned any more.
        popoverPinned = false;
        setBadgePinned(false);
    }
    if (watched == instructionView && event->type() == QEvent::KeyPress
        && handleKey(QtKeyEvent::translate(*static_cast<QKeyEvent*>(event))))
        return true;
    return SurfaceView::eventFilter(watched, event);
}

// MARK: - Showing a capture

void SelectionAssistantView::show(const std::optional<SelectedTextContext>& context,
    const std::optional<QString>& loadingFor, bool screenshotMode, const std::optional<QString>& message)
{
    requestID = QUuid::createUuid();
    transformer.cancel();
    clearPendingStreamUpdate();
    processing = false;

    selectionContext = context;
    windowScreenshot.reset();
    screenshotLoadingFor = loadingFor;
    isScreenshotMode = screenshotMode || loadingFor.has_value();
    isCapturePending = screenshotMode;
    previewMessage.reset();
    historyRecord.reset();
    closeContextPopover();

    turns.clear();
    ++transcriptGeneration;
    resultComplete = false;
    isListening = false;
    isRecognizing = false;
    stopped = false;
    errorMessage.clear();
    responseModel.reset();
    pendingVoice.reset();

    feedback->hide();
    instructionView->clear();
    instructionView->document()->clearUndoRedoStacks();

    refreshActions();
    chips->reload(instructions);
    chips->apply(overlayAppearance);

    setStatus(message ? L10n::string(*message) : QString());
    render();
}

void SelectionAssistantView::setPresented(bool presented)
{
    overlaySurface->setPresented(presented);
}

void SelectionAssistantView::finishScreenshotCapture(const ScreenshotResult& result)
{
    isCapturePending = false;
    isScreenshotMode = true;
    if (!result.ok()) {
        previewMessage = ActiveWindowScreenshot::errorDescription(result.error());
        setStatus(*previewMessage);
        pendingVoice.reset();
        render();
        return;
    }
    windowScreenshot = result.value();
    previewMessage.reset();
    setStatus(QString());
    render();
    if (const std::optional<QString> spoken = std::exchange(pendingVoice, std::nullopt))
        submit(*spoken);
}

// MARK: - Render

void SelectionAssistantView::render()
{
    const OverlayAppearance stored = OverlayAppearance::load(UserDefaults::standard());
    if (stored.style != overlayAppearance.style || stored.accent != overlayAppearance.accent) {
        overlayAppearance = stored;
        applyAppearance();
    }
    title->setText(L10n::string("Selection Assistant"));
    renderContextBadge();
    renderModelButton();

    const bool showsTranscript = !turns.isEmpty() || !errorMessage.isEmpty() || isRecognizing;
    transcript->setVisible(showsTranscript);
    if (showsTranscript)
        transcript->render(transcriptState());
    rule->setVisible(showsTranscript || isListening);
    afterRule->changeSize(0, rule->isVisibleTo(this) ? 4 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    afterTranscript->changeSize(0, showsTranscript ? 8 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    afterFeedback->changeSize(0, feedback->isVisibleTo(this) ? 8 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->invalidate();

    reset->setVisible(!turns.isEmpty() || historyRecord.has_value());
    stop->setVisible(processing);
    const bool canCopy = resultComplete && !processing && !latestAssistantText().isEmpty();
    copy->setVisible(canCopy);
    copy->setEnabled(canCopy);
    const bool canReplace = canCopy && selectionContext && !historyRecord && !isScreenshotMode;
    replace->setVisible(canReplace);
    replace->setEnabled(canReplace);

    const QString shown = status.isEmpty() ? defaultStatusText() : status;
    statusLine->setText(shown);
    statusLine->setToolTip(shown.toHtmlEscaped());
    statusLine->setVisible(!isListening);

    overlaySurface->setState(surfaceState());
    refreshActions();
}

OverlayContentView::State SelectionAssistantView::surfaceState() const
{
    if (!errorMessage.isEmpty())
        return OverlayContentView::State::error;
    if (!selectionContext && !windowScreenshot && !historyRecord && !isCapturePending)
        return OverlayContentView::State::error;
    if (isCapturePending || isRecognizing || processing)
        return OverlayContentView::State::processing;
    if (isListening)
        return OverlayContentView::State::listening;
    return OverlayContentView::State::sent;
}

QString SelectionAssistantView::statusText() const
{
    return statusLine->text();
}

void SelectionAssistantView::setStatus(const QString& text)
{
    status = text;
}

QString SelectionAssistantView::defaultStatusText() const
{
    if (!selectionContext && !historyRecord && !windowScreenshot && !isCapturePending)
        return L10n::string("Select text in another app first.");
    if (!selectedConfiguration())
        return L10n::string("Set up a text service in Settings to generate a result.");
    if (!voiceHotkey.isEmpty() && !turns.isEmpty())
        return L10n::format("Hold %@ to ask a follow-up", voiceHotkey);
    if (!voiceHotkey.isEmpty())
        return L10n::format("Hold %@ to speak, or pick a quick instruction", voiceHotkey);
    if (!turns.isEmpty())
        return L10n::string("Type a follow-up or replace the selection");
    return L10n::string("Pick a quick instruction or press Return to generate");
}

void SelectionAssistantView::renderModelButton()
{
    const ChatModels::Service current = models.current(refiner);
    const bool usable = isUsable(current.configuration);
    QString text;
    QString symbol;
    if (!usable) {
        text = L10n::string("Set Up a Model…");
        symbol = QStringLiteral("sparkles");
        model->setToolTip(L10n::string("Models and keys come from the Model Services page."));
        model->setLayoutDirection(Qt::LeftToRight);
    } else {
        text = current.model;
        symbol = QStringLiteral("chevron.down");
        const bool screenshotRequest = windowScreenshot || screenshotLoadingFor;
        model->setToolTip(screenshotRequest
                ? L10n::string("Switch model. Screenshot requests require a vision-capable model.")
                : L10n::string("Switch model"));
        // Right to left puts the chevron after the title.
        model->setLayoutDirection(Qt::RightToLeft);
    }
    const QColor accent = overlayAppearance.accent.color(overlayAppearance.style);
    model->setIcon(SymbolImage::tinted(symbol, accent, 11, model->devicePixelRatioF()));
    setTextColor(*model, QPalette::ButtonText, accent);
    model->setAccessibleName(text);
    modelTitle = text;
    model->setEnabled(!processing);
    fitHeader();
}

void SelectionAssistantView::fitHeader()
{
    // Of the header's flexible members, the model button gives way first, then the badge.
    const int iconButtons = 3 * 26;
    const int spacings = 6 * 6;
    const int room = std::max(0, contentsRect().width() - 28 - title->sizeHint().width() - iconButtons - spacings);
    const int modelChrome = 11 + 4 + 16;
    const int modelWanted = std::min(modelButtonMaximumWidth,
        int(std::ceil(QFontMetricsF(model->font()).horizontalAdvance(modelTitle))) + 1 + modelChrome);
    const int badgeWanted = badge->isHidden() ? 0 : std::min(badgeMaximumWidth, badge->sizeHint().width());
    const int modelWidth = std::clamp(room - badgeWanted, std::min(modelChrome, modelWanted), modelWanted);
    badge->setMaximumWidth(std::clamp(room - modelWidth, 0, badgeMaximumWidth));
    model->setFixedWidth(modelWidth);
    // Cut in the middle to fit; a "&" stays a character, never a mnemonic.
    QString shown
        = QFontMetricsF(model->font()).elidedText(modelTitle, Qt::ElideMiddle, std::max(0, modelWidth - modelChrome));
    model->setText(shown.replace('&', QStringLiteral("&&")));
}

void SelectionAssistantView::renderContextBadge()
{
    const bool textContext = !isScreenshotMode && !windowScreenshot && !isCapturePending && !screenshotLoadingFor;
    if (textContext) {
        const QString text = selectionContext ? selectionContext->text
            : historyRecord                   ? historyRecord->selection
                                              : QString();
        if (text.isEmpty()) {
            badge->hide();
            closeContextPopover();
            fitHeader();
            return;
        }
        badge->configure(L10n::format("%ld chars", qint64(UserCharacters::count(text))), QStringLiteral("text.quote"));
        badge->setToolTip(L10n::string("Hover to preview or click to pin the selected text.").toHtmlEscaped());
    } else if (windowScreenshot) {
        badge->configure(L10n::format("%@ Screenshot", windowScreenshot->applicationName), QStringLiteral("photo"));
        badge->setToolTip(
            L10n::string("Hover to preview or click to pin the captured window screenshot. Never saved to history.")
                .toHtmlEscaped());
    } else {
        badge->configure(screenshotLoadingFor.value_or(L10n::string("Window")), QStringLiteral("photo"));
        badge->setToolTip(previewMessage.value_or(L10n::string("Capturing the active app window…")).toHtmlEscaped());
    }
    badge->show();
    fitHeader();
}

VoiceQuestionState SelectionAssistantView::transcriptState() const
{
    const ChatModels::Service current = models.current(refiner);
    const bool valid = isUsable(current.configuration);
    return VoiceQuestionState { turns, transcriptGeneration, processing, errorMessage, QString(), responseModel,
        stopped, valid ? responseModel.value_or(current.model) : QString(), valid, !valid,
        L10n::string("Open in Chat") };
}

QString SelectionAssistantView::latestAssistantText() const
{
    for (auto it = turns.crbegin(); it != turns.crend(); ++it) {
        if (it->role == VoiceQuestionMessage::Role::assistant)
            return trimmed(it->text);
    }
    return {};
}

std::optional<LLMRefiner::Configuration> SelectionAssistantView::selectedConfiguration() const
{
    const ChatModels::Service current = models.current(refiner);
    if (isUsable(current.configuration))
        return current.configuration;
    const LLMRefiner::Configuration refinement = refiner.loadConfiguration();
    if (isUsable(refinement))
        return refinement;
    return std::nullopt;
}

bool SelectionAssistantView::hasMaterial() const
{
    return (selectionContext || windowScreenshot) && !isCapturePending && !processing && !isListening;
}

void SelectionAssistantView::refreshActions()
{
    const bool material = hasMaterial();
    const bool configured = material && selectedConfiguration().has_value();
    chips->setEnabled(configured, !processing);
    send->setEnabled(configured && !trimmed(instructionView->toPlainText()).isEmpty());
}

// MARK: - Keys and actions

bool SelectionAssistantView::handleKey(const KeyEvent& event)
{
    if (event.type != KeyEvent::Type::keyDown)
        return false;
    if (event.keyCode != returnKeyCode && event.keyCode != keypadEnterKeyCode)
        return false;
    if ((event.flags & ModifierFlag::shift) || PanelKeys::hasMarkedText(instructionView))
        return false;
    sendTypedInstruction();
    return true;
}

void SelectionAssistantView::openSettings()
{
    if (onOpenSettings)
        onOpenSettings();
}

void SelectionAssistantView::close()
{
    if (onClose)
        onClose();
}

void SelectionAssistantView::showModelMenu()
{
    models.refresh(refiner);
    shownModelMenu = modelMenu->makeMenu();
    watchMenu(*shownModelMenu);
    PanelControls::popUp(*shownModelMenu, *model);
}

// MARK: - Turns

bool SelectionAssistantView::selectionUnchanged() const
{
    if (!selectionContext)
        return false;
    // While the user works in the card, the card has the keyboard and the other application's
    // control cannot have it: then only what that control selects is compared.
    if (!cardHasTheKeyboard() && !selectionContext->target.matchesCurrentFocus())
        return false;
    const std::optional<QString> selected = selectionContext->target.selectedText();
    return selected && *selected == selectionContext->text;
}

void SelectionAssistantView::submit(const QString& instruction)
{
    if (processing || (!selectionContext && !windowScreenshot))
        return;
    if (selectionContext && turns.isEmpty() && !selectionUnchanged()) {
        setStatus(L10n::string("The selection changed. Close and select the text again."));
        render();
        return;
    }
    const QString text = trimmed(instruction);
    if (text.isEmpty())
        return;
    const std::optional<LLMRefiner::Configuration> configuration = selectedConfiguration();
    if (!configuration) {
        setStatus(L10n::string("Set up a text service in Settings to generate a result."));
        render();
        return;
    }
    if (turns.isEmpty() && errorMessage.isEmpty() && !isRecognizing && onExpansionNeeded)
        onExpansionNeeded();
    if (!turns.isEmpty() && turns.last().role == VoiceQuestionMessage::Role::assistant
        && trimmed(turns.last().text).isEmpty())
        turns.removeLast();
    turns.append({ VoiceQuestionMessage::Role::user, text });
    startTurnRequest(*configuration);
}

void SelectionAssistantView::sendTypedInstruction()
{
    const QString text = trimmed(instructionView->toPlainText());
    if (text.isEmpty())
        return;
    instructionView->clear();
    instructionView->document()->clearUndoRedoStacks();
    refreshActions();
    submit(text);
}

void SelectionAssistantView::setRecognizing(bool automatic)
{
    isListening = false;
    isRecognizing = true;
    feedback->hide();
    setStatus(automatic ? L10n::string("Recording limit reached · Recognizing…") : L10n::string("Recognizing…"));
    render();
}

void SelectionAssistantView::submitVoiceInstruction(const QString& spoken)
{
    isListening = false;
    isRecognizing = false;
    feedback->hide();
    const QString text = trimmed(spoken);
    if (text.isEmpty()) {
        setStatus(L10n::string("No speech recognized. Hold the shortcut to try again."));
        render();
        return;
    }
    if (isCapturePending) {
        pendingVoice = text;
        setStatus(L10n::string("Capturing the active app window…"));
        render();
        return;
    }
    submit(text);
}

void SelectionAssistantView::showVoiceFailure(const QString& message)
{
    isListening = false;
    isRecognizing = false;
    feedback->hide();
    setStatus(L10n::string(message));
    render();
}

void SelectionAssistantView::startTurnRequest(const LLMRefiner::Configuration& configuration)
{
    QList<SelectionTransformer::Turn> requestTurns;
    QString lastInstruction;
    for (const VoiceQuestionMessage& turn : turns) {
        const bool user = turn.role == VoiceQuestionMessage::Role::user;
        requestTurns.append({ user ? SelectionTransformer::Turn::Role::user : SelectionTransformer::Turn::Role::assistant,
            turn.text });
        if (user)
            lastInstruction = turn.text;
    }
    const QUuid id = QUuid::createUuid();
    requestID = id;
    processing = true;
    resultComplete = false;
    stopped = false;
    errorMessage.clear();
    responseModel = configuration.model;
    turns.append({ VoiceQuestionMessage::Role::assistant, QString() });
    setStatus(L10n::string("Generating…"));
    render();

    QPointer<SelectionAssistantView> card(this);
    auto onUpdate = [card, id](const QString& piece) {
        if (card)
            card->queueStreamUpdate(piece, id);
    };
    auto completion = [card, id, lastInstruction, model = configuration.model](
                          const Result<QString, SelectionTransformer::Error>& result) {
        if (card)
            card->finishRequest(result, id, lastInstruction, model);
    };
    if (windowScreenshot)
        transformer.transform(windowScreenshot->imageData, windowScreenshot->applicationName, requestTurns,
            configuration, onUpdate, completion);
    else
        transformer.transform(selectionContext->text, requestTurns, configuration, onUpdate, completion);
}

void SelectionAssistantView::queueStreamUpdate(const QString& text, const QUuid& id)
{
    if (id != requestID)
        return;
    pendingStreamText += text;
    if (pendingStreamUpdate)
        return;
    QPointer<SelectionAssistantView> card(this);
    pendingStreamUpdate = scheduler.after(1.0 / 30, [card, id] {
        if (!card || id != card->requestID)
            return;
        card->flushPendingStream();
        card->transcript->render(card->transcriptState());
    });
}

void SelectionAssistantView::flushPendingStream()
{
    if (pendingStreamUpdate)
        pendingStreamUpdate->cancel();
    pendingStreamUpdate.reset();
    if (pendingStreamText.isEmpty())
        return;
    if (!turns.isEmpty() && turns.last().role == VoiceQuestionMessage::Role::assistant)
        turns.last().text += pendingStreamText;
    pendingStreamText.clear();
}

void SelectionAssistantView::clearPendingStreamUpdate()
{
    if (pendingStreamUpdate)
        pendingStreamUpdate->cancel();
    pendingStreamUpdate.reset();
    pendingStreamText.clear();
}

void SelectionAssistantView::finishRequest(const Result<QString, SelectionTransformer::Error>& result,
    const QUuid& id, const QString& instruction, const QString& model)
{
    if (id != requestID)
        return;
    processing = false;
    if (!result.ok()) {
        flushPendingStream();
        if (!turns.isEmpty() && turns.last().role == VoiceQuestionMessage::Role::assistant && turns.last().text.isEmpty())
            turns.removeLast();
        resultComplete = false;
        errorMessage = SelectionTransformer::errorDescription(result.error());
    } else {
        clearPendingStreamUpdate();
        if (!turns.isEmpty() && turns.last().role == VoiceQuestionMessage::Role::assistant)
            turns.last().text = result.value();
        resultComplete = true;
        const QString selection = windowScreenshot
            ? L10n::format("Screenshot from %@", windowScreenshot->applicationName)
            : (selectionContext ? selectionContext->text : QString());
        historyStore.add({ QUuid::createUuid(), QDateTime::currentDateTime(), selection, instruction, result.value(),
            model });
    }
    setStatus(QString());
    render();
}

void SelectionAssistantView::stopGeneration()
{
    if (!processing)
        return;
    flushPendingStream();
    requestID = QUuid::createUuid();
    transformer.cancel();
    clearPendingStreamUpdate();
    processing = false;
    stopped = true;
    resultComplete = !latestAssistantText().isEmpty();
    setStatus(L10n::string("Stopped"));
    render();
}

void SelectionAssistantView::resetConversation()
{
    requestID = QUuid::createUuid();
    transformer.cancel();
    clearPendingStreamUpdate();
    processing = false;
    turns.clear();
    ++transcriptGeneration;
    resultComplete = false;
    stopped = false;
    errorMessage.clear();
    historyRecord.reset();
    setStatus(QString());
    render();
    if (window())
        instructionView->setFocus(Qt::OtherFocusReason);
}

void SelectionAssistantView::retryLastTurn()
{
    if (processing || turns.isEmpty())
        return;
    const std::optional<LLMRefiner::Configuration> configuration = selectedConfiguration();
    if (!configuration)
        return;
    if (turns.last().role == VoiceQuestionMessage::Role::assistant)
        turns.removeLast();
    if (turns.isEmpty() || turns.last().role != VoiceQuestionMessage::Role::user)
        return;
    startTurnRequest(*configuration);
}

void SelectionAssistantView::copyResult()
{
    const QString result = latestAssistantText();
    if (!resultComplete || result.isEmpty())
        return;
    Pasteboard& pasteboard = Pasteboard::shared();
    if (!pasteboard.setItems({}) || !pasteboard.setString(result))
        return;
    setStatus(L10n::string("Copied"));
    render();
}

void SelectionAssistantView::replaceSelection()
{
    const QString result = latestAssistantText();
    if (!selectionContext || !resultComplete || result.isEmpty())
        return;
    if (!selectionUnchanged()) {
        setStatus(L10n::string("The selection changed. Copy the result or close and start again."));
        render();
        return;
    }
    if (cardHasTheKeyboard()) {
        // The paste keystroke goes to the window with the keyboard: it goes back to the other
        // application first.
        const TextInjector::Target& target = selectionContext->target;
        const std::optional<quint32> window = ActiveWindowScreenshot::frontmostWindowID(
            Workspace::RunningApplication { target.pid, target.applicationBundleID, target.applicationName });
        if (!window || !Workspace::shared().activateWindow(*window)) {
            setStatus(L10n::string("The selection changed. Copy the result or close and start again."));
            render();
            return;
        }
        awaitTargetFocus(result, focusReturnAttempts);
        return;
    }
    injectResult(result);
}

bool SelectionAssistantView::cardHasTheKeyboard()
{
    const std::optional<Workspace::RunningApplication> frontmost = Workspace::shared().frontmostApplication();
    return frontmost && frontmost->pid == QCoreApplication::applicationPid();
}

void SelectionAssistantView::awaitTargetFocus(const QString& result, int attempts)
{
    QPointer<SelectionAssistantView> card(this);
    scheduler.after(focusReturnInterval, [card, result, attempts] {
        if (!card || !card->selectionContext || card->latestAssistantText() != result)
            return;
        if (card->selectionContext->target.matchesCurrentFocus()) {
            card->injectResult(result);
        } else if (attempts > 1) {
            card->awaitTargetFocus(result, attempts - 1);
        } else {
            card->setStatus(L10n::string("The selection changed. Copy the result or close and start again."));
            card->render();
        }
    });
}

void SelectionAssistantView::injectResult(const QString& result)
{
    QPointer<SelectionAssistantView> card(this);
    const QString captured = selectionContext->text;
    injector.inject(result, selectionContext->target, captured,
        [card, captured, result] {
            return card && card->selectionContext && card->selectionContext->text == captured
                && card->latestAssistantText() == result;
        },
        [card](TextInjecting::Outcome outcome) {
            if (!card)
                return;
            if (outcome == TextInjecting::Outcome::pasted) {
                card->close();
                return;
            }
            card->setStatus(outcome == TextInjecting::Outcome::notTaken
                    ? L10n::string("The application did not take the text. Copy the result or close and start again.")
                    : L10n::string("The selection changed. Copy the result or close and start again."));
            card->render();
        });
}

// MARK: - Quick instructions

void SelectionAssistantView::refreshInstructionButtons()
{
    chips->reload(instructions);
    chips->apply(overlayAppearance);
    refreshActions();
}

QAction* SelectionAssistantView::menuItem(QMenu& menu, const QString& title,
    std::function<void(SelectionAssistantView&, const QAction&)> action, const QVariant& object)
{
    // Names and history are the user's: a "&" is a character, never a mnemonic.
    QAction* item = menu.addAction(QString(title).replace('&', QStringLiteral("&&")));
    item->setData(object);
    QPointer<SelectionAssistantView> card(this);
    connect(item, &QAction::triggered, this, [card, item, action = std::move(action)] {
        if (card)
            action(*card, *item);
    });
    return item;
}

void SelectionAssistantView::showMoreInstructionsMenu(
    QWidget& button, const QList<SelectionInstructions::Item>& overflow)
{
    if (processing) {
        shownMenu.reset();
        return;
    }
    auto menu = std::make_unique<QMenu>();
    menu->setToolTipsVisible(true);
    const QColor ink = menu->palette().color(QPalette::Text);
    const double ratio = devicePixelRatioF();
    for (const SelectionInstructions::Item& item : overflow) {
        QAction* entry = menuItem(*menu, item.name, &SelectionAssistantView::runOverflowInstruction, item.instruction);
        entry->setIcon(QIcon(SymbolImage::tinted(item.symbol, ink, 16, ratio)));
        entry->setToolTip(Qt::convertFromPlainText(item.instruction));
    }
    if (!overflow.isEmpty())
        menu->addSeparator();
    menuItem(*menu, L10n::string("New Instruction…"), &SelectionAssistantView::newInstruction);
    const QList<SelectionInstructions::Item> all = instructions.all();
    if (!all.isEmpty()) {
        QMenu* edit = menu->addMenu(L10n::string("Edit or Delete Instruction"));
        for (const SelectionInstructions::Item& item : all) {
            QAction* entry = menuItem(
                *edit, item.name, &SelectionAssistantView::editInstructionMenuItem, QVariant::fromValue(item));
            entry->setIcon(QIcon(SymbolImage::tinted(item.symbol, ink, 16, ratio)));
        }
    }
    if (!instructions.hiddenBuiltIns().isEmpty() || !instructions.builtInOverrides().isEmpty()) {
        menu->addSeparator();
        menuItem(*menu, L10n::string("Restore Default Instructions"),
            &SelectionAssistantView::restoreDefaultInstructions);
    }
    shownMenu = std::move(menu);
    watchMenu(*shownMenu);
    popUpBelow(*shownMenu, button);
}

void SelectionAssistantView::watchMenu(QMenu& menu)
{
    connect(&menu, &QMenu::aboutToHide, this, [this] { menuClosedAt = scheduler.uptime(); });
}

bool SelectionAssistantView::closeMenu()
{
    // The menu and the global key watch both see the Escape, in either order: a menu that closed on
    // it a moment ago still takes it.
    constexpr double sameKeyPress = 0.5;
    QWidget* popup = QApplication::activePopupWidget();
    for (QWidget* menu = popup; menu; menu = menu->parentWidget()) {
        if (menu == shownMenu.get() || menu == shownModelMenu.get()) {
            popup->close();
            return true;
        }
    }
    return menuClosedAt >= 0 && scheduler.uptime() - menuClosedAt < sameKeyPress;
}

void SelectionAssistantView::popUpBelow(QMenu& menu, QWidget& button)
{
    if (!button.isVisible())
        return;
    menu.popup(button.mapToGlobal(QPoint(0, button.height() + 4)));
}

void SelectionAssistantView::runOverflowInstruction(const QAction& item)
{
    if (item.data().metaType() != QMetaType::fromType<QString>() || processing)
        return;
    submit(item.data().toString());
}

void SelectionAssistantView::newInstruction(const QAction&)
{
    presentInstructionEditor(std::nullopt);
}

void SelectionAssistantView::editInstructionMenuItem(const QAction& item)
{
    if (item.data().metaType() != QMetaType::fromType<SelectionInstructions::Item>())
        return;
    presentInstructionEditor(item.data().value<SelectionInstructions::Item>());
}

void SelectionAssistantView::restoreDefaultInstructions(const QAction&)
{
    if (processing)
        return;
    instructions.restoreBuiltIns();
    refreshInstructionButtons();
}

void SelectionAssistantView::deleteInstruction(const SelectionInstructions::Item& item)
{
    if (const auto* builtIn = std::get_if<SelectionInstructions::BuiltIn>(&item.source.value))
        instructions.deleteBuiltIn(*builtIn);
    else
        instructions.remove(std::get<QUuid>(item.source.value));
    refreshInstructionButtons();
}

void SelectionAssistantView::presentInstructionEditor(const std::optional<SelectionInstructions::Item>& editing)
{
    QWidget* host = window();
    if (processing || editor || !host || !host->isVisible())
        return;
    // A window-modal dialog already on the window is a sheet in the way.
    const QList<QDialog*> dialogs = host->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    for (const QDialog* dialog : dialogs) {
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return;
    }
    editor = new SelectionInstructionEditor(instructions, editing, instructionView->toPlainText(), this);
    QPointer<SelectionAssistantView> card(this);
    editor->onFocusChanged = [card](bool focused) {
        if (card && card->onInstructionEditorFocusChanged)
            card->onInstructionEditorFocusChanged(focused);
    };
    QPointer<QWidget> shown(host);
    editor->present(*host, [card, shown] {
        if (!card)
            return;
        if (card->editor)
            card->editor->deleteLater();
        card->editor = nullptr;
        card->refreshInstructionButtons();
        if (shown && shown->isVisible()) {
            shown->activateWindow();
            card->instructionView->setFocus(Qt::OtherFocusReason);
        }
    });
}

// MARK: - History

namespace
{

// The first line with any text; lines end at every kind of line or paragraph break.
QString firstNonEmptyLine(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
    const QStringList lines = text.split(breaks);
    for (const QString& line : lines) {
        if (!line.isEmpty())
            return line;
    }
    return {};
}

} // namespace

QString SelectionAssistantView::historyTitle(const QString& text, const QDateTime& date)
{
    const bool chinese = AppLanguage::load(UserDefaults::standard()).resolved(AppLanguage::systemPreferredLanguages())
        == AppLanguage::simplifiedChinese;
    const QLocale locale(chinese ? QStringLiteral("zh_CN") : QStringLiteral("en_US"));
    return UserCharacters::prefix(text, 48) + QStringLiteral("  \u00B7  ")
        + locale.toString(date.toLocalTime(), QLocale::ShortFormat);
}

void SelectionAssistantView::showHistoryMenu()
{
    auto menu = std::make_unique<QMenu>();
    const QList<SelectionAssistantHistoryStoring::Record>& records = historyStore.records();
    if (records.isEmpty()) {
        menu->addAction(L10n::string("No saved transformations."))->setEnabled(false);
    } else {
        for (const SelectionAssistantHistoryStoring::Record& record : records.mid(0, 20)) {
            const QString instructionLine = firstNonEmptyLine(record.instruction);
            const QString label = record.instruction.isEmpty() ? firstNonEmptyLine(record.selection) : instructionLine;
            menuItem(*menu, historyTitle(label, record.createdAt), &SelectionAssistantView::loadHistory,
                QVariant::fromValue(record.id));
        }
        menu->addSeparator();
        menuItem(*menu, L10n::string("Clear Selection History"),
            [](SelectionAssistantView& card, const QAction&) { card.clearHistory(); });
    }
    shownMenu = std::move(menu);
    watchMenu(*shownMenu);
    PanelControls::popUp(*shownMenu, *history);
}

void SelectionAssistantView::loadHistory(const QAction& item)
{
    if (item.data().metaType() != QMetaType::fromType<QUuid>())
        return;
    const QUuid id = item.data().toUuid();
    const QList<SelectionAssistantHistoryStoring::Record>& records = historyStore.records();
    const auto found = std::find_if(records.cbegin(), records.cend(), [&](const auto& record) { return record.id == id; });
    if (found == records.cend())
        return;
    const SelectionAssistantHistoryStoring::Record record = *found;

    requestID = QUuid::createUuid();
    transformer.cancel();
    clearPendingStreamUpdate();
    processing = false;
    stopped = false;

    selectionContext.reset();
    windowScreenshot.reset();
    screenshotLoadingFor.reset();
    previewMessage.reset();
    isScreenshotMode = false;
    isCapturePending = false;
    closeContextPopover();

    historyRecord = record;
    turns = { { VoiceQuestionMessage::Role::user, record.instruction },
        { VoiceQuestionMessage::Role::assistant, record.result } };
    ++transcriptGeneration;
    resultComplete = true;
    responseModel = record.model;
    errorMessage.clear();

    instructionView->clear();
    instructionView->document()->clearUndoRedoStacks();
    refreshActions();
    setStatus(L10n::format("History item loaded. Model: %@", record.model));
    if (onExpansionNeeded)
        onExpansionNeeded();
    render();
}

void SelectionAssistantView::clearHistory()
{
    historyStore.clear();
    if (!historyRecord)
        return;
    historyRecord.reset();
    turns.clear();
    ++transcriptGeneration;
    resultComplete = false;
    setStatus(L10n::string("Selection history cleared."));
    render();
}

// MARK: - Context preview

namespace
{

constexpr double hoverPreviewDelay = 0.3;
constexpr double hoverDismissDelay = 0.22;
constexpr QSize popoverSize(380, 240);
constexpr int popoverInset = 10;

constexpr Qt::WindowFlags previewFlags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
constexpr Qt::WindowFlags pinnedFlags = Qt::Popup | Qt::FramelessWindowHint;

void cancel(std::optional<WorkItem>& work)
{
    if (work)
        work->cancel();
    work.reset();
}

} // namespace

QWidget* SelectionAssistantView::contextPopover() const
{
    return popover && popover->isVisible() ? popover.data() : nullptr;
}

void SelectionAssistantView::setBadgePinned(bool pinned)
{
    if (badge->isPinned == pinned)
        return;
    badge->isPinned = pinned;
    badge->updateTint();
    badge->update();
}

void SelectionAssistantView::handleContextBadgeHover(bool hovering)
{
    // A card that opens under a resting pointer gets an entry without any hover by the user.
    if (hovering && pointerAtShow == QCursor::pos())
        return;
    pointerAtShow.reset();
    cancel(hoverPreviewWork);
    if (!hovering) {
        scheduleHoverDismissIfUnpinned();
        return;
    }
    cancel(hoverDismissWork);
    if (popover && popover->isVisible())
        return;
    QPointer<SelectionAssistantView> card(this);
    hoverPreviewWork = scheduler.after(hoverPreviewDelay, [card] {
        if (!card || !card->badge->isHovered || !card->window()->isVisible())
            return;
        card->hoverPreviewWork.reset();
        card->showContextPopover(false);
    });
}

void SelectionAssistantView::scheduleHoverDismissIfUnpinned()
{
    if (popoverPinned || !popover || !popover->isVisible())
        return;
    cancel(hoverDismissWork);
    QPointer<SelectionAssistantView> card(this);
    hoverDismissWork = scheduler.after(hoverDismissDelay, [card] {
        if (!card)
            return;
        card->hoverDismissWork.reset();
        if (card->popoverPinned || !card->popover || !card->popover->isVisible() || card->badge->isHovered)
            return;
        // A pointer that went from the badge into the preview keeps it open.
        if (!card->popover->frameGeometry().contains(QCursor::pos()))
            card->closeContextPopover();
    });
}

void SelectionAssistantView::showContextPopover(bool pinned)
{
    auto* view = new HoverTrackingView(nullptr, pinned ? pinnedFlags : previewFlags);
    view->setAttribute(Qt::WA_ShowWithoutActivating, !pinned);
    view->anchor = badge;
    view->resize(popoverSize);
    QPointer<SelectionAssistantView> card(this);
    view->onMouseExited = [card] {
        if (card)
            card->scheduleHoverDismissIfUnpinned();
    };
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(popoverInset, popoverInset, popoverInset, popoverInset);
    if (windowScreenshot) {
        auto* image = new QLabel(view);
        image->setAlignment(Qt::AlignCenter);
        // Scaled down to fit, never up; the picture stays in memory only.
        // Room for two lines of the note under the picture when it has blank parts.
        const double noteHeight = windowScreenshot->blankParts ? 36 : 0;
        const QSizeF room(popoverSize.width() - 2 * popoverInset, popoverSize.height() - 2 * popoverInset - noteHeight);
        const QImage& source = windowScreenshot->image;
        const double ratio = devicePixelRatioF();
        const double scale = source.isNull() ? 1.0
                                             : std::min({ 1.0, room.width() / source.width(), room.height() / source.height() });
        QPixmap picture = QPixmap::fromImage(source.scaled(QSize(int(std::floor(source.width() * scale * ratio)),
                                                 int(std::floor(source.height() * scale * ratio))),
            Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture.setDevicePixelRatio(ratio);
        image->setPixmap(picture);
        layout->addWidget(image, 1);
        if (windowScreenshot->blankParts) {
            // Without a compositing manager the desktop keeps no pixels of a window where others cover it.
            auto* note = new QLabel(L10n::string("Parts of the window that were covered or off the screen are left blank."), view);
            note->setObjectName(QStringLiteral("blankPartsNote"));
            note->setTextFormat(Qt::PlainText);
            note->setWordWrap(true);
            note->setAlignment(Qt::AlignCenter);
            note->setFont(sizedFont(note->font(), 11, QFont::Normal));
            layout->addWidget(note);
        }
    } else {
        auto* text = new QPlainTextEdit(view);
        text->setReadOnly(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFrameShape(QFrame::NoFrame);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->viewport()->setAutoFillBackground(false);
        text->setFont(sizedFont(text->font(), 12, QFont::Normal));
        QPalette colours = text->palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, colours.color(QPalette::WindowText));
        text->setPalette(colours);
        text->setFocusPolicy(pinned ? Qt::StrongFocus : Qt::NoFocus);
        PanelScroller::install(*text, 1);
        text->setPlainText(selectionContext ? selectionContext->text
                : historyRecord             ? historyRecord->selection
                                            : previewMessage.value_or(L10n::string("Capturing the active app window…")));
        layout->addWidget(text);
    }

    popoverPinned = pinned;
    setBadgePinned(pinned);

    // Under the badge, centred on it, kept on the badge's screen.
    const QPoint below = badge->mapToGlobal(QPoint(badge->width() / 2, badge->rect().height()));
    QRect frame(QPoint(below.x() - popoverSize.width() / 2, below.y() + 4), popoverSize);
    if (QScreen* screen = QGuiApplication::screenAt(below)) {
        const QRect area = screen->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
        if (frame.bottom() > area.bottom())
            frame.moveBottom(badge->mapToGlobal(QPoint(0, 0)).y() - 4);
    }
    view->move(frame.topLeft());

    if (popover) {
        changingPopover = true;
        popover->hide();
        popover->deleteLater();
        changingPopover = false;
    }
    popover = view;
    view->installEventFilter(this);
    QToolTip::hideText();
    view->show();
}

void SelectionAssistantView::toggleContextPopover()
{
    cancel(hoverPreviewWork);
    cancel(hoverDismissWork);
    if (!popover || !popover->isVisible()) {
        showContextPopover(true);
        return;
    }
    if (popoverPinned) {
        closeContextPopover();
        return;
    }
    // The preview shown becomes the pinned one: a pop-up that closes on a press elsewhere.
    popoverPinned = true;
    setBadgePinned(true);
    const QPoint at = popover->pos();
    changingPopover = true;
    popover->setWindowFlags(pinnedFlags);
    popover->setAttribute(Qt::WA_ShowWithoutActivating, false);
    changingPopover = false;
    for (QPlainTextEdit* text : popover->findChildren<QPlainTextEdit*>())
        text->setFocusPolicy(Qt::StrongFocus);
    popover->move(at);
    popover->show();
}

void SelectionAssistantView::closeContextPopover()
{
    cancel(hoverPreviewWork);
    cancel(hoverDismissWork);
    popoverPinned = false;
    setBadgePinned(false);
    if (!popover)
        return;
    changingPopover = true;
    popover->hide();
    changingPopover = false;
    popover->deleteLater();
    popover = nullptr;
}
