#include "Features/Agents/AgentWorkbenchView.h"

#include "Features/Agents/AgentComposerTextView.h"
#include "Features/Agents/AgentExecutableLocator.h"
#include "Features/Agents/AgentInteractionView.h"
#include "Features/Agents/AgentModelPickerView.h"
#include "Features/Agents/AgentSession.h"
#include "Features/Agents/AgentTaskList.h"
#include "Features/Agents/AgentTranscriptView.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/CardControls.h"
#include "Features/Panel/ElidedButton.h"
#include "Features/Panel/PanelControls.h"
#include "Features/Panel/PanelFooter.h"
#include "Features/Panel/PanelKeys.h"
#include "Features/Settings/SettingsUI.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr std::uint16_t returnKeyCode = 36;
constexpr std::uint16_t enterKeyCode = 76;
constexpr std::uint16_t periodKeyCode = 47;

QToolButton* iconButton(const QString& symbol, const char* label)
{
    return CardControls::iconButton(nullptr, symbol, label, label);
}

QLabel* label(double size, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(PanelTheme::systemFont(size, weight));
    return label;
}

void tint(QWidget& widget, const PanelTheme::Color& color, const QPalette& resolving)
{
    QPalette colors = widget.palette();
    colors.setColor(QPalette::WindowText, color.resolved(resolving));
    widget.setPalette(colors);
}

void tint(QWidget& widget, const PanelTheme::Color& color)
{
    tint(widget, color, widget.palette());
}

// The buttons cut their titles to the width their row gives them; screen readers get the whole title.
void setTitle(QAbstractButton& button, const QString& text)
{
    QString escaped = text;
    button.setText(escaped.replace(QLatin1Char('&'), QStringLiteral("&&")));
    button.setAccessibleName(text);
}

