#include "Features/SelectionAssistant/SelectionAssistantPanel.h"

#include "Features/Chat/ChatModels.h"
#include "Features/Chat/UserCharacters.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelKeys.h"
#include "Features/SelectionAssistant/ActiveWindowScreenshot.h"
#include "Features/SelectionAssistant/InstructionTextView.h"
#include "Features/SelectionAssistant/SelectionAssistantPanelGeometry.h"
#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Features/SelectionAssistant/SelectionInstructionEditor.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/SelectionAssistant/SelectionTransformer.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlayPanel.h"
#include "Features/Speech/OverlayResizeAnimation.h"
#include "Features/Speech/OverlayTranscriptPreview.h"
#include "Features/TextInsertion/TextInjector.h"
#include "Platform/DisplayOptions.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

using Geometry = SelectionAssistantPanelGeometry;

namespace
{

constexpr double pillOpenDuration = 0.22;
constexpr double pillWidenDuration = 0.15;
constexpr double pillToCardDuration = 0.2;
constexpr double cardGrowDuration = 0.2;

} // namespace

SelectionAssistantPanel::SelectionAssistantPanel(
    SelectionAssistantHistoryStoring& history, LLMRefiner& refiner, ChatModels& models)
    : SelectionAssistantPanel(history, refiner, models, std::make_unique<TextInjector>(), MainScheduler::shared(),
        DisplayOptions::shared())
{
}

SelectionAssistantPanel::SelectionAssistantPanel(SelectionAssistantHistoryStoring& history, LLMRefiner& refiner,
    ChatModels& models, std::unique_ptr<TextInjecting> injector, Scheduler& scheduler, DisplayOptions& displayOptions)
    : refiner(refiner)
    , models(models)
    , history(history)
    , scheduler(scheduler)
    , displayOptions(displayOptions)
    , transformer(std::make_unique<SelectionTransformer>())
    , injector(std::move(injector))
    , instructions(std::make_unique<SelectionInstructions>(UserDefaults::standard()))
    , view(new SelectionAssistantView(refiner, *transformer, *this->injector, models, history, *instructions, scheduler))
    , cardLanguage(AppLanguage::load(UserDefaults::standard()))
    , window(view, PanelSizing::selectionAssistant(UserDefaults::standard()), scheduler)
    , pillWindow(std::make_unique<QWidget>(nullptr,
          Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
              | Qt::WindowTransparentForInput))
    , feedback(new OverlayContentView(displayOptions, pillWindow.get()))
    , anchorArea(PanelSizing::visibleFrame())
{
    pillWindow->setAttribute(Qt::WA_TranslucentBackground);
    pillWindow->setAttribute(Qt::WA_ShowWithoutActivating);
    pillWindow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* pillLayout = new QVBoxLayout(pillWindow.get());
    pillLayout->setContentsMargins(0, 0, 0, 0);
    pillLayout->addWidget(feedback);

    QPointer<SelectionAssistantPanel> self(this);
    window.shortcut = [self] { return self ? self->shortcut : std::nullopt; };
    window.isComposing = [self] { return self && PanelKeys::hasMarkedText(&self->view->instruction()); };
    // A closing key resets the capture and tells the coordinator, as every other way of dismissing does.
    window.onCloseKey = [self] {
        if (self)
            self->dismiss();
    };
    window.onFocusChanged = [self](bool focused) {
        if (self)
            self->reportFocus(focused);
    };
    window.openingFrame = [self] { return self ? self->frameFor(Geometry::compactSize) : QRectF(); };
    window.windowShape = [self](const QSize& size) {
        return self ? OverlayPanel::shape(self->view->appearance().style, size) : QRegion(QRect(QPoint(0, 0), size));
    };
    // A compact card keeps the conversation size the user gave an earlier one.
    window.remembersSize = [self] { return self && self->expanded && self->hasConversation(); };
    installContent();
}

SelectionAssistantPanel::~SelectionAssistantPanel() = default;

// MARK: - The card

