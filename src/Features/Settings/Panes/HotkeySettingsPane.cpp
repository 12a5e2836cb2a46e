#include "Features/Settings/Panes/HotkeySettingsPane.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/SettingsUI.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Capture = HotkeySettingsPane::Capture;

constexpr std::uint16_t escape = 53;
constexpr std::array holdKeys {Capture::refinedDictation, Capture::question, Capture::agentQuestion,
                               Capture::selectionVoice};
constexpr std::array shortcuts {Capture::shortcut, Capture::agentShortcut, Capture::selectionAssistantShortcut};

QString description(Capture which)
{
    // clang-format off
    switch (which) {
    case Capture::refinedDictation:
        return L10n::string("Hold the configured key or combination to record and refine with your saved model service, even when automatic refinement is off.");
    case Capture::question:
        return L10n::string("Hold the configured key or combination to speak, then release to send. Hold again to ask a follow-up.");
    case Capture::agentQuestion:
        return L10n::string("Hold the configured key or combination to send a prompt to the current Agent task. Hold again to continue it.");
    default:
        break;
    }
    return L10n::string("Hold the configured key or combination to speak an instruction for the selected text or active window, then release to generate. Hold again to follow up.");
    // clang-format on
}

QString shortcutStatus(Capture which, const std::optional<Shortcut>& shortcut, bool saved)
{
    // clang-format off
    if (!shortcut) {
        if (which == Capture::shortcut)
            return L10n::string("No shortcut yet. Record one to open the chat panel from any app.");
        if (which == Capture::agentShortcut)
            return L10n::string("No shortcut yet. Record one to open the Agent Workbench from any app.");
        return L10n::string("No shortcut yet. Record one to open the Selection Assistant from any app.");
    }
    const QString name = shortcut->localizedDisplayName();
    if (which == Capture::shortcut)
        return saved ? L10n::format("Saved. Press %@ to open the chat panel from any app.", name)
                     : L10n::format("Press %@ to open the chat panel from any app.", name);
    if (which == Capture::agentShortcut)
        return saved ? L10n::format("Saved. Press %@ to open the Agent Workbench from any app.", name)
                     : L10n::format("Press %@ to open the Agent Workbench from any app.", name);
    return saved ? L10n::format("Saved. Press %@ to open the Selection Assistant from any app.", name)
                 : L10n::format("Press %@ to open the Selection Assistant from any app.", name);
    // clang-format on
}

QString prompt(Capture which)
{
    // clang-format off
    if (which == Capture::hotkey)
        return L10n::string("Press a modifier or key now. Escape cancels.");
    if (which == Capture::shortcut || which == Capture::agentShortcut || which == Capture::selectionAssistantShortcut)
        return L10n::string("Press a key while holding Ctrl, Alt, Shift or Super. Escape cancels.");
    return L10n::string("Hold a modifier and press a key for a combination. Release it alone to keep the current single-key style. Escape cancels.");
    // clang-format on
}

bool sameShortcut(const Shortcut& a, const Shortcut& b)
{
    return a.modifiers == b.modifiers && a.keyCode == b.keyCode;
}

QPushButton* button(const QString& title, const QString& symbol)
{
    auto* result = new QPushButton(L10n::string(title));
    result->setIcon(SettingsUI::symbol(symbol, result->palette().color(QPalette::ButtonText), 12));
    result->setIconSize(QSize(12, 12));
    return result;
}

QWidget* buttonBar(const QList<QPushButton*>& buttons)
{
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QPushButton* each : buttons)
        layout->addWidget(each);
    layout->addStretch(1);
    return bar;
}

QWidget* shortcutRow(QWidget* first, QWidget* second)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    // Halves of equal width in every row, whatever their buttons ask for, so the cards line up.
    for (QWidget* half : {first, second}) {
        half->setSizePolicy(QSizePolicy::Ignored, half->sizePolicy().verticalPolicy());
        layout->addWidget(half, 1);
    }
    return row;
}

} // namespace