bool isDirectory(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

AgentWorkbenchView::AgentWorkbenchView(AgentWorkbench& workbench, QWidget* parent)
    : SurfaceView(parent)
    , workbench(workbench)
    , modelCatalog(workbench.modelCatalog())
    , modelPreferences(workbench.modelPreferences())
    , tasks(new AgentTaskList(workbench, MainScheduler::shared(), this))
    , title(label(14, QFont::DemiBold))
    , status(label(11))
    , transcriptView(new AgentTranscriptView)
    , interactionView(new AgentInteractionView)
    , input(new AgentComposerTextView)
    , installation(new QLabel)
    , keys(label(11))
    , contentArea(new QWidget(this))
{
    PanelTheme::style(*this);

    connection = iconButton(QStringLiteral("ellipsis.circle"), "Session connection");
    connect(connection, &QToolButton::clicked, this, [this] { showConnectionMenu(); });
    settings = iconButton(QStringLiteral("gearshape"), "Agent Settings");
    connect(settings, &QToolButton::clicked, this, [this] { openSettings(); });
    closeButton = iconButton(QStringLiteral("xmark"), "Close");
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    additional = iconButton(QStringLiteral("plus.bubble"), "Send additional instruction");
    additional->setVisible(false);
    connect(additional, &QToolButton::clicked, this, [this] { showAdditionalMenu(); });
    send = iconButton(QStringLiteral("arrow.up.circle.fill"), "Send");
    tintButtons();
    connect(send, &QToolButton::clicked, this, [this] { sendOrStop(); });

    provider = PanelControls::choice(QString(), this, [this] { showProviderMenu(); });
    provider->setMaximumWidth(180);
    // A choice is named by what it shows, as a pop-up is; what it chooses is its description.
    provider->setAccessibleDescription(L10n::string("Agent"));
    model = PanelControls::choice(QString(), this, [this] { showModelPicker(); });
    model->setMinimumWidth(80);
    model->setMaximumWidth(170);
    model->setAccessibleDescription(L10n::string("Model"));
    permission = PanelControls::choice(QString(), this, [this] { showPermissionMenu(); });
    permission->setMaximumWidth(180);
    permission->setAccessibleDescription(L10n::string("Permission mode"));
    // Folder names give way in the middle, where names of sibling folders differ least.
    workspace = new ElidedButton(QString(), Qt::ElideMiddle);
    workspace->setFlat(true);
    workspace->setFont(PanelTheme::systemFont(12, QFont::Medium));
    workspace->setIcon(SettingsUI::symbol(QStringLiteral("folder"), PanelTheme::secondaryLabel().resolved(workspace->palette()), 11));
    workspace->setIconSize(QSize(11, 11));
    workspace->setMinimumWidth(56);
    workspace->setMaximumWidth(220);
    workspace->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    workspace->setFocusPolicy(Qt::TabFocus);
    connect(workspace, &QPushButton::clicked, this, [this] { chooseWorkspace(); });

    // The title takes the header's room up to the buttons and is cut to whatever width that is.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->installEventFilter(this);
    tint(*status, PanelTheme::secondaryLabel());
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    installation->setTextFormat(Qt::RichText);
    installation->setFont(PanelTheme::systemFont(11));
    installation->setTextInteractionFlags(Qt::NoTextInteraction);
    keys->setText(L10n::string("Return to send · Shift-Return for a new line"));
    tint(*keys, PanelTheme::secondaryLabel());
    keys->setMinimumWidth(2);

    // The column: header, status row, transcript, interaction, composer.
    auto* column = new QVBoxLayout(contentArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 4, 0);
    header->setSpacing(8);
    header->addWidget(title, 1);
    header->addWidget(connection);
    header->addWidget(settings);
    header->addWidget(closeButton);
    column->addLayout(header);

    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 4, 0);
    statusRow->setSpacing(8);
    statusRow->addWidget(status, 1);
    statusRow->addWidget(installation);
    column->addLayout(statusRow);

    column->addWidget(transcriptView, 1);
    // The column runs to 2 points from the window's edge; the question's buttons keep off it by as
    // much as the column keeps off the task list.
    interactionView->setContentsMargins(0, 0, 12, 0);
    column->addWidget(interactionView);

    auto* composerContainer = new QWidget;
    auto* centred = new QHBoxLayout(composerContainer);
    centred->setContentsMargins(0, 0, 0, 0);
    card = new SurfaceView;
    PanelTheme::raise(*card, 18, true);
    // Placed by the width rule through the row's leading margin, as the answers above it are.
    centred->addWidget(card);
    centred->addStretch(1);
    column->addWidget(composerContainer);

    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 0, 0, 4);
    inside->setSpacing(2);
    input->setFixedHeight(int(minimumComposerHeight));
    inside->addWidget(input);

    auto* footer = new PanelFooter;
    footer->stack().setSpacing(9);
    footer->stack().setContentsMargins(10, 0, 8, 0);
    footer->addArrangedView(provider);
    footer->addArrangedView(model);
    footer->addArrangedView(permission);
    footer->addArrangedView(workspace);
    footer->addArrangedView(keys);
    footer->stack().addStretch(1);
    footer->addArrangedView(additional);
    footer->addArrangedView(send);
    footer->setLeavesOut(keys);
    inside->addWidget(footer);

    const QPointer<AgentWorkbenchView> self(this);
    interactionView->onAnswer = [self](const QUuid& id, const std::optional<QString>& value) {
        if (!self)
            return;
        if (AgentConnection* live = self->workbench.current().liveConnection())
            live->answer(id, value);
    };
    tasks->onNew = [self] {
        if (!self)
            return;
        self->workbench.newTask();
        self->focusComposer();
    };
    tasks->onOpen = [self] {
        if (self)
            self->focusComposer();
    };
    connect(input, &QPlainTextEdit::textChanged, this, [this] {
        fitComposerHeight();
        refreshSendButton();
    });
    workbench.onChange = [self](AgentSession& session) {
        if (self)
            self->render(session);
    };
    render(workbench.current());
}

// The workbench's change slot holds the view weakly, so it is left for the next view to take.
AgentWorkbenchView::~AgentWorkbenchView() = default;

QString AgentWorkbenchView::transportLabel(AgentSessionTransport transport)
{
    switch (transport) {
    case AgentSessionTransport::codexAppServer:
        return QStringLiteral("Codex app-server");
    case AgentSessionTransport::antigravityACP:
        return QStringLiteral("Antigravity ACP");
    case AgentSessionTransport::piRPC:
        return QStringLiteral("Pi RPC");
    case AgentSessionTransport::claudeStreamJSON:
        return QStringLiteral("Claude stream-json");
    }
    return {};
}