void SelectionAssistantPanel::installContent()
{
    // Screen readers name the windows by their titles, in the card's language.
    window.window().setWindowTitle(L10n::string("Selection Assistant"));
    pillWindow->setWindowTitle(L10n::string("Selection Assistant"));
    QPointer<SelectionAssistantPanel> self(this);
    view->onClose = [self] {
        if (self)
            self->dismiss();
    };
    view->onOpenSettings = [self] {
        if (self && self->onOpenSettings)
            self->onOpenSettings();
    };
    view->onInstructionEditorFocusChanged = [self](bool focused) {
        if (self)
            self->reportFocus(focused);
    };
    view->onExpansionNeeded = [self] {
        if (self)
            self->expandToConversationSizeIfNeeded();
    };
    view->voiceHotkey = voiceHotkey;
    view->render();
}

void SelectionAssistantPanel::ensureLanguage()
{
    const AppLanguage current = AppLanguage::load(UserDefaults::standard());
    if (current == cardLanguage)
        return;
    auto* rebuilt = new SelectionAssistantView(refiner, *transformer, *injector, models, history, *instructions, scheduler);
    window.setContent(rebuilt);
    view = rebuilt;
    cardLanguage = current;
    installContent();
}

bool SelectionAssistantPanel::hasConversation() const
{
    return !view->turns.isEmpty() || !view->errorMessage.isEmpty() || view->isRecognizing;
}

bool SelectionAssistantPanel::showsCard() const
{
    return expanded && !pillWindow->isVisible();
}

bool SelectionAssistantPanel::isVisible() const
{
    return window.isVisible() || pillWindow->isVisible();
}

void SelectionAssistantPanel::present(const std::optional<SelectedTextContext>& context,
    const std::optional<QString>& screenshotLoadingFor, bool screenshotMode, const std::optional<QString>& message)
{
    ensureLanguage();
    stopListening();
    resize.reset();
    if (const auto frontmost = Workspace::shared().frontmostApplication();
        frontmost && frontmost->pid != QCoreApplication::applicationPid())
        cameFrom = frontmost;

    view->show(context, screenshotLoadingFor, screenshotMode, message);
    view->voiceHotkey = voiceHotkey;
    view->render();
    models.refresh(refiner);
    view->render();

    expanded = true;
    pillWindow->hide();
    view->setPresented(true);
    captureAnchor(context ? context->selectionRect : std::nullopt);

    window.setFrame(frameFor(Geometry::compactSize));
    makeKeyAndOrderFront();
    reportFocus(window.isKeyWindow());
    if (onVisibilityChanged)
        onVisibilityChanged(true);
}

void SelectionAssistantPanel::makeKeyAndOrderFront()
{
    window.makeKeyAndOrderFront();
    view->instruction().setFocus(Qt::OtherFocusReason);
}

void SelectionAssistantPanel::dismiss()
{
    if (!isVisible() && !listening)
        return;
    stopListening();
    resize.reset();
    if (SelectionInstructionEditor* editor = view->instructionEditor())
        editor->cancel();
    view->setPresented(false);
    // Closed while it has the keyboard (Escape, the close button, the shortcut): the keyboard goes back
    // to the application the card came from, so the next capture finds that application in front.
    const auto frontmost = Workspace::shared().frontmostApplication();
    const bool hadKeyboard = window.isVisible() && frontmost && frontmost->pid == QCoreApplication::applicationPid();
    window.dismiss();
    if (hadKeyboard && cameFrom) {
        if (const std::optional<quint32> previous = ActiveWindowScreenshot::frontmostWindowID(cameFrom))
            Workspace::shared().activateWindow(*previous);
    }
    pillWindow->hide();
    view->show(std::nullopt, std::nullopt, false, std::nullopt);
    expanded = false;
    reportFocus(false);
    if (onVisibilityChanged)
        onVisibilityChanged(false);
    if (onDismiss)
        onDismiss();
}

bool SelectionAssistantPanel::insertVoiceText(const QString& text)
{
    SelectionInstructionEditor* editor = view->instructionEditor();
    if (!window.isVisible() || !expanded || !(window.isKeyWindow() || (editor && editor->isKeyWindow())))
        return false;
    if (editor) {
        editor->insertVoiceText(text);
        return true;
    }
    InstructionTextView& input = view->instruction();
    input.setFocus(Qt::OtherFocusReason);
    input.insertPlainText(text);
    return true;
}

