#include "Features/VoiceAssistant/VoiceAssistantView.h"

#include "Features/Chat/ChatModelMenu.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/CardControls.h"
#include "Features/Panel/PanelControls.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Speech/OverlaySurfaceView.h"
#include "Platform/SymbolImage.h"
#include "Platform/UserDefaults.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QFont sizedFont(QFont font, int pixelSize, QFont::Weight weight)
{
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

void setColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette colours = widget.palette();
    colours.setColor(role, colour);
    widget.setPalette(colours);
}

bool isBusy(const VoiceQuestionPhase& phase)
{
    return phase.kind == VoiceQuestionPhase::Kind::recognizing || phase.kind == VoiceQuestionPhase::Kind::recording;
}

// Room the model control needs beside its title: the chevron, its gap and the button's margins.
constexpr int modelChrome = 11 + 4 + 16;

} // namespace

VoiceAssistantView::VoiceAssistantView(ChatModels& models, LLMRefiner& refiner, Scheduler& scheduler, QWidget* parent)
    : VoiceAssistantView(&models, &refiner, std::nullopt, scheduler, parent)
{
}

VoiceAssistantView::VoiceAssistantView(const VoiceAssistantAgentState& agent, Scheduler& scheduler, QWidget* parent)
    : VoiceAssistantView(nullptr, nullptr, agent, scheduler, parent)
{
}

VoiceAssistantView::VoiceAssistantView(ChatModels* models, LLMRefiner* refiner,
    const std::optional<VoiceAssistantAgentState>& agent, Scheduler& scheduler, QWidget* parent)
    : SurfaceView(parent)
    , models(models)
    , refiner(refiner)
    , modelMenu(models && refiner ? std::make_unique<ChatModelMenu>(*models, *refiner) : nullptr)
    , agentTask(agent)
    , overlayAppearance(OverlayAppearance::load(UserDefaults::standard()))
    , overlaySurface(new OverlaySurfaceView(this))
    , feedback(new OverlayContentView(this))
    , title(new QLabel(this))
    , rule(new QFrame(this))
    , conversation(new ChatTranscriptView(scheduler, this))
    , status(new QLabel(this))
    , agentModel(new QLabel(this))
    , model(new QPushButton(this))
    , newChat(agent ? CardControls::iconButton(this, QStringLiteral("square.and.pencil"), "New Task", "New Task")
                    : CardControls::iconButton(this, QStringLiteral("square.and.pencil"), "New Chat", "New Chat"))
    , closer(CardControls::iconButton(this, QStringLiteral("xmark"), "Close", "Close"))
    , stop(CardControls::textButton(this, "Stop", QStringLiteral("stop.circle")))
    , open(CardControls::textButton(this, "Open in Chat", QStringLiteral("arrow.up.right.square")))
    , settings(CardControls::textButton(this, "Model Service Settings…", QStringLiteral("gearshape")))
{
    // The overlay surface draws the card.
    setFill(PanelTheme::Color(QColor(Qt::transparent)));
    setBorder(std::nullopt);
    overlaySurface->setPresented(false);
    overlaySurface->apply(overlayAppearance.style);
    overlaySurface->setKeepsMotionActive(true);
    overlaySurface->lower();

    const QPointer<VoiceAssistantView> card(this);
    const auto forward = [card](std::function<void()> VoiceAssistantView::* slot) {
        return [card, slot] {
            if (card && (card->*slot))
                (card->*slot)();
        };
    };
    if (modelMenu) {
        modelMenu->onSelectionChanged = forward(&VoiceAssistantView::onModelChanged);
        modelMenu->onOpenSettings = forward(&VoiceAssistantView::onOpenSettings);
    }
    conversation->onRetry = forward(&VoiceAssistantView::onRetry);
    connect(newChat, &QToolButton::clicked, this, forward(&VoiceAssistantView::onNew));
    connect(closer, &QToolButton::clicked, this, forward(&VoiceAssistantView::onClose));
    connect(stop, &QToolButton::clicked, this, forward(&VoiceAssistantView::onStop));
    connect(open, &QToolButton::clicked, this, forward(&VoiceAssistantView::onOpenConversation));
    connect(settings, &QToolButton::clicked, this, forward(&VoiceAssistantView::onOpenSettings));
    connect(model, &QPushButton::clicked, this, [this] { showModels(); });

    buildLayout();
    conversation->apply(overlayAppearance);
    feedback->apply(overlayAppearance);
}

VoiceAssistantView::~VoiceAssistantView() = default;