void AgentWorkbenchView::render(AgentSession& session)
{
    if (rendering)
        return;
    rendering = true;
    if (shownID != session.id()) {
        dismissModelPicker();
        shownID = session.id();
        input->clear();
        fitComposerHeight();
    }
    const AgentRunState& state = session.state();
    const bool hasTurns = !state.turns.isEmpty();
    transcriptView->update(state, session.provider().title(), session.isRunning());
    AgentConnection* live = session.liveConnection();
    interactionView->update(live && !live->interactions().isEmpty() ? std::optional(live->interactions().first())
                                                                     : std::nullopt);

    const QString shownTitle = session.title().isEmpty() ? L10n::string("Agent Workbench") : session.title();
    if (shownTitle != titleText) {
        titleText = shownTitle;
        elideTitle();
    }
    title->setToolTip(hasTurns ? session.title() + QLatin1Char('\n') + L10n::string("Double-click to rename") : QString());

    // Resolved against this view's palette: on an appearance change it is the first to have the new one.
    const QPalette colors = palette();
    tint(*status, PanelTheme::secondaryLabel(), colors);
    tint(*keys, PanelTheme::secondaryLabel(), colors);
    status->setText(statusText(session));
    if (live && live->lastError())
        status->setToolTip(*live->lastError());
    else if (state.sessionTransport)
        status->setToolTip(transportLabel(*state.sessionTransport));
    else
        status->setToolTip(QString());

    QString note;
    for (const TextRun& run : installationText(session))
        note += QStringLiteral("<span style=\"color:%1\">%2</span>")
                    .arg(run.color.resolved(colors).name(QColor::HexArgb), run.text.toHtmlEscaped());
    installation->setText(note);

    const QString lockedTip = hasTurns
        ? L10n::string("A task keeps the agent and folder it started with. Choose New Task to change them.")
        : QString();
    const bool configurable = !session.isRunning() && !hasTurns;
    setTitle(*provider, session.provider().title());
    provider->setEnabled(configurable);
    provider->setToolTip(lockedTip);

    setTitle(*permission, session.permission().title());
    permission->setEnabled(!session.isRunning() && !(live && live->isConfiguring()));

    workspace->setEnabled(configurable);
    const QString path = session.workspace();
    const QString name = QFileInfo(path).fileName();
    setTitle(*workspace, name.isEmpty() ? path : name);
    QStringList tip;
    if (!path.isEmpty())
        tip.append(path);
    if (!lockedTip.isEmpty())
        tip.append(lockedTip);
    workspace->setToolTip(tip.join(QLatin1Char('\n')));

    const bool interrupted = hasTurns && state.turns.last().status == AgentRunStatus::interrupted;
    input->setPlaceholder(interrupted ? L10n::string("The agent was interrupted. Describe what to do next to continue.")
                                      : L10n::string("Describe what you want the agent to do…"));

    refreshSendButton();
    tasks->render();
    updateModelPicker();
    rendering = false;
}

QString AgentWorkbenchView::statusText(const AgentSession& session) const
{
    const AgentConnection* live = session.liveConnection();
    const AgentRunState& state = session.state();
    QString text;
    if (live && live->isInterrupting())
        text = L10n::string("Interrupting…");
    else if (live && !live->interactions().isEmpty())
        text = L10n::string("Waiting for input");
    else if (live && live->state() == AgentConnectionState::connecting)
        text = AgentConnectionState(AgentConnectionState::connecting).title();
    else if (session.isRunning())
        text = L10n::format("Running %@…", session.provider().title());
    else if (!state.turns.isEmpty())
        text = state.turns.last().statusTitle();

    if (state.sessionTransport) {
        const AgentConnectionState connectionState = live ? live->state() : AgentConnectionState(AgentConnectionState::disconnected);
        text += QStringLiteral(" · ") + connectionState.title();
    }
    const int others = workbench.runningCount() - (session.isRunning() ? 1 : 0);
    if (others >= 1) {
        if (!text.isEmpty())
            text += QStringLiteral(" · ");
        text += L10n::format("Running in background: %ld", qint64(others));
    }
    return text;
}

