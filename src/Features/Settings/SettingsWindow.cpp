#include "Features/Settings/SettingsWindow.h"

#include "Features/FileTranscription/FileTranscribing.h"
#include "Features/FileTranscription/FileTranscriptionPane.h"
#include "Features/FileTranscription/FileTranscriptionService.h"
#include "Features/Localization/L10n.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"
#include "Features/Settings/Panes/AgentSettingsPane.h"
#include "Features/Settings/Panes/GeneralSettingsPane.h"
#include "Features/Settings/Panes/AppearanceSettingsPane.h"
#include "Features/Settings/Panes/HistorySettingsPane.h"
#include "Features/Settings/Panes/HotkeySettingsPane.h"
#include "Features/Settings/Panes/LLMSettingsPane.h"
#include "Features/Settings/Panes/OverviewSettingsPane.h"
#include "Features/Settings/Panes/PermissionsSettingsPane.h"
#include "Features/Settings/Panes/SpeechSettingsPane.h"
#include "Features/Settings/Panes/TextProcessingSettingsPane.h"
#include "Features/Settings/SettingsSidebar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <algorithm>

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

QString SettingsWindow::symbol(Page page)
{
    switch (page) {
    case Page::overview:
        return QStringLiteral("chart.bar.xaxis");
    case Page::general:
        return QStringLiteral("gearshape");
    case Page::shortcuts:
        return QStringLiteral("keyboard");
    case Page::permissions:
        return QStringLiteral("lock.shield");
    case Page::appearance:
        return QStringLiteral("paintpalette");
    case Page::speech:
        return QStringLiteral("waveform");
    case Page::correctionAndPolish:
        return QStringLiteral("wand.and.stars");
    case Page::modelServices:
        return QStringLiteral("sparkles");
    case Page::agents:
        return QStringLiteral("square.stack.3d.up");
    case Page::history:
        return QStringLiteral("clock.arrow.circlepath");
    case Page::transcribeFile:
        break;
    }
    return QStringLiteral("doc.text");
}

namespace {

QList<SettingsSidebar::Item> sidebarItems()
{
    QList<SettingsSidebar::Item> items;
    for (SettingsWindow::Page page : SettingsWindow::allPages())
        items.append({L10n::string(SettingsWindow::title(page)), SettingsWindow::symbol(page)});
    return items;
}

bool askToDiscard(QWidget* parent)
{
    QMessageBox alert(parent);
    alert.setIcon(QMessageBox::Warning);
    alert.setText(L10n::string(L10n::key("Settings have unsaved changes")));
    alert.setInformativeText(
        L10n::string(L10n::key("Keep editing to save your changes, or discard unsaved settings. Input sounds are already saved.")));
    QPushButton* keep = alert.addButton(L10n::string(L10n::key("Keep Editing")), QMessageBox::RejectRole);
    QPushButton* discard = alert.addButton(L10n::string(L10n::key("Discard Changes")), QMessageBox::DestructiveRole);
    alert.setDefaultButton(keep);
    alert.setEscapeButton(keep);
    alert.exec();
    return alert.clickedButton() == discard;
}

} // namespace