HotkeySettingsPane::HotkeySettingsPane(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , defaults(defaults)
{
    for (Row& row : rows) {
        row.key = SettingsUI::label(QString(), 20, QFont::Medium);
        row.status = SettingsUI::note(QString());
    }
    for (Capture which : shortcuts) {
        rows[index(which)].conflict = SettingsUI::note(QString());
        rows[index(which)].conflict->hide();
    }
    chatConflict = SettingsUI::note(QString());
    chatConflict->hide();
    setNote(rows[index(Capture::hotkey)].status,
            L10n::string("Hold your hotkey to record. Release it to insert the transcription."),
            PanelTheme::secondaryLabel());

    auto* reset = button(L10n::key("Reset to Ctrl"), QStringLiteral("arrow.counterclockwise"));
    connect(reset, &QPushButton::clicked, this, [this] { apply(TriggerKey::defaultKey()); });
    auto* prompt = button(L10n::key("Refinement Prompt…"), QStringLiteral("slider.horizontal.3"));
    connect(prompt, &QPushButton::clicked, this, [this] {
        stopCapture();
        if (onOpenRefinementPrompt)
            onOpenRefinementPrompt();
    });

    QWidget* hotkey = section(Capture::hotkey, QStringLiteral("keyboard"), {}, L10n::key("Record Hotkey"), {});
    hotkey->findChild<QHBoxLayout*>(QStringLiteral("buttons"))->insertWidget(1, reset);
    QWidget* refine = section(Capture::refinedDictation, QStringLiteral("sparkles"), {buttonBar({prompt})},
                              L10n::key("Record Refinement Key"), L10n::key("Clear Refinement Key"));
    QWidget* ask = section(Capture::question, QStringLiteral("waveform.bubble"), {}, L10n::key("Record Question Key"),
                           L10n::key("Clear Question Key"));
    QWidget* askAgent = section(Capture::agentQuestion, QStringLiteral("square.stack.3d.up"), {},
                                L10n::key("Record Agent Question Key"), L10n::key("Clear Agent Question Key"));
    QWidget* chat = section(Capture::shortcut, QStringLiteral("bubble.left.and.bubble.right"), {},
                            L10n::key("Record Shortcut"), L10n::key("Clear"));
    QWidget* agent = section(Capture::agentShortcut, QStringLiteral("square.stack.3d.up"), {},
                             L10n::key("Record Shortcut"), L10n::key("Clear"));
    QWidget* selection = section(Capture::selectionAssistantShortcut, QStringLiteral("text.cursor"), {},
                                 L10n::key("Record Shortcut"), L10n::key("Clear"));
    QWidget* selectionVoice = section(Capture::selectionVoice, QStringLiteral("waveform.and.magnifyingglass"), {},
                                      L10n::key("Record Key"), L10n::key("Clear"));

    const QList<QWidget*> entries {
        shortcutRow(hotkey, refine),
        shortcutRow(ask, askAgent),
        shortcutRow(chat, agent),
        shortcutRow(selection, selectionVoice),
        // clang-format off
        SettingsUI::note(L10n::key("Left and right modifier keys are recognized separately. Changes are saved immediately. Voice shortcuts pause while Settings has keyboard focus.")),
        // clang-format on
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SettingsUI::page(L10n::key("Shortcuts"),
                                       L10n::key("Configure hold-to-speak triggers and panel shortcuts."), entries));

    const std::optional<TriggerKey> stored = TriggerKey::load(defaults, prefix(Capture::hotkey));
    keyLabel(Capture::hotkey)->setText(stored ? stored->localizedDisplayName() : TriggerKey::defaultKey().localizedDisplayName());
    for (Capture which : holdKeys)
        renderHoldKey(which);
    renderShortcuts();
}

void HotkeySettingsPane::reserve(QLabel* note, const QStringList& texts)
{
    auto* grid = qobject_cast<QGridLayout*>(note->parentWidget()->layout());
    int line = 0;
    int column = 0;
    int lines = 0;
    int columns = 0;
    grid->getItemPosition(grid->indexOf(note), &line, &column, &lines, &columns);
    QList<QLabel*>& shadows = standIns[note];
    while (shadows.size() < texts.size()) {
        QLabel* shadow = SettingsUI::note(QString());
        shadow->setObjectName(QStringLiteral("standIn"));
        QSizePolicy policy = shadow->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        shadow->setSizePolicy(policy);
        shadow->hide();
        grid->addWidget(shadow, line, column);
        shadows.append(shadow);
    }
    for (qsizetype index = 0; index < shadows.size(); ++index)
        shadows[index]->setText(index < texts.size() ? texts[index] : QString());
}

void HotkeySettingsPane::reserveNotes()
{
    QStringList conflicts;
    for (Capture other : {Capture::hotkey, Capture::refinedDictation, Capture::question, Capture::agentQuestion,
                          Capture::selectionVoice, Capture::shortcut, Capture::agentShortcut,
                          Capture::selectionAssistantShortcut})
        conflicts.append(L10n::format("This key conflicts with %@. Choose a different key.", L10n::string(name(other))));
    // clang-format off
    reserve(statusLabel(Capture::hotkey), conflicts + QStringList {
        prompt(Capture::hotkey),
        L10n::string("Hold your hotkey to record. Release it to insert the transcription."),
        L10n::format("Saved. Hold %@ to record, then release to finish.", dictationKey().localizedDisplayName()),
        L10n::string("Capture cancelled. Your hotkey has not changed."),
    });
    for (Capture which : holdKeys)
        reserve(statusLabel(which), conflicts + QStringList {prompt(which), description(which),
            L10n::string("Now press a key while holding the modifier.")});
    for (Capture which : shortcuts) {
        const std::optional<Shortcut> stored = Shortcut::load(defaults, prefix(which));
        reserve(statusLabel(which), conflicts + QStringList {
            prompt(which),
            shortcutStatus(which, std::nullopt, false),
            shortcutStatus(which, stored, false),
            shortcutStatus(which, stored, true),
            L10n::string("Capture cancelled. Your shortcut has not changed."),
            L10n::string("This shortcut is already assigned to the other panel. Choose a different key."),
        });
    }
    const QString overlap = L10n::string("Pressing it also starts a recording, which is cancelled as the panel opens.");
    const QString toAgent = L10n::string("This shortcut is already assigned to the Agent Workbench. Choose a different key.");
    const QString toSelection = L10n::string("This shortcut is already assigned to the Selection Assistant. Choose a different key.");
    const QString toChat = L10n::string("This shortcut is already assigned to the Chat Panel. Choose a different key.");
    reserve(conflictNote(Capture::shortcut), {overlap});
    reserve(chatConflict, {toAgent, toSelection});
    reserve(conflictNote(Capture::agentShortcut), {overlap, toSelection,
        L10n::string("This shortcut matches the Chat Panel shortcut. Chat keeps priority until they are changed.")});
    reserve(conflictNote(Capture::selectionAssistantShortcut), {overlap, toChat, toAgent});
    // clang-format on
}

HotkeySettingsPane::~HotkeySettingsPane()
{
    if (monitoring || draining)
        qApp->removeEventFilter(this);
}

QWidget* HotkeySettingsPane::section(Capture which, const QString& symbol, const QList<QWidget*>& views,
                                     const QString& record, const QString& clear)
{
    Row& row = rows[index(which)];
    auto* display = new QWidget;
    auto* displayLayout = new QHBoxLayout(display);
    displayLayout->setContentsMargins(0, 0, 0, 0);
    displayLayout->setSpacing(8);
    auto* image = new QLabel;
    image->setPixmap(SettingsUI::symbol(symbol, PanelTheme::secondaryLabel().resolved(palette()), 18).pixmap(18, 18));
    displayLayout->addWidget(image, 0, Qt::AlignVCenter);
    displayLayout->addWidget(row.key, 1, Qt::AlignVCenter);

    auto* recordButton = button(record, QStringLiteral("record.circle"));
    connect(recordButton, &QPushButton::clicked, this, [this, which] { beginCapture(which); });
    QList<QPushButton*> buttons {recordButton};
    if (!clear.isEmpty()) {
        row.clear = button(clear, QStringLiteral("xmark.circle"));
        connect(row.clear, &QPushButton::clicked, this, [this, which] { this->clear(which); });
        buttons.append(row.clear);
    }
    QWidget* footer = buttonBar(buttons);
    footer->layout()->setObjectName(QStringLiteral("buttons"));

    // The notes share one column, each over hidden stand-ins of every text it can show: a note that
    // comes, goes or changes keeps the card's height, so its buttons and the cards below stay under
    // the pointer.
    auto* notes = new QWidget;
    auto* noteGrid = new QGridLayout(notes);
    noteGrid->setContentsMargins(0, 0, 0, 0);
    noteGrid->setVerticalSpacing(8);
    QList<QLabel*> noteLabels {row.status};
    if (row.conflict)
        noteLabels.append(row.conflict);
    if (which == Capture::shortcut)
        noteLabels.append(chatConflict);
    for (int line = 0; line < noteLabels.size(); ++line)
        noteGrid->addWidget(noteLabels[line], line, 0, Qt::AlignTop);

    QList<QWidget*> all {display, notes};
    all.append(views);
    return SettingsUI::section(name(which), all, footer);
}

bool HotkeySettingsPane::isHoldKey(Capture which)
{
    return std::find(holdKeys.begin(), holdKeys.end(), which) != holdKeys.end();
}

bool HotkeySettingsPane::isShortcut(Capture which)
{
    return std::find(shortcuts.begin(), shortcuts.end(), which) != shortcuts.end();
}

QString HotkeySettingsPane::prefix(Capture which)
{
    switch (which) {
    case Capture::hotkey: return TriggerKey::dictationPrefix;
    case Capture::refinedDictation: return TriggerKey::refinedDictationPrefix;
    case Capture::question: return TriggerKey::voiceAssistantPrefix;
    case Capture::agentQuestion: return TriggerKey::agentVoiceQuestionPrefix;
    case Capture::selectionVoice: return TriggerKey::selectionAssistantVoicePrefix;
    case Capture::shortcut: return Shortcut::chatPanelPrefix;
    case Capture::agentShortcut: return Shortcut::agentWorkbenchPrefix;
    case Capture::selectionAssistantShortcut: break;
    }
    return Shortcut::selectionAssistantPrefix;
}

QString HotkeySettingsPane::name(Capture which)
{
    switch (which) {
    case Capture::hotkey: return L10n::key("Hold to record");
    case Capture::refinedDictation: return L10n::key("Hold to refine");
    case Capture::question: return L10n::key("Hold to ask");
    case Capture::agentQuestion: return L10n::key("Hold to ask Agent");
    case Capture::selectionVoice: return L10n::key("Hold to ask Selection");
    case Capture::shortcut: return L10n::key("Chat Panel");
    case Capture::agentShortcut: return L10n::key("Agent Workbench");
    case Capture::selectionAssistantShortcut: break;
    }
    return L10n::key("Selection Assistant");
}

TriggerKey HotkeySettingsPane::dictationKey() const
{
    return TriggerKey::load(defaults, prefix(Capture::hotkey)).value_or(TriggerKey::defaultKey());
}

void HotkeySettingsPane::setNote(QLabel* note, const QString& text, const PanelTheme::Color& color)
{
    note->setText(text);
    // The role the label draws with: notes draw in the faint text colour's role.
    QPalette colors = note->palette();
    colors.setColor(note->foregroundRole(), color.resolved(palette()));
    note->setPalette(colors);
}

void HotkeySettingsPane::renderHoldKey(Capture which)
{
    const Row& row = rows[index(which)];
    const std::optional<TriggerKey> key = TriggerKey::load(defaults, prefix(which));
    setNote(row.key, key ? key->localizedDisplayName() : L10n::string("Not set"),
            key ? PanelTheme::label() : PanelTheme::secondaryLabel());
    row.clear->setEnabled(key.has_value());
    setNote(row.status, description(which), PanelTheme::secondaryLabel());
}

void HotkeySettingsPane::renderShortcut(Capture which, bool saved)
{
    const Row& row = rows[index(which)];
    const std::optional<Shortcut> shortcut = Shortcut::load(defaults, prefix(which));
    setNote(row.key, shortcut ? shortcut->localizedDisplayName() : L10n::string("Not set"),
            shortcut ? PanelTheme::label() : PanelTheme::secondaryLabel());
    row.clear->setEnabled(shortcut.has_value());
    setNote(row.status, shortcutStatus(which, shortcut, saved),
            saved && shortcut ? PanelTheme::systemGreen() : PanelTheme::secondaryLabel());

    const auto stored = [this](Capture other) { return Shortcut::load(defaults, prefix(other)); };
    const auto equalTo = [&](Capture other) {
        const std::optional<Shortcut> that = stored(other);
        return shortcut && that && sameShortcut(*shortcut, *that);
    };
    // clang-format off
    row.conflict->setText(L10n::string("Pressing it also starts a recording, which is cancelled as the panel opens."));
    row.conflict->setVisible(shortcut && overlapsDictationKey(*shortcut));
    QLabel* others = which == Capture::shortcut ? chatConflict : row.conflict;
    std::optional<QString> message;
    if (which == Capture::shortcut) {
        if (equalTo(Capture::agentShortcut))
            message = L10n::string("This shortcut is already assigned to the Agent Workbench. Choose a different key.");
        else if (equalTo(Capture::selectionAssistantShortcut))
            message = L10n::string("This shortcut is already assigned to the Selection Assistant. Choose a different key.");
    } else if (which == Capture::agentShortcut) {
        if (equalTo(Capture::shortcut))
            message = L10n::string("This shortcut matches the Chat Panel shortcut. Chat keeps priority until they are changed.");
        else if (equalTo(Capture::selectionAssistantShortcut))
            message = L10n::string("This shortcut is already assigned to the Selection Assistant. Choose a different key.");
    } else {
        if (equalTo(Capture::shortcut))
            message = L10n::string("This shortcut is already assigned to the Chat Panel. Choose a different key.");
        else if (equalTo(Capture::agentShortcut))
            message = L10n::string("This shortcut is already assigned to the Agent Workbench. Choose a different key.");
    }
    // clang-format on
    if (message) {
        others->setText(*message);
        others->show();
    } else if (which == Capture::shortcut) {
        chatConflict->hide();
    }
}

void HotkeySettingsPane::renderShortcuts()
{
    for (Capture which : shortcuts)
        renderShortcut(which, false);
    reserveNotes();
}

bool HotkeySettingsPane::holdKey(const TriggerKey& key, const Shortcut& shortcut)
{
    if (key.requiredModifiers == 0)
        return key.keyCode == shortcut.keyCode && key.kind == TriggerKey::Kind::keyCode;
    return key.keyCode == shortcut.keyCode && shortcut.modifiers == key.requiredModifiers;
}

bool HotkeySettingsPane::overlapsDictationKey(const Shortcut& shortcut) const
{
    const TriggerKey key = dictationKey();
    if (key.kind == TriggerKey::Kind::modifier)
        return key.modifier && (shortcut.modifiers & TriggerKey::flag(*key.modifier)) != 0;
    return key.requiredModifiers != 0 && key.keyCode == shortcut.keyCode && shortcut.modifiers == key.requiredModifiers;
}

void HotkeySettingsPane::beginCapture(Capture which)
{
    if (monitoring)
        return;
    current = which;
    setNote(statusLabel(which), prompt(which), PanelTheme::accentText());
    keys.reset();
    draining = false;
    qApp->installEventFilter(this);
    monitoring = true;
}

void HotkeySettingsPane::stopCapture()
{
    if (!monitoring) {
        releaseKeys();
        return;
    }
    monitoring = false;
    // The modifiers that ended the recording are still down, and the keys pressed with them belong to
    // the recording: given to the window, a Space would press the focused Record button.
    if (keys.flags() != 0 && QApplication::activeWindow() == window())
        draining = true;
    else
        qApp->removeEventFilter(this);
    pendingQuestionModifier.reset();
    const Capture which = *current;
    if (isHoldKey(which)) {
        renderHoldKey(which);
    } else if (isShortcut(which)) {
        renderShortcut(which, false);
        setNote(statusLabel(which), L10n::string("Capture cancelled. Your shortcut has not changed."),
                PanelTheme::secondaryLabel());
    } else {
        setNote(statusLabel(which), L10n::string("Capture cancelled. Your hotkey has not changed."),
                PanelTheme::secondaryLabel());
    }
    current.reset();
}

bool HotkeySettingsPane::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    // Key events reach the window first and then its widgets; only the widget step is taken, once.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || !(monitoring || draining) || target->window() != window()
        || QApplication::activeWindow() != window())
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // Accepted, so that no shortcut or menu takes the key; the press then comes here.
        event->accept();
        return true;
    }
    const std::optional<KeyEvent> translated = keys.translate(*static_cast<QKeyEvent*>(event));
    if (monitoring && translated)
        capture(*translated);
    else if (draining && keys.flags() == 0)
        releaseKeys();
    return true;
}