QList<AgentWorkbenchView::TextRun> AgentWorkbenchView::installationText(const AgentSession& session) const
{
    const QString executable = session.provider().executableName();
    if (!AgentExecutableLocator::locate(session.provider()))
        return { { L10n::format("%@ not found · %@", executable, L10n::string("Open Settings")), PanelTheme::systemOrange() } };
    QList<TextRun> runs { { L10n::format("%@ ready", executable), PanelTheme::systemGreen() } };
    const AgentRunState& state = session.state();
    if (state.turns.isEmpty())
        return runs;
    TextRun detail;
    if (!isDirectory(session.workspace()))
        detail = { L10n::format("Workspace folder not found: %@", session.workspace()), PanelTheme::systemOrange() };
    else if (!state.sessionID || state.sessionID->isEmpty())
        detail = { L10n::string("No CLI session was recorded; the next prompt starts a new one."), PanelTheme::systemOrange() };
    else
        detail = { L10n::format("Continues session %@", state.sessionID->left(8)), PanelTheme::secondaryLabel() };
    runs.append({ QStringLiteral(" · ") + detail.text, detail.color });
    return runs;
}

bool AgentWorkbenchView::handleKey(const KeyEvent& key, const QString&)
{
    if (picker)
        return picker->handleKey(key);
    const ModifierFlags held = key.flags & ModifierFlag::combination;
    if (key.keyCode == returnKeyCode || key.keyCode == enterKeyCode) {
        if ((held & ModifierFlag::shift) || input->hasMarkedText())
            return false;
        if (workbench.current().isRunning()) {
            focusComposer();
            return true;
        }
        if (!input->toPlainText().trimmed().isEmpty())
            sendOrStop();
        else
            focusComposer();
        return true;
    }
    // Command-period; Control stands in for Command on this platform.
    if (key.keyCode == periodKeyCode && (held == ModifierFlag::command || held == ModifierFlag::control)) {
        workbench.current().stop();
        return true;
    }
    return false;
}

void AgentWorkbenchView::sendOrStop()
{
    AgentSession& session = workbench.current();
    if (session.isRunning()) {
        session.stop();
        return;
    }
    if (const AgentConnection* live = session.liveConnection(); live && live->isConfiguring())
        return;
    const QString prompt = input->toPlainText().trimmed();
    if (prompt.isEmpty()) {
        focusComposer();
        return;
    }
    if (!isDirectory(session.workspace()))
        return;
    input->clear();
    fitComposerHeight();
    session.run(prompt);
}

void AgentWorkbenchView::refreshSendButton()
{
    const AgentSession& session = workbench.current();
    const bool running = session.isRunning();
    const bool hasText = !input->toPlainText().trimmed().isEmpty();
    const QString symbol = running ? QStringLiteral("stop.circle.fill") : QStringLiteral("arrow.up.circle.fill");
    const QString label = L10n::string(running ? QStringLiteral("Stop") : QStringLiteral("Send"));
    if (send->property("symbol").toString() != symbol) {
        send->setProperty("symbol", symbol);
        CardControls::tint(*send, PanelTheme::accent().resolved(palette()));
    }
    send->setToolTip(label);
    send->setAccessibleName(label);
    bool enabled = running || (hasText && isDirectory(session.workspace()));
    if (const AgentConnection* live = session.liveConnection(); live && (live->isInterrupting() || live->isConfiguring()))
        enabled = false;
    send->setEnabled(enabled);
    additional->setVisible(session.supportsAdditionalInput());
    additional->setEnabled(hasText);
}

void AgentWorkbenchView::showAdditionalMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    for (const AgentAdditionalInput mode : AgentAdditionalInput::allCases()) {
        QAction* action = menu->addAction(mode.title());
        action->setToolTip(mode == AgentAdditionalInput::steer
                               ? L10n::string("Delivered after current tool calls, before the next model request.")
                               : L10n::string("Queued until the current task and steering messages finish."));
        action->setData(mode.rawValue());
        connect(action, &QAction::triggered, this, [this, mode] { sendAdditional(mode); });
    }
    PanelControls::popUp(*menu, *additional);
    if (!menu->isVisible())
        delete menu;
}

