#include "Features/Settings/SettingsWindow.h"

#include "Features/FileTranscription/FileTranscribing.h"
#include "Features/Localization/L10n.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"
#include "Features/Settings/Panes/AgentSettingsPane.h"
#include "Features/Settings/Panes/GeneralSettingsPane.h"
#include "Features/Settings/Panes/AppearanceSettingsPane.h"
#include "Features/Settings/Panes/HistorySettingsPane.h"
#include "Features/Settings/Panes/HotkeySettingsPane.h"
#include "Features/Settings/Panes/OverviewSettingsPane.h"
#include "Features/Settings/Panes/PermissionsSettingsPane.h"
#include "Features/Settings/Panes/SpeechSettingsPane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>
#include <QWidget>

const QList<SettingsWindow::Page>& SettingsWindow::allPages()
{
    static const QList<Page> all { Page::overview, Page::general, Page::shortcuts, Page::permissions, Page::appearance,
        Page::speech, Page::correctionAndPolish, Page::modelServices, Page::agents, Page::history,
        Page::transcribeFile };
    return all;
}

QString SettingsWindow::title(Page page)
{
    switch (page) {
    case Page::overview:
        return L10n::key("Overview");
    case Page::general:
        return L10n::key("General");
    case Page::shortcuts:
        return L10n::key("Shortcuts");
    case Page::permissions:
        return L10n::key("Permissions");
    case Page::appearance:
        return L10n::key("Appearance");
    case Page::speech:
        return L10n::key("Speech");
    case Page::correctionAndPolish:
        return L10n::key("Correction & Polish");
    case Page::modelServices:
        return L10n::key("Model Services");
    case Page::agents:
        return L10n::key("Agents");
    case Page::history:
        return L10n::key("History");
    case Page::transcribeFile:
        break;
    }
    return L10n::key("Transcribe File");
}

SettingsWindow::SettingsWindow(
    VoiceHistoryStore& historyStore, VoiceHistorySyncing& historySync, FileTranscribing& fileTranscription)
    : frame(std::make_unique<QWidget>())
    , sidebar(new QListWidget(frame.get()))
    , pages(new QStackedWidget(frame.get()))
    , overview(new OverviewSettingsPane(historyStore))
    , general(new GeneralSettingsPane(UserDefaults::standard(), LoginItem::shared()))
    , speech(new SpeechSettingsPane)
    , permissions(new PermissionsSettingsPane)
    , hotkeys(new HotkeySettingsPane(UserDefaults::standard()))
    , history(new HistorySettingsPane(historyStore, historySync))
    , agents(new AgentSettingsPane)
    , appearance(new AppearanceSettingsPane(UserDefaults::standard()))
{
    frame->setWindowTitle(L10n::string(QStringLiteral("Tolvane Settings")));
    frame->resize(1120, 760);
    frame->setMinimumSize(1000, 600);
    sidebar->setFixedWidth(230);
    for (Page page : allPages()) {
        sidebar->addItem(L10n::string(title(page)));
        if (page == Page::overview)
            pages->addWidget(overview);
        else if (page == Page::general)
            pages->addWidget(general);
        else if (page == Page::permissions)
            pages->addWidget(permissions);
        else if (page == Page::shortcuts)
            pages->addWidget(hotkeys);
        else if (page == Page::speech)
            pages->addWidget(speech);
        else if (page == Page::history)
            pages->addWidget(history);
        else if (page == Page::agents)
            pages->addWidget(agents);
        else if (page == Page::appearance)
            pages->addWidget(appearance);
        else
            pages->addWidget(new QWidget);
    }
    auto* layout = new QHBoxLayout(frame.get());
    layout->addWidget(sidebar);
    layout->addWidget(pages, 1);
    connect(sidebar, &QListWidget::currentRowChanged, pages, &QStackedWidget::setCurrentIndex);
    sidebar->setCurrentRow(0);

    overview->onHistory = [this] { show(Page::history); };
    general->onLanguageChanged = [this](AppLanguage language) {
        if (onLanguageChanged)
            onLanguageChanged(language);
    };
    general->onSoundPreview = [this](InputCuePlaying::Cue cue, const InputSoundSettings& settings) {
        if (onSoundPreview)
            onSoundPreview(cue, settings);
    };
    speech->canTestRecognition = [&fileTranscription] { return !fileTranscription.isBusy(); };
    speech->onConfigurationChanged = [this] {
        if (onConfigurationChanged)
            onConfigurationChanged();
    };
    permissions->onPermissionAction = [this](PermissionManager::Permission permission) {
        if (onPermissionAction)
            onPermissionAction(permission);
    };
    permissions->onCheckAgain = [this] {
        if (onCheckPermissions)
            onCheckPermissions();
    };
    hotkeys->onHotkeyChanged = [this](const TriggerKey& key) {
        if (onHotkeyChanged)
            onHotkeyChanged(key);
    };
    const auto forward = [](auto& slot) {
        return [&slot](const auto& value) {
            if (slot)
                slot(value);
        };
    };
    hotkeys->onRefinedDictationKeyChanged = forward(onRefinedDictationKeyChanged);
    hotkeys->onQuestionKeyChanged = forward(onQuestionKeyChanged);
    hotkeys->onAgentQuestionKeyChanged = forward(onAgentQuestionKeyChanged);
    hotkeys->onSelectionVoiceKeyChanged = forward(onSelectionVoiceKeyChanged);
    hotkeys->onShortcutChanged = forward(onShortcutChanged);
    hotkeys->onAgentShortcutChanged = forward(onAgentShortcutChanged);
    hotkeys->onSelectionAssistantShortcutChanged = forward(onSelectionAssistantShortcutChanged);
    agents->onConfigurationChanged = [this] {
        if (onConfigurationChanged)
            onConfigurationChanged();
    };
    frame->installEventFilter(this);
}

SettingsWindow::~SettingsWindow()
{
    frame->removeEventFilter(this);
}

SettingsWindow::Page SettingsWindow::currentPage() const
{
    return allPages().value(sidebar->currentRow(), Page::overview);
}

void SettingsWindow::show(std::optional<Page> page)
{
    if (page)
        sidebar->setCurrentRow(int(allPages().indexOf(*page)));
    frame->show();
    frame->raise();
    frame->activateWindow();
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frame.get()) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            if (onFocusChanged)
                onFocusChanged(true);
            break;
        case QEvent::Close:
            speech->cancelTest();
            [[fallthrough]];
        case QEvent::WindowDeactivate:
            hotkeys->stopCapture();
            appearance->dismissPositionPreview();
            if (onFocusChanged)
                onFocusChanged(false);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