void HotkeySettingsPane::releaseKeys()
{
    if (!draining)
        return;
    draining = false;
    qApp->removeEventFilter(this);
}

void HotkeySettingsPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopCapture();
}

void HotkeySettingsPane::capture(const KeyEvent& event)
{
    if (!current)
        return;
    if (event.type == KeyEvent::Type::keyDown && event.keyCode == escape) {
        stopCapture();
        return;
    }
    const Capture which = *current;
    if (isHoldKey(which)) {
        captureOptionalHoldKey(event, which);
        return;
    }
    if (isShortcut(which)) {
        if (event.type != KeyEvent::Type::keyDown)
            return;
        if (const std::optional<Shortcut> shortcut = Shortcut::captured(event))
            apply(*shortcut, which);
        return;
    }
    if (event.type == KeyEvent::Type::keyDown) {
        TriggerKey key;
        key.kind = TriggerKey::Kind::keyCode;
        key.keyCode = event.keyCode;
        key.displayName = TriggerKey::displayNameFor(event, 0);
        apply(key);
    } else if (event.type == KeyEvent::Type::flagsChanged) {
        const auto side = TriggerKey::modifierKey(event.keyCode);
        if (!side || (event.flags & TriggerKey::flag(side->modifier)) == 0)
            return;
        TriggerKey key;
        key.modifier = side->modifier;
        key.keyCode = event.keyCode;
        key.displayName = side->name;
        apply(key);
    }
}