bool SelectionAssistantPanel::closeMenu()
{
    return window.isVisible() && view->closeMenu();
}

bool SelectionAssistantPanel::cancelInstructionEditor()
{
    SelectionInstructionEditor* editor = view->instructionEditor();
    if (!editor || !editor->isKeyWindow())
        return false;
    editor->cancel();
    return true;
}

void SelectionAssistantPanel::reportFocus(bool focused)
{
    if (focused == hasFocus)
        return;
    hasFocus = focused;
    if (onFocusChanged)
        onFocusChanged(focused);
}

// MARK: - Placement

QPointF SelectionAssistantPanel::mouseLocation()
{
    return PanelSizing::screenGeometry(QRectF(QPointF(QCursor::pos()), QSizeF(0, 0))).topLeft();
}

void SelectionAssistantPanel::captureAnchor(const std::optional<QRectF>& rect)
{
    anchorRect = rect;
    const QPointF point = rect ? rect->center() : mouseLocation();
    QList<Geometry::Screen> screens;
    std::optional<qsizetype> main;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (QScreen* screen : all) {
        if (screen == QGuiApplication::primaryScreen())
            main = screens.size();
        screens.append({ PanelSizing::screenGeometry(QRectF(screen->geometry())),
            PanelSizing::screenGeometry(QRectF(screen->availableGeometry())) });
    }
    anchorArea = Geometry::anchorArea(point, screens, main, PanelSizing::visibleFrame());
}

QRectF SelectionAssistantPanel::frameFor(QSizeF size) const
{
    return Geometry::frame(size, anchorRect.value_or(QRectF(mouseLocation(), QSizeF(0, 0))), anchorArea);
}

QRectF SelectionAssistantPanel::frame() const
{
    if (pillWindow->isVisible())
        return PanelSizing::screenGeometry(QRectF(pillWindow->geometry()));
    return window.frame();
}

void SelectionAssistantPanel::setFrame(const QRectF& frame)
{
    if (pillWindow->isVisible()) {
        feedback->updateLayout(frame.width());
        pillWindow->setGeometry(PanelSizing::screenGeometry(frame).toRect());
    } else {
        window.setFrame(frame);
    }
}

void SelectionAssistantPanel::animateFrame(const QRectF& target, double duration, std::function<void()> completion)
{
    resize.reset();
    if (displayOptions.reduceMotion() || frame() == target) {
        setFrame(target);
        if (completion)
            completion();
        return;
    }
    const QRectF start = frame();
    QPointer<SelectionAssistantPanel> self(this);
    resize = std::make_unique<OverlayResizeAnimation>(
        duration,
        [self, start, target, completion](double progress) {
            if (!self)
                return;
            self->setFrame(Geometry::interpolated(start, target, progress));
            if (progress >= 1 && completion)
                completion();
        },
        scheduler);
    resize->start();
}

void SelectionAssistantPanel::expandToConversationSizeIfNeeded()
{
    if (!window.isVisible() || !showsCard())
        return;
    if (const std::optional<QRectF> grown = Geometry::grownFrame(frame(), window.sizing().savedSize(), anchorArea))
        animateFrame(*grown, cardGrowDuration, nullptr);
}

void SelectionAssistantPanel::showCard(bool makeKey)
{
    const QRectF target = frame();
    pillWindow->hide();
    window.setFrame(target);
    if (makeKey)
        window.makeKeyAndOrderFront();
    else
        window.orderFront();
    view->setPresented(true);
}

// MARK: - Spoken instruction

OverlayContentView& SelectionAssistantPanel::listeningFeedback() const
{
    return showsCard() ? view->recordingFeedback() : *feedback;
}

OverlayTranscriptPreview& SelectionAssistantPanel::transcriptPreview()
{
    if (!preview) {
        QPointer<SelectionAssistantPanel> self(this);
        preview = std::make_unique<OverlayTranscriptPreview>(
            [self](const QString& text) {
                if (self)
                    self->showPreview(text);
            },
            scheduler);
    }
    return *preview;
}

