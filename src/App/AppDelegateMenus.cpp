#include "App/AppDelegate.h"
#include "App/PickerMenuStyle.h"

#include "App/StatusBarIcon.h"
#include "Features/Agents/AgentWorkbenchPanel.h"
#include "Features/Chat/ChatPanel.h"
#include "Features/Localization/L10n.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Features/SelectionAssistant/SelectionAssistantPanel.h"
#include "Features/Settings/Panes/AppearanceSettingsPane.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/OverlayPanel.h"
#include "Platform/Log.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QWidget>

namespace
{

// The standard edit commands go to the widget with keyboard focus, when it has a slot of that name
// (line and text editors do).
void sendToFocusWidget(const char* slot)
{
    QWidget* widget = QApplication::focusWidget();
    if (!widget)
        return;
    const QByteArray signature = QByteArray(slot) + "()";
    if (widget->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(widget, slot);
}

void showPanelShortcut(QAction& item, const std::optional<Shortcut>& shortcut)
{
    // Qt would name the keys in its own words ("Meta"); the text after the tab names them as the rest
    // of the interface does.
    const QString title = item.text().section(QLatin1Char('\t'), 0, 0);
    item.setShortcut(shortcut ? shortcut->menuKeyEquivalent() : QKeySequence());
    item.setText(shortcut ? title + QLatin1Char('\t') + shortcut->localizedDisplayName() : title);
}

} // namespace

void AppDelegate::setupMainMenu()
{
    auto bar = std::make_unique<QMenuBar>();
    QMenu* application = bar->addMenu(QApplication::applicationName());
    application->addAction(L10n::string(QStringLiteral("Settings…")), this, [this] { openSettings(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    application->addAction(L10n::string(QStringLiteral("Agent Workbench…")), this, [this] { toggleAgentWorkbench(); });
    application->addAction(
        L10n::string(QStringLiteral("Selection Assistant…")), this, [this] { toggleSelectionAssistant(); });
    application->addSeparator();
    application->addAction(L10n::string(QStringLiteral("Quit Tolvane")), this, [this] { quit(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* edit = bar->addMenu(L10n::string(QStringLiteral("Edit")));
    struct EditCommand {
        QString title;
        const char* slot;
        QKeySequence key;
    };
    const EditCommand commands[] = {
        { L10n::key("Undo"), "undo", QKeySequence(Qt::CTRL | Qt::Key_Z) },
        { L10n::key("Redo"), "redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) },
        { QString(), nullptr, {} },
        { L10n::key("Cut"), "cut", QKeySequence(Qt::CTRL | Qt::Key_X) },
        { L10n::key("Copy"), "copy", QKeySequence(Qt::CTRL | Qt::Key_C) },
        { L10n::key("Paste"), "paste", QKeySequence(Qt::CTRL | Qt::Key_V) },
        { L10n::key("Select All"), "selectAll", QKeySequence(Qt::CTRL | Qt::Key_A) },
    };
    for (const EditCommand& command : commands) {
        if (!command.slot) {
            edit->addSeparator();
            continue;
        }
        edit->addAction(L10n::string(command.title), edit, [slot = command.slot] { sendToFocusWidget(slot); })
            ->setShortcut(command.key);
    }
    mainMenuBar = std::move(bar);
}

void AppDelegate::installMainMenu(QWidget& window) const
{
    if (!mainMenuBar)
        return;
    for (const QAction* menu : mainMenuBar->actions())
        for (QAction* item : menu->menu()->actions())
            if (!item->isSeparator())
                window.addAction(item);
}

void AppDelegate::setupStatusMenu()
{
    const bool recoveryHeld = copyMenuItem && copyMenuItem->isEnabled();
    auto menu = std::make_unique<QMenu>();

    // The status line: a label, which choosing does nothing with.
    statusMenuItem = menu->addAction(QString());
    statusMenuItem->setEnabled(false);
    menu->addSeparator();
    enableMenuItem = menu->addAction(L10n::string(QStringLiteral("Enabled")), this, [this] { toggleEnabled(); });
    enableMenuItem->setCheckable(true);
    enableMenuItem->setChecked(enabled);

    // A picker submenu: each item carries its value as data; check marks are set as it opens.
    auto addPicker = [&](const QString& title, const QList<QPair<QString, QString>>& entries,
                         void (AppDelegate::*choose)(const QAction*)) {
        QMenu* picker = menu->addMenu(title);
        auto* look = new PickerMenuStyle;
        look->setParent(picker);
        picker->setStyle(look);
        for (const auto& [entryTitle, value] : entries) {
            QAction* item = picker->addAction(entryTitle);
            item->setData(value);
            item->setCheckable(true);
            connect(item, &QAction::triggered, this, [this, item, choose] { (this->*choose)(item); });
        }
        connect(picker, &QMenu::aboutToShow, this, [this, picker] { menuNeedsUpdate(picker); });
        return picker;
    };
    promptMenu = addPicker(L10n::string(QStringLiteral("Correction Prompt")),
        { { L10n::string(QStringLiteral("Correct mistakes only")),
              LLMRefiner::rawValue(LLMRefiner::PromptPreset::standard) },
            { L10n::string(QStringLiteral("Spoken to written")),
                LLMRefiner::rawValue(LLMRefiner::PromptPreset::written) },
            { L10n::string(QStringLiteral("Custom…")), LLMRefiner::rawValue(LLMRefiner::PromptPreset::custom) } },
        &AppDelegate::choosePromptPreset);
    polishPromptMenu = addPicker(L10n::string(QStringLiteral("Polish Prompt")),
        { { L10n::string(QStringLiteral("Light polish")), LLMRefiner::rawValue(LLMRefiner::PolishPromptPreset::light) },
            { L10n::string(QStringLiteral("Fluent polish")),
                LLMRefiner::rawValue(LLMRefiner::PolishPromptPreset::fluent) },
            { L10n::string(QStringLiteral("Concise & formal")),
                LLMRefiner::rawValue(LLMRefiner::PolishPromptPreset::concise) },
            { L10n::string(QStringLiteral("Custom…")), LLMRefiner::rawValue(LLMRefiner::PolishPromptPreset::custom) } },
        &AppDelegate::choosePolishPromptPreset);
    QList<QPair<QString, QString>> styles;
    for (const OverlayAppearance::Style& style : OverlayAppearance::Style::allCases())
        styles.append({ style.title(), style.rawValue() });
    appearanceMenu = addPicker(L10n::string(QStringLiteral("Overlay Style")), styles, &AppDelegate::chooseOverlayStyle);
    connect(appearanceMenu, &QMenu::hovered, this,
        [this, picker = appearanceMenu](QAction* item) { menuWillHighlight(picker, item); });
    connect(appearanceMenu, &QMenu::aboutToHide, this, [this, picker = appearanceMenu] { menuDidClose(picker); });
    menu->addSeparator();

    chatMenuItem = menu->addAction(L10n::string(QStringLiteral("Chat Panel…")), this, [this] { toggleChatPanel(); });
    agentMenuItem
        = menu->addAction(L10n::string(QStringLiteral("Agent Workbench…")), this, [this] { toggleAgentWorkbench(); });
    selectionAssistantMenuItem = menu->addAction(
        L10n::string(QStringLiteral("Selection Assistant…")), this, [this] { toggleSelectionAssistant(); });
    menu->addAction(L10n::string(QStringLiteral("History…")), this, [this] { openHistory(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    menu->addSeparator();

    cancelMenuItem
        = menu->addAction(L10n::string(QStringLiteral("Cancel Current Input")), this, [this] { cancelInput(); });
    cancelMenuItem->setEnabled(false);
    copyMenuItem = menu->addAction(L10n::string(QStringLiteral("Copy Recent Result")), this, [this] { copyResult(); });
    copyMenuItem->setEnabled(false);
    clearMenuItem
        = menu->addAction(L10n::string(QStringLiteral("Clear Recent Result")), this, [this] { clearResult(); });
    clearMenuItem->setEnabled(false);
    menu->addSeparator();

    menu->addAction(L10n::string(QStringLiteral("Settings…")), this, [this] { openSettings(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QAction* quitItem = menu->addAction(L10n::string(QStringLiteral("Quit Tolvane")), this, [this] { quit(); });
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitItem->setObjectName(QStringLiteral("quit"));

    updatePanelMenuShortcuts();
    statusItemIcon->setContextMenu(menu.get());
    statusMenu = std::move(menu);
    updateInputControls();
    // A rebuild (a language change) keeps a recovery text reachable.
    copyMenuItem->setEnabled(recoveryHeld);
    clearMenuItem->setEnabled(recoveryHeld);
}

void AppDelegate::updatePanelMenuShortcuts()
{
    if (chatMenuItem)
        showPanelShortcut(*chatMenuItem, keyMonitor->shortcut());
    if (agentMenuItem)
        showPanelShortcut(*agentMenuItem, keyMonitor->agentShortcut());
    if (selectionAssistantMenuItem)
        showPanelShortcut(*selectionAssistantMenuItem, keyMonitor->selectionAssistantShortcut());
}

void AppDelegate::updateStatusIcon(bool recording)
{
    if (!statusItemIcon)
        return;
    const QColor ink = recording ? StatusBarIcon::recordingTint()
                                 : StatusBarIcon::ink(QApplication::palette().color(QPalette::Window));
    statusItemIcon->setIcon(StatusBarIcon::makeImage(recording, ink));
    statusItemIcon->setToolTip(
        recording ? L10n::string(QStringLiteral("Tolvane is listening")) : L10n::string(QStringLiteral("Tolvane")));
}

void AppDelegate::menuNeedsUpdate(QMenu* menu)
{
    QString current;
    if (menu == appearanceMenu)
        current = OverlayAppearance::load(UserDefaults::standard()).style.rawValue();
    else if (menu == polishPromptMenu)
        current = LLMRefiner::rawValue(LLMRefiner::shared().polishPromptPreset());
    else if (menu == promptMenu)
        current = LLMRefiner::rawValue(LLMRefiner::shared().promptPreset());
    else
        return;
    for (QAction* item : menu->actions())
        item->setChecked(item->data().toString() == current);
}

void AppDelegate::menuWillHighlight(QMenu* menu, QAction* item)
{
    if (menu != appearanceMenu)
        return;
    const auto style = item ? OverlayAppearance::Style::fromRawValue(item->data().toString()) : std::nullopt;
    if (!style || session().state() != InputSessionCoordinator::State::idle) {
        if (appearancePreview)
            appearancePreview->dismiss();
        return;
    }
    OverlayAppearance appearance = OverlayAppearance::load(UserDefaults::standard());
    appearance.style = *style;
    if (!appearancePreview)
        appearancePreview = std::make_unique<OverlayPanel>();
    appearancePreview->showAppearancePreview(appearance);
    // The preview shows the look, not the place: it must hide none of the menus it is chosen from.
    QList<QRect> menus;
    for (const QMenu* open : {statusMenu.get(), appearanceMenu})
        if (open && open->isVisible())
            menus.append(open->geometry());
    appearancePreview->keepClearOf(menus);
}

void AppDelegate::menuDidClose(QMenu* menu)
{
    if (menu == appearanceMenu && appearancePreview)
        appearancePreview->dismiss();
}

void AppDelegate::choosePromptPreset(const QAction* item)
{
    LLMRefiner& refiner = LLMRefiner::shared();
    const auto preset = LLMRefiner::promptPresetFromRawValue(item->data().toString());
    if (!preset || *preset == refiner.promptPreset())
        return;
    refiner.defaults.setString(LLMRefiner::promptPresetKey, LLMRefiner::rawValue(*preset));
    if (settingsWindow)
        settingsWindow->refreshRefinementPrompt();
}

void AppDelegate::choosePolishPromptPreset(const QAction* item)
{
    LLMRefiner& refiner = LLMRefiner::shared();
    const auto preset = LLMRefiner::polishPromptPresetFromRawValue(item->data().toString());
    if (!preset || *preset == refiner.polishPromptPreset())
        return;
    refiner.setPolishPromptPreset(*preset);
    if (settingsWindow)
        settingsWindow->refreshRefinementPrompt();
}

void AppDelegate::chooseOverlayStyle(const QAction* item)
{
    const auto style = OverlayAppearance::Style::fromRawValue(item->data().toString());
    if (!style)
        return;
    OverlayAppearance appearance = OverlayAppearance::load(UserDefaults::standard());
    if (appearance.style == *style)
        return;
    appearance.style = *style;
    appearance.save(UserDefaults::standard());
    if (settingsWindow)
        settingsWindow->appearancePane().reloadAppearance();
}

void AppDelegate::toggleEnabled()
{
    enabled = !enabled;
    if (enableMenuItem)
        enableMenuItem->setChecked(enabled);
    if (!enabled)
        stopVoiceActivity();
    refreshPermissions();
    if (enabled && !permissionsReady())
        showSettings(SettingsWindow::Page::permissions);
}

void AppDelegate::toggleChatPanel()
{
    dismissQuestions();
    ChatPanel& panel = chatPanel();
    if (panel.isVisible())
        panel.dismiss();
    else
        panel.present();
}

void AppDelegate::toggleAgentWorkbench()
{
    dismissQuestions();
    AgentWorkbenchPanel& panel = agentPanel();
    if (panel.isVisible())
        panel.dismiss();
    else
        panel.present();
}

void AppDelegate::toggleSelectionAssistant()
{
    dismissQuestions();
    SelectionAssistantPanel& panel = selectionAssistantPanel();
    if (panel.isVisible()) {
        panel.dismiss();
        return;
    }
    stopVoiceActivity();
    const SelectionVoiceCoordinating::CaptureContext capture = captureSelectionContext();
    panel.present(capture.context, capture.screenshotLoadingFor, capture.screenshotMode, capture.message);
}

void AppDelegate::openHistory()
{
    showSettings(SettingsWindow::Page::history);
}

void AppDelegate::cancelInput()
{
    stopVoiceActivity();
}

void AppDelegate::copyResult()
{
    const std::optional<QString> text = session().recentResult();
    // When the clipboard refuses the text, the session keeps it for another try.
    if (text && Pasteboard::shared().setString(*text))
        session().clearRecovery();
}

void AppDelegate::clearResult()
{
    session().clearRecovery();
}

void AppDelegate::openSettings()
{
    showSettings(std::nullopt);
}

void AppDelegate::quit()
{
    keyMonitor->stop();
    Log::info(QStringLiteral("AppDelegate"), QStringLiteral("Quit requested from the status menu"));
    QApplication::quit();
}