void HotkeySettingsPane::captureOptionalHoldKey(const KeyEvent& event, Capture which)
{
    if (event.type == KeyEvent::Type::flagsChanged) {
        const auto side = TriggerKey::modifierKey(event.keyCode);
        if (side && (event.flags & TriggerKey::flag(side->modifier)) != 0) {
            if (!pendingQuestionModifier) {
                TriggerKey key;
                key.modifier = side->modifier;
                key.keyCode = event.keyCode;
                key.displayName = side->name;
                pendingQuestionModifier = key;
            }
            setNote(statusLabel(which), L10n::string("Now press a key while holding the modifier."),
                PanelTheme::accentText());
            return;
        }
        if ((event.flags & ModifierFlag::combination) != 0 || !pendingQuestionModifier)
            return;
        // A copy: applying ends the capture, which forgets the pending key.
        const TriggerKey pending = *pendingQuestionModifier;
        applyOptionalHoldKey(pending, which);
        return;
    }
    if (event.type != KeyEvent::Type::keyDown)
        return;
    TriggerKey key;
    key.kind = TriggerKey::Kind::keyCode;
    key.keyCode = event.keyCode;
    key.requiredModifiers = event.flags & ModifierFlag::combination;
    key.displayName = TriggerKey::displayNameFor(event, key.requiredModifiers);
    pendingQuestionModifier.reset();
    applyOptionalHoldKey(key, which);
}