void VoiceAssistantView::buildLayout()
{
    // Spacing 8 between the rows, 5 after the header and 4 after the rule; a hidden recording
    // feedback takes no room.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(8);
    auto* top = new QVBoxLayout;
    top->setSpacing(0);

    title->setTextFormat(Qt::PlainText);
    title->setFont(PanelTheme::systemFont(14, QFont::DemiBold));
    title->setText(L10n::string("Voice Questions"));
    // The panels' choice look, in the card's accent: small medium type, the chevron after the title.
    model->setFlat(true);
    model->setFont(sizedFont(model->font(), 11, QFont::Medium));
    model->setIconSize(QSize(11, 11));
    model->setLayoutDirection(Qt::RightToLeft);
    model->setFocusPolicy(Qt::TabFocus);
    model->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setModelTitle(L10n::string("Set Up a Model…"));
    if (agentTask)
        model->setAccessibleDescription(L10n::string("Agent"));
    agentModel->setTextFormat(Qt::PlainText);
    agentModel->setFont(sizedFont(agentModel->font(), 11, QFont::Medium));
    agentModel->setMaximumWidth(180);
    agentModel->hide();
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(model, 0, Qt::AlignVCenter);
    header->addWidget(agentModel, 0, Qt::AlignVCenter);
    header->addWidget(newChat, 0, Qt::AlignVCenter);
    header->addWidget(closer, 0, Qt::AlignVCenter);
    top->addLayout(header);
    top->addSpacing(5);

    rule->setFrameShape(QFrame::NoFrame);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    top->addWidget(rule);
    top->addSpacing(4);

    conversation->transcriptDocument().compactTopInset = true;
    conversation->transcriptDocument().fillsAvailableWidth = true;
    conversation->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    top->addWidget(conversation, 1);
    column->addLayout(top, 1);

    feedback->setFixedHeight(38);
    feedback->hide();
    column->addWidget(feedback);

    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setFont(sizedFont(status->font(), 12, QFont::Normal));
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addWidget(status, 1, Qt::AlignVCenter);
    footer->addWidget(stop, 0, Qt::AlignVCenter);
    footer->addWidget(open, 0, Qt::AlignVCenter);
    footer->addWidget(settings, 0, Qt::AlignVCenter);
    column->addLayout(footer);
    tintControls();
}

void VoiceAssistantView::tintControls()
{
    const QColor text = overlayAppearance.style.textColor();
    const QColor accent = overlayAppearance.accent.color(overlayAppearance.style);
    setColour(*title, QPalette::WindowText, text);
    setColour(*rule, QPalette::Window, withAlpha(text, 0.18));
    setColour(*status, QPalette::WindowText, busy ? accent : withAlpha(text, 0.72));
    setColour(*agentModel, QPalette::WindowText, withAlpha(text, 0.72));
    QPalette colours = model->palette();
    colours.setColor(QPalette::ButtonText, accent);
    colours.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(text, 0.45));
    model->setPalette(colours);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*> {newChat, closer, stop, open, settings})
        CardControls::tint(*button, accent);
}

void VoiceAssistantView::render(const VoiceQuestionState& state, const VoiceQuestionPhase& phase, const QString& hotkey,
    const std::optional<VoiceAssistantAgentState>& agent)
{
    const OverlayAppearance appearance = OverlayAppearance::load(UserDefaults::standard());
    if (!(appearance.style == overlayAppearance.style) || !(appearance.accent == overlayAppearance.accent)) {
        overlayAppearance = appearance;
        overlaySurface->apply(appearance.style);
        conversation->apply(appearance);
        feedback->apply(appearance);
    }
    busy = isBusy(phase);
    tintControls();

    const QColor accent = overlayAppearance.accent.color(overlayAppearance.style);
    if (agent) {
        agentTask = agent;
        setModelTitle(agent->provider.title());
        model->setEnabled(!busy && !agent->isRunning);
        model->setIcon(SymbolImage::tinted(QStringLiteral("chevron.down"), accent, 11, model->devicePixelRatioF()));
        // A model name is cut in the middle to fit.
        agentModel->setText(QFontMetricsF(agentModel->font()).elidedText(state.modelLabel, Qt::ElideMiddle, 180));
        agentModel->setToolTip(state.modelLabel.toHtmlEscaped());
        agentModel->setVisible(!state.modelLabel.isEmpty());
    } else {
        setModelTitle(state.modelLabel.isEmpty() ? L10n::string("Set Up a Model…") : state.modelLabel);
        if (state.canSelectModel) {
            model->setEnabled(!busy);
            model->setIcon(SymbolImage::tinted(QStringLiteral("chevron.down"), accent, 11, model->devicePixelRatioF()));
        } else {
            model->setEnabled(false);
            model->setIcon(QIcon());
        }
    }
    model->setToolTip(modelText.toHtmlEscaped());

    stop->setVisible(state.isResponding);
    open->setText(state.openTargetTitle);
    open->setVisible(!state.messages.isEmpty() && !busy);
    settings->setVisible(state.offersSettings);

    status->setText(statusText(phase, state, hotkey));
    status->setVisible(phase.kind != VoiceQuestionPhase::Kind::recording);

    overlaySurface->setState(surfaceState(phase, state));
}