void AgentWorkbenchView::sendAdditional(AgentAdditionalInput mode)
{
    AgentSession& session = workbench.current();
    if (!session.supportsAdditionalInput())
        return;
    const QString text = input->toPlainText().trimmed();
    const QUuid id = session.id();
    const QPointer<AgentWorkbenchView> self(this);
    session.sendAdditional(text, mode, [self, id, text] {
        // What the user typed after sending stays.
        if (!self || self->workbench.current().id() != id || self->input->toPlainText().trimmed() != text)
            return;
        self->input->clear();
        self->fitComposerHeight();
        self->refreshSendButton();
    });
}

bool AgentWorkbenchView::insertVoiceText(const QString& text)
{
    if (text.trimmed().isEmpty())
        return false;
    focusComposer();
    input->textCursor().insertText(text);
    fitComposerHeight();
    return true;
}

void AgentWorkbenchView::fitComposerHeight()
{
    const double text = std::ceil(input->usedTextHeight()) + 2 * AgentComposerTextView::insetHeight;
    const double fitted = text < 20 ? minimumComposerHeight
                                    : std::clamp(text + 20, minimumComposerHeight, maximumComposerHeight);
    if (fitted == inputHeight)
        return;
    inputHeight = fitted;
    input->setFixedHeight(int(std::lround(inputHeight)));
}

void AgentWorkbenchView::renameTask()
{
    const AgentSession& session = workbench.current();
    if (!session.state().turns.isEmpty())
        tasks->rename(session.id());
}

void AgentWorkbenchView::close()
{
    if (onClose)
        onClose();
}

void AgentWorkbenchView::openSettings()
{
    if (onOpenSettings)
        onOpenSettings();
}

void AgentWorkbenchView::focusComposer()
{
    input->setFocus(Qt::OtherFocusReason);
}

void AgentWorkbenchView::tintButtons()
{
    const QColor secondary = PanelTheme::secondaryLabel().resolved(palette());
    for (QToolButton* button : { connection, settings, closeButton, additional })
        CardControls::tint(*button, secondary);
    CardControls::tint(*send, PanelTheme::accent().resolved(palette()));
}

void AgentWorkbenchView::elideTitle()
{
    // A task's title is already cut at its end when it is long; cut again, it loses at its end too,
    // never in its middle.
    title->setText(title->fontMetrics().elidedText(titleText, Qt::ElideRight, title->contentsRect().width()));
}

bool AgentWorkbenchView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == title && event->type() == QEvent::MouseButtonDblClick) {
        renameTask();
        return true;
    }
    if (watched == title && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        elideTitle();
    return SurfaceView::eventFilter(watched, event);
}

void AgentWorkbenchView::changeEvent(QEvent* event)
{
    SurfaceView::changeEvent(event);
    // The installation note's colours are resolved when it is rendered.
    if (shownID && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange)) {
        tintButtons();
        render(workbench.current());
    }
}

void AgentWorkbenchView::resizeEvent(QResizeEvent* event)
{
    SurfaceView::resizeEvent(event);
    tasks->setGeometry(1, 1, taskListWidth, std::max(height() - 2, 1));
    layOutContent();
}

void AgentWorkbenchView::layOutContent()
{
    const int left = 1 + taskListWidth + 14;
    contentArea->setGeometry(left, 18, std::max(width() - left - 2, 1), std::max(height() - 36, 1));
    updateComposerWidth();
    contentArea->layout()->activate();
    placeModelPicker();
}

void AgentWorkbenchView::updateComposerWidth()
{
    const double available = std::max(width() - double(taskListWidth) - 17, 1.0);
    const auto [x, widthNow] = AgentTranscriptView::cardSpan(available);
    if (QLayout* row = card->parentWidget()->layout(); row->contentsMargins().left() != int(std::lround(x)))
        row->setContentsMargins(int(std::lround(x)), 0, 0, 0);
    if (std::abs(widthNow - cardWidth) <= 0.5)
        return;
    cardWidth = widthNow;
    card->setFixedWidth(int(std::lround(cardWidth)));
}