void HotkeySettingsPane::apply(const TriggerKey& key)
{
    stopCapture();
    QLabel* status = statusLabel(Capture::hotkey);
    for (Capture other : holdKeys) {
        const std::optional<TriggerKey> stored = TriggerKey::load(defaults, prefix(other));
        if (stored && key.conflicts(*stored)) {
            showConflict(name(other), status);
            return;
        }
    }
    key.save(defaults, prefix(Capture::hotkey));
    keyLabel(Capture::hotkey)->setText(key.localizedDisplayName());
    setNote(status, L10n::format("Saved. Hold %@ to record, then release to finish.", key.localizedDisplayName()),
            PanelTheme::systemGreen());
    if (onHotkeyChanged)
        onHotkeyChanged(key);
    renderShortcuts();
}

void HotkeySettingsPane::applyOptionalHoldKey(const TriggerKey& key, Capture which)
{
    stopCapture();
    std::optional<QString> clash;
    if (key.conflicts(dictationKey()))
        clash = name(Capture::hotkey);
    for (Capture other : holdKeys) {
        if (clash || other == which)
            continue;
        const std::optional<TriggerKey> stored = TriggerKey::load(defaults, prefix(other));
        if (stored && key.conflicts(*stored))
            clash = name(other);
    }
    for (Capture other : shortcuts) {
        if (clash)
            break;
        const std::optional<Shortcut> stored = Shortcut::load(defaults, prefix(other));
        if (stored && holdKey(key, *stored))
            clash = name(other);
    }
    if (clash) {
        showConflict(*clash, statusLabel(which));
        return;
    }
    key.save(defaults, prefix(which));
    renderHoldKey(which);
    fire(which, std::optional<TriggerKey>(key));
}