void VoiceAssistantView::setModelTitle(const QString& text)
{
    modelText = text;
    const QFontMetricsF metrics(model->font());
    const int wanted = std::min(modelButtonMaximumWidth, int(std::ceil(metrics.horizontalAdvance(text))) + 1 + modelChrome);
    model->setFixedWidth(wanted);
    // Cut in the middle to fit; a "&" stays a character, never a mnemonic.
    QString shown = metrics.elidedText(text, Qt::ElideMiddle, std::max(0, wanted - modelChrome));
    model->setText(shown.replace('&', QStringLiteral("&&")));
    model->setAccessibleName(text);
}

void VoiceAssistantView::showModels()
{
    // The menu deletes itself once closed.
    QMenu* menu = nullptr;
    if (agentTask) {
        menu = makeAgentMenu().release();
    } else if (modelMenu) {
        models->refresh(*refiner);
        menu = modelMenu->makeMenu().release();
    }
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    PanelControls::popUp(*menu, *model);
    if (!menu->isVisible())
        delete menu;
}

std::unique_ptr<QMenu> VoiceAssistantView::makeAgentMenu()
{
    auto menu = std::make_unique<QMenu>();
    if (!agentTask)
        return menu;
    const AgentProviderKind current = agentTask->provider;
    if (agentTask->hasTurns) {
        QAction* own = menu->addAction(current.title());
        own->setCheckable(true);
        own->setChecked(true);
        own->setEnabled(false);
        menu->addSection(L10n::string("New Task"));
    }
    const QColor accent = overlayAppearance.accent.color(overlayAppearance.style);
    const QPointer<VoiceAssistantView> card(this);
    for (const AgentProviderKind tool : AgentProviderKind::allCases()) {
        if (agentTask->hasTurns && tool == current)
            continue;
        QAction* item = menu->addAction(tool.title());
        item->setData(QVariant::fromValue(int(AgentProviderKind::Value(tool))));
        item->setProperty("agentTool", true);
        item->setIcon(SymbolImage::tinted(tool.symbolName(), accent, 14, devicePixelRatioF()));
        item->setCheckable(true);
        item->setChecked(tool == current);
        connect(item, &QAction::triggered, this, [card, item] {
            if (card)
                card->selectAgent(item);
        });
    }
    return menu;
}

void VoiceAssistantView::selectAgent(const QAction* item)
{
    if (!item || !item->property("agentTool").toBool() || !onAgentSelected)
        return;
    for (const AgentProviderKind tool : AgentProviderKind::allCases())
        if (item->data() == QVariant::fromValue(int(AgentProviderKind::Value(tool)))) {
            onAgentSelected(tool);
            return;
        }
}

void VoiceAssistantView::setPresented(bool presented)
{
    overlaySurface->setPresented(presented);
}

void VoiceAssistantView::resizeEvent(QResizeEvent* event)
{
    SurfaceView::resizeEvent(event);
    overlaySurface->setGeometry(rect());
}

void VoiceAssistantView::showEvent(QShowEvent* event)
{
    SurfaceView::showEvent(event);
    setPresented(isVisible());
}

void VoiceAssistantView::hideEvent(QHideEvent* event)
{
    SurfaceView::hideEvent(event);
    setPresented(false);
}

QString VoiceAssistantView::statusText(const VoiceQuestionPhase& phase, const VoiceQuestionState& state,
    const QString& hotkey)
{
    using Kind = VoiceQuestionPhase::Kind;
    switch (phase.kind) {
    case Kind::recognizing:
        return L10n::string(phase.automatic ? QStringLiteral("Recording limit reached · Recognizing…")
                                            : QStringLiteral("Recognizing…"));
    case Kind::speechError:
        return phase.message;
    case Kind::closed:
    case Kind::recording:
        return {};
    case Kind::noModel:
        return L10n::string(QStringLiteral("Set up a model before asking a question."));
    case Kind::conversation:
        break;
    }
    if (state.isResponding)
        return state.activityText.isEmpty() ? L10n::string(QStringLiteral("Answering…")) : state.activityText;
    if (state.wasStopped)
        return L10n::format(QStringLiteral("Stopped · Hold %@ to ask a follow-up"), hotkey);
    if (!state.messages.isEmpty())
        return L10n::format(QStringLiteral("Hold %@ to ask a follow-up"), hotkey);
    return L10n::format(QStringLiteral("Hold %@ to ask a question"), hotkey);
}

OverlayContentView::State VoiceAssistantView::surfaceState(const VoiceQuestionPhase& phase,
    const VoiceQuestionState& state)
{
    using Kind = VoiceQuestionPhase::Kind;
    switch (phase.kind) {
    case Kind::recognizing:
        return OverlayContentView::State::processing;
    case Kind::speechError:
    case Kind::noModel:
        return OverlayContentView::State::error;
    case Kind::conversation:
        return state.isResponding ? OverlayContentView::State::processing : OverlayContentView::State::sent;
    case Kind::closed:
    case Kind::recording:
        break;
    }
    return OverlayContentView::State::listening;
}