void SelectionAssistantPanel::beginVoiceListening(const QString& hotkey,
    const std::optional<SelectedTextContext>& context, const std::optional<QString>& screenshotLoadingFor,
    bool screenshotMode, const std::optional<QString>& message)
{
    ensureLanguage();
    voiceHotkey = hotkey;
    view->voiceHotkey = hotkey;
    view->render();

    const bool conversationOpen = window.isVisible() && showsCard();
    if (!conversationOpen) {
        view->show(context, screenshotLoadingFor, screenshotMode, message);
        view->voiceHotkey = hotkey;
        view->render();
        models.refresh(refiner);
        view->render();
        captureAnchor(context ? context->selectionRect : std::nullopt);
    }
    listening = true;

    OverlayContentView& target = conversationOpen ? view->recordingFeedback() : *feedback;
    target.apply(OverlayAppearance::load(UserDefaults::standard()));
    target.setPresented(true);
    target.setTruncatesHead(false);
    const QString text = conversationOpen ? L10n::string("Listening · Release to follow up")
        : context ? L10n::format("Listening · %d chars · Release to ask", qint64(UserCharacters::count(context->text)))
                  : L10n::string("Listening · Window · Release to ask");
    target.setState(OverlayContentView::State::listening, text);
    target.setAccessibleDescription(L10n::format("Release %@ to send your instruction.", hotkey));
    target.resetWaveform();

    if (conversationOpen) {
        view->isListening = true;
        view->isRecognizing = false;
        view->recordingFeedback().show();
        view->render();
        // The recording strip does not fit into the compact card.
        expandToConversationSizeIfNeeded();
        return;
    }

    expanded = false;
    if (window.isVisible()) {
        view->setPresented(false);
        window.dismiss();
    }
    pillWidth = Geometry::openingPillWidth(feedback->fittingWidth(), anchorArea);
    pillWindow->show();
    if (displayOptions.reduceMotion()) {
        setFrame(frameFor(QSizeF(pillWidth, Geometry::pillHeight)));
    } else {
        setFrame(frameFor(QSizeF(std::min(pillWidth, Geometry::pillStartWidth), Geometry::pillHeight)));
        animateFrame(frameFor(QSizeF(pillWidth, Geometry::pillHeight)), pillOpenDuration, nullptr);
    }
    pillWindow->raise();
    if (onVisibilityChanged)
        onVisibilityChanged(true);
}

void SelectionAssistantPanel::showPreview(const QString& text)
{
    OverlayContentView& target = listeningFeedback();
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (target.text() == shown)
        return;
    target.setText(shown);
    target.setAccessibleName(target.state().title() + QStringLiteral(": ") + shown);
    if (&target != feedback) {
        target.setTruncatesHead(true);
        return;
    }
    const double limit = anchorArea.width() * 2 / 3;
    const double widened = Geometry::widenedPillWidth(pillWidth, feedback->fittingWidth(), anchorArea);
    if (widened != pillWidth) {
        pillWidth = widened;
        animateFrame(frameFor(QSizeF(pillWidth, Geometry::pillHeight)), pillWidenDuration, nullptr);
    }
    feedback->setTruncatesHead(pillWidth >= limit);
}

void SelectionAssistantPanel::stopListening()
{
    if (!listening)
        return;
    listening = false;
    if (preview)
        preview->reset();
    OverlayContentView& target = listeningFeedback();
    target.setPresented(false);
    target.resetWaveform();
    view->isListening = false;
    view->recordingFeedback().hide();
    view->render();
}

void SelectionAssistantPanel::expandFromVoice()
{
    stopListening();
    if (window.isVisible() && showsCard()) {
        expandToConversationSizeIfNeeded();
        return;
    }
    const bool wasVisible = isVisible();
    if (!wasVisible)
        captureAnchor(std::nullopt);
    expanded = true;
    feedback->setState(OverlayContentView::State::processing, L10n::string("Recognizing…"));
    const QRectF target = frameFor(Geometry::conversationSize(window.sizing().savedSize(), anchorArea));
    if (wasVisible) {
        QPointer<SelectionAssistantPanel> self(this);
        animateFrame(target, pillToCardDuration, [self] {
            if (self)
                self->showCard(false);
        });
    } else {
        window.setFrame(target);
        showCard(false);
    }
    if (onVisibilityChanged)
        onVisibilityChanged(true);
}