void HotkeySettingsPane::apply(const Shortcut& shortcut, Capture which)
{
    for (Capture other : holdKeys) {
        const std::optional<TriggerKey> stored = TriggerKey::load(defaults, prefix(other));
        if (stored && holdKey(*stored, shortcut)) {
            stopCapture();
            showConflict(name(other), statusLabel(which));
            return;
        }
    }
    for (Capture other : shortcuts) {
        const std::optional<Shortcut> stored = Shortcut::load(defaults, prefix(other));
        if (other != which && stored && sameShortcut(*stored, shortcut)) {
            stopCapture();
            setNote(statusLabel(which),
                    L10n::string("This shortcut is already assigned to the other panel. Choose a different key."),
                    PanelTheme::systemRed());
            return;
        }
    }
    stopCapture();
    shortcut.save(defaults, prefix(which));
    renderShortcut(which, true);
    reserveNotes();
    fire(which, std::optional<Shortcut>(shortcut));
}

void HotkeySettingsPane::clear(Capture which)
{
    if (isHoldKey(which)) {
        stopCapture();
        TriggerKey::clear(defaults, prefix(which));
        renderHoldKey(which);
        fire(which, std::optional<TriggerKey>());
    } else if (isShortcut(which)) {
        Shortcut::clear(defaults, prefix(which));
        renderShortcuts();
        fire(which, std::optional<Shortcut>());
    }
}

void HotkeySettingsPane::showConflict(const QString& with, QLabel* note)
{
    setNote(note, L10n::format("This key conflicts with %@. Choose a different key.", L10n::string(with)),
            PanelTheme::systemRed());
}

void HotkeySettingsPane::fire(Capture which, const std::optional<TriggerKey>& key)
{
    const auto& slot = which == Capture::refinedDictation ? onRefinedDictationKeyChanged
        : which == Capture::question                      ? onQuestionKeyChanged
        : which == Capture::agentQuestion                 ? onAgentQuestionKeyChanged
                                                          : onSelectionVoiceKeyChanged;
    if (slot)
        slot(key);
}

void HotkeySettingsPane::fire(Capture which, const std::optional<Shortcut>& shortcut)
{
    const auto& slot = which == Capture::shortcut ? onShortcutChanged
        : which == Capture::agentShortcut         ? onAgentShortcutChanged
                                                  : onSelectionAssistantShortcutChanged;
    if (slot)
        slot(shortcut);
}