SettingsWindow::SettingsWindow(
    VoiceHistoryStore& historyStore, VoiceHistorySyncing& historySync, FileTranscribing& fileTranscription)
    : frame(std::make_unique<QWidget>())
    , sidebar(new SettingsSidebar(sidebarItems()))
    , split(new QSplitter(Qt::Horizontal, frame.get()))
    , pages(new QStackedWidget)
    , general(new GeneralSettingsPane(UserDefaults::standard(), LoginItem::shared()))
    , hotkeys(new HotkeySettingsPane(UserDefaults::standard()))
    , speech(new SpeechSettingsPane)
    , appearance(new AppearanceSettingsPane(UserDefaults::standard()))
    , textProcessing(new TextProcessingSettingsPane)
    , agents(new AgentSettingsPane)
    , modelServices(new LLMSettingsPane)
    , permissions(new PermissionsSettingsPane)
    , overview(new OverviewSettingsPane(historyStore))
    , history(new HistorySettingsPane(historyStore, historySync))
{
    frame->setWindowTitle(L10n::string(QStringLiteral("Tolvane Settings")));
    frame->setMinimumSize(1000, 600);
    sidebar->setMinimumWidth(210);
    sidebar->setMaximumWidth(260);
    // The page draws the real service's state; a stand-in of the shell's tests has none to draw.
    if (auto* files = dynamic_cast<FileTranscriptionService*>(&fileTranscription)) {
        fileTranscriptionPage = new FileTranscriptionPane(*files);
        fileTranscriptionPage->onSpeechSettings = [this] { show(Page::speech); };
        fileTranscriptionPage->onHistory = [this] { show(Page::history); };
    }
    for (Page page : allPages()) {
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
        else if (page == Page::modelServices)
            pages->addWidget(modelServices);
        else if (page == Page::correctionAndPolish)
            pages->addWidget(textProcessing);
        else if (page == Page::history)
            pages->addWidget(history);
        else if (page == Page::agents)
            pages->addWidget(agents);
        else if (page == Page::appearance)
            pages->addWidget(appearance);
        else if (page == Page::transcribeFile && fileTranscriptionPage)
            pages->addWidget(fileTranscriptionPage);
        else
            pages->addWidget(new QWidget);
    }
    split->addWidget(sidebar);
    split->addWidget(pages);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    sidebar->onSelect = [this](int row) { pages->setCurrentIndex(row); };
    sidebar->select(0);
    restoreFrame();
    split->setSizes({230, frame->width() - 230});

    onConfirmDiscard = [this] { return askToDiscard(frame.get()); };
    // In the order the question names them: whichever holds the edits, all of them discard.
    guardedPages.append({[this] { return speech->hasUnsavedChanges(); }, [this] { speech->discardChanges(); }});
    guardedPages.append(
        {[this] { return modelServices->hasUnsavedChanges(); }, [this] { modelServices->discardChanges(); }});
    guardedPages.append({[this] { return history->hasUnsavedChanges(); }, [this] { history->discardChanges(); }});

    overview->onHistory = [this] { show(Page::history); };
    general->onLanguageChanged = [this](AppLanguage language) {
        if (shouldClose() && onLanguageChanged)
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
    modelServices->onConfigurationChanged = [this] {
        textProcessing->refresh();
        if (onConfigurationChanged)
            onConfigurationChanged();
    };
    textProcessing->onConfigurationChanged = [this] {
        modelServices->refreshProfiles();
        if (onConfigurationChanged)
            onConfigurationChanged();
    };
    textProcessing->onOpenModelServices = [this] { show(Page::modelServices); };
    permissions->onPermissionAction = [this](PermissionManager::Permission permission) {
        if (onPermissionAction)
            onPermissionAction(permission);
    };
    permissions->onCheckAgain = [this] {
        if (onCheckPermissions)
            onCheckPermissions();
    };
    hotkeys->onOpenRefinementPrompt = [this] {
        show(Page::correctionAndPolish);
        textProcessing->focusPolishPromptEditor();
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
    frameSaving = new QTimer(this);
    frameSaving->setSingleShot(true);
    frameSaving->setInterval(500);
    QObject::connect(frameSaving, &QTimer::timeout, this, [this] {
        if (frame->isVisible())
            saveFrame();
    });
    frame->installEventFilter(this);
}

SettingsWindow::~SettingsWindow()
{
    frame->removeEventFilter(this);
    // Quitting with the window open never closes it: keep where it was all the same.
    if (frame->isVisible())
        saveFrame();
}

void SettingsWindow::refreshRefinementPrompt()
{
    textProcessing->refresh();
}

SettingsWindow::Page SettingsWindow::currentPage() const
{
    return allPages().value(sidebar->selectedRow(), Page::overview);
}

bool SettingsWindow::shouldClose()
{
    const bool unsaved = std::any_of(guardedPages.cbegin(), guardedPages.cend(),
                                     [](const GuardedPage& page) { return page.hasUnsavedChanges(); });
    if (!unsaved)
        return true;
    if (!onConfirmDiscard || !onConfirmDiscard())
        return false;
    for (const GuardedPage& page : guardedPages)
        page.discardChanges();
    return true;
}

void SettingsWindow::restoreFrame()
{
    const QSize standard(1120, 760);
    const QStringList parts = UserDefaults::standard().string(frameKey).value_or(QString()).split(u' ');
    QList<int> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        numbers.append(part.toInt(&ok));
        if (!ok)
            break;
    }
    if (numbers.size() == 4 && parts.size() == 4) {
        const QRect saved(numbers[0], numbers[1], std::max(numbers[2], frame->minimumWidth()),
                          std::max(numbers[3], frame->minimumHeight()));
        // A frame left on a screen that is gone, or mostly off every screen, is not restored.
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect visible = screen->availableGeometry().intersected(saved);
            if (visible.width() >= 200 && visible.height() >= 100) {
                frame->setGeometry(saved);
                return;
            }
        }
    }
    frame->resize(standard);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(), standard);
        centred.moveCenter(screen->availableGeometry().center());
        frame->move(centred.topLeft());
    }
}

void SettingsWindow::saveFrame() const
{
    const QRect saved = frame->geometry();
    UserDefaults::standard().setString(frameKey, QStringLiteral("%1 %2 %3 %4")
                                                     .arg(saved.x())
                                                     .arg(saved.y())
                                                     .arg(saved.width())
                                                     .arg(saved.height()));
}

void SettingsWindow::show(std::optional<Page> page)
{
    if (page)
        sidebar->select(int(allPages().indexOf(*page)));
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
            if (!shouldClose()) {
                event->ignore();
                return true;
            }
            saveFrame();
            hotkeys->stopCapture();
            appearance->dismissPositionPreview();
            modelServices->cancelTest();
            speech->cancelTest();
            if (onFocusChanged)
                onFocusChanged(false);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (frame->isVisible())
                frameSaving->start();
            break;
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
