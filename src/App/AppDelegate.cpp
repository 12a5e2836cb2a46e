#include "App/AppDelegate.h"

#include "App/InputSoundPlayer.h"
#include "App/VoiceCommandAlert.h"
#include "Features/Agents/AgentVoiceQuestionCoordinator.h"
#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentProcess.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Agents/AgentWorkbenchPanel.h"
#include "Features/Agents/AgentWorkbenchView.h"
#include "Features/Chat/ChatConversation.h"
#include "Features/Chat/ChatHistory.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatPanel.h"
#include "Features/Chat/ChatPanelView.h"
#include "Features/FileTranscription/FileMediaReader.h"
#include "Features/FileTranscription/FileTranscriptionService.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncClient.h"
#include "Features/Localization/L10n.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Features/SelectionAssistant/ActiveWindowScreenshot.h"
#include "Features/SelectionAssistant/SelectionAssistantHistory.h"
#include "Features/SelectionAssistant/SelectionAssistantPanel.h"
#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Features/SelectionAssistant/SelectionVoiceCoordinator.h"
#include "Features/Settings/Panes/PermissionsSettingsPane.h"
#include "Features/Settings/Panes/SpeechSettingsPane.h"
#include "Features/Speech/OverlayPanel.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Features/Speech/SpeechEngine.h"
#include "Features/TextInsertion/PasteboardLoan.h"
#include "Features/TextInsertion/TextInjector.h"
#include "Features/VoiceAssistant/VoiceAssistantCoordinator.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Keychain.h"
#include "Platform/Linux/X11EventTap.h"
#include "Platform/Log.h"
#include "Platform/Pasteboard.h"
#include "Platform/PermissionSources.h"
#include "Platform/ProcessRunner.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace
{

const QString component = QStringLiteral("AppDelegate");
constexpr double permissionPollInterval = 2;

// A slot closure that holds the delegate weakly: once the delegate is gone it does nothing and
// answers the result type's empty value.
template <typename Body> auto weakly(AppDelegate* delegate, Body body)
{
    return [self = QPointer<AppDelegate>(delegate), body](auto&&... arguments) {
        using Answer = decltype(body(*self, std::forward<decltype(arguments)>(arguments)...));
        if (!self)
            return Answer();
        return body(*self, std::forward<decltype(arguments)>(arguments)...);
    };
}

QString stateName(InputSessionCoordinator::State state)
{
    switch (state) {
    case InputSessionCoordinator::State::idle:
        return QStringLiteral("idle");
    case InputSessionCoordinator::State::recording:
        return QStringLiteral("recording");
    case InputSessionCoordinator::State::processing:
        return QStringLiteral("processing");
    case InputSessionCoordinator::State::refining:
        return QStringLiteral("refining");
    case InputSessionCoordinator::State::delivering:
        break;
    }
    return QStringLiteral("delivering");
}

QString hotkeyName(const std::optional<TriggerKey>& key)
{
    return key ? key->localizedDisplayName() : QString();
}

} // namespace

AppDelegate::Environment AppDelegate::Environment::system()
{
    Environment environment;
    environment.scheduler = &MainScheduler::shared();
    environment.eventTap = std::make_unique<X11EventTap>();
    environment.refiner = &LLMRefiner::shared();
    environment.llmRefiner = &LLMRefiner::shared();
    environment.makeSpeech = [] { return std::make_unique<SpeechEngine>(); };
    environment.makeInjector = [] { return std::make_unique<TextInjector>(); };
    environment.makeSounds = [] { return std::make_unique<InputSoundPlayer>(UserDefaults::standard()); };
    environment.makeOverlay = [] { return std::make_unique<OverlayPanel>(); };
    environment.captureTarget = [] { return TextInjector::Target::Focus::capture(); };
    environment.askFocusAgain = [](const TextInjector::Target::Focus& focus) { return focus.askAgain(); };
    environment.cleanTemporaryFiles = [] { FileMediaReader::cleanTemporaryFiles(); };
    environment.endChildProcesses = [] { ProcessRunner::endAll(AgentProcess::killGrace); };
    environment.makeChatHistory = [] { return std::make_unique<ChatHistory>(); };
    environment.makeSelectionAssistantHistory = [] { return std::make_unique<SelectionAssistantHistory>(); };
    environment.makeAgentWorkbench = [] {
        return std::make_unique<AgentWorkbench>(std::make_unique<AgentTaskStore>(AgentTaskStore::defaultFileURL()),
                                                AgentWorkbench::defaultAdapter, AgentModelCatalog::shared(),
                                                AgentModelPreferences { UserDefaults::standard() });
    };
    environment.makeHistorySync = [](VoiceHistoryStore& store) {
        const VoiceHistorySyncConfigurationStore configuration(UserDefaults::standard(),
            QStringLiteral("voiceHistorySync.enabled"), QStringLiteral("voiceHistorySync.endpoint"),
            QStringLiteral("voiceHistorySync.apiKey"), Keychain::shared());
        return std::make_unique<VoiceHistorySyncClient>(store, configuration, ServiceHTTP::shared().session());
    };
    environment.makeFileTranscription = [](SpeechConfigurationStore& speech, VoiceHistoryStore& history) {
        return std::make_unique<FileTranscriptionService>(speech, history, UserDefaults::standard());
    };
    environment.makeVoiceAssistant = [](InputSessionCoordinator& input, ChatHistoryStoring& history) {
        return std::make_unique<VoiceAssistantCoordinator>(input, history, LLMRefiner::shared());
    };
    environment.makeAgentVoiceQuestion = [](InputSessionCoordinator& input, AgentWorkbenchHosting& workbench) {
        // The workbench made above.
        return std::make_unique<AgentVoiceQuestionCoordinator>(input, dynamic_cast<AgentWorkbench&>(workbench));
    };
    environment.makeSelectionVoice = [](InputSessionCoordinator& input, SelectionAssistantPanel& panel) {
        return std::make_unique<SelectionVoiceCoordinator>(input, panel);
    };
    environment.chooseVoiceCommand = [](const QString& transcript, const QList<VoiceCommand::Action>& actions) {
        return VoiceCommandAlert::run(transcript, actions);
    };
    return environment;
}

AppDelegate::AppDelegate(QObject* parent)
    : AppDelegate(Environment::system(), parent)
{
}

AppDelegate::AppDelegate(Environment environmentIn, QObject* parent)
    : QObject(parent)
    , environment(std::move(environmentIn))
    , keyMonitor(std::make_unique<KeyMonitor>(UserDefaults::standard(), *environment.eventTap, *environment.scheduler))
    , historyStore(std::make_unique<VoiceHistoryStore>())
    , speechStore(std::make_unique<SpeechConfigurationStore>(UserDefaults::standard(), Keychain::shared()))
    , permissionManager(std::make_unique<PermissionManager>(PermissionSources::shared(), *environment.scheduler))
    , chatHistory(environment.makeChatHistory())
    , chatModels(std::make_unique<ChatModels>(UserDefaults::standard(), ChatModels::makeSession(ServiceHTTP::shared()),
          ChatModels::chatPanelNamespace, *environment.scheduler))
    , selectionAssistantHistory(environment.makeSelectionAssistantHistory())
    , selectionAssistantModels(std::make_unique<ChatModels>(UserDefaults::standard(),
          ChatModels::makeSession(ServiceHTTP::shared()), ChatModels::selectionAssistantNamespace,
          *environment.scheduler))
    , agentWorkbench(environment.makeAgentWorkbench())
{
}

AppDelegate::~AppDelegate()
{
    // The parts go before this object does: none may call back into it on its way out.
    WorkspaceNotificationCenter& center = WorkspaceNotificationCenter::shared();
    if (applicationActivationObserver)
        center.removeObserver(*applicationActivationObserver);
    if (sleepObserver)
        center.removeObserver(*sleepObserver);
    permissionTimer.cancel();
    keyMonitor->stop();
    if (inputSession) {
        inputSession->onStateChanged = nullptr;
        inputSession->onRecoveryChanged = nullptr;
    }
    if (settingsWindow)
        settingsWindow->onFocusChanged = nullptr;
    if (chatPanelWindow)
        chatPanelWindow->onFocusChanged = nullptr;
    if (agentPanelWindow)
        agentPanelWindow->onFocusChanged = nullptr;
    if (selectionAssistantPanelWindow) {
        selectionAssistantPanelWindow->onFocusChanged = nullptr;
        selectionAssistantPanelWindow->onVisibilityChanged = nullptr;
        selectionAssistantPanelWindow->onDismiss = nullptr;
    }
}

// MARK: - Lazy parts

InputSessionCoordinator& AppDelegate::session()
{
    if (!inputSession) {
        speech = environment.makeSpeech();
        injector = environment.makeInjector();
        inputSession = std::make_unique<InputSessionCoordinator>(*speech, *environment.refiner, *injector,
            InputSessionCoordinator::Timing { 30, 8, 2, 300 }, environment.captureTarget, historyStore.get(),
            UserDefaults::standard(), environment.makeSounds(), environment.makeOverlay(), *environment.scheduler,
            Pasteboard::shared());
        inputSession->askFocusAgain = environment.askFocusAgain;
    }
    return *inputSession;
}

VoiceHistorySyncing& AppDelegate::historySync()
{
    if (!historySyncClient)
        historySyncClient = environment.makeHistorySync(*historyStore);
    return *historySyncClient;
}

FileTranscribing& AppDelegate::fileTranscription()
{
    if (!fileTranscriptionService)
        fileTranscriptionService = environment.makeFileTranscription(*speechStore, *historyStore);
    return *fileTranscriptionService;
}

VoiceAssistantCoordinating& AppDelegate::voiceAssistant()
{
    if (!voiceAssistantCoordinator) {
        voiceAssistantCoordinator = environment.makeVoiceAssistant(session(), *chatHistory);
        voiceAssistantCoordinator->onOpenSettings
            = weakly(this, [](AppDelegate& d) { d.showSettings(SettingsWindow::Page::modelServices); });
        voiceAssistantCoordinator->onPhaseChanged = weakly(this, [](AppDelegate& d) { d.updateInputControls(); });
        voiceAssistantCoordinator->onOpenConversation = weakly(this, [](AppDelegate& d, const ChatRecord& record) {
            ChatPanel& panel = d.chatPanel();
            d.chatConversation->load(record);
            panel.present();
        });
    }
    return *voiceAssistantCoordinator;
}

AgentVoiceQuestionCoordinating& AppDelegate::agentVoiceQuestion()
{
    if (!agentVoiceQuestionCoordinator) {
        agentVoiceQuestionCoordinator = environment.makeAgentVoiceQuestion(session(), *agentWorkbench);
        agentVoiceQuestionCoordinator->onOpenSettings
            = weakly(this, [](AppDelegate& d) { d.showSettings(SettingsWindow::Page::agents); });
        agentVoiceQuestionCoordinator->onOpenAgent = weakly(this, [](AppDelegate& d) { d.agentPanel().present(); });
        agentVoiceQuestionCoordinator->onPhaseChanged = weakly(this, [](AppDelegate& d) { d.updateInputControls(); });
    }
    return *agentVoiceQuestionCoordinator;
}

ChatPanel& AppDelegate::chatPanel()
{
    if (!chatPanelWindow) {
        LLMRefiner& refiner = *environment.llmRefiner;
        chatConversation = std::make_unique<ChatConversation>(refiner, chatModels.get(), chatHistory.get(),
            ChatConversation::makeSession(ServiceHTTP::shared()), 1.0 / 15, *environment.scheduler);
        chatPanelWindow = std::make_unique<ChatPanel>(*chatConversation, refiner, UserDefaults::standard(),
            *environment.scheduler);
        chatPanelWindow->shortcut = keyMonitor->shortcut();
        chatPanelWindow->onOpenSettings
            = weakly(this, [](AppDelegate& d) { d.showSettings(SettingsWindow::Page::modelServices); });
        chatPanelWindow->onFocusChanged
            = weakly(this, [](AppDelegate& d, bool focused) { d.panelFocusChanged(d.isChatPanelFocused, focused); });
    }
    return *chatPanelWindow;
}

AgentWorkbenchPanel& AppDelegate::agentPanel()
{
    if (!agentPanelWindow) {
        agentPanelWindow = std::make_unique<AgentWorkbenchPanel>(*agentWorkbench);
        agentPanelWindow->shortcut = keyMonitor->agentShortcut();
        agentPanelWindow->onFocusChanged
            = weakly(this, [](AppDelegate& d, bool focused) { d.panelFocusChanged(d.isAgentPanelFocused, focused); });
        agentPanelWindow->onOpenSettings
            = weakly(this, [](AppDelegate& d) { d.showSettings(SettingsWindow::Page::agents); });
    }
    return *agentPanelWindow;
}

SelectionAssistantPanel& AppDelegate::selectionAssistantPanel()
{
    if (!selectionAssistantPanelWindow) {
        selectionAssistantPanelWindow = std::make_unique<SelectionAssistantPanel>(
            *selectionAssistantHistory, *environment.llmRefiner, *selectionAssistantModels);
        SelectionAssistantPanel& panel = *selectionAssistantPanelWindow;
        panel.shortcut = keyMonitor->selectionAssistantShortcut();
        panel.voiceHotkey = hotkeyName(keyMonitor->selectionVoiceKey());
        panel.content().voiceHotkey = panel.voiceHotkey;
        panel.content().render();
        panel.onFocusChanged = weakly(
            this, [](AppDelegate& d, bool focused) { d.panelFocusChanged(d.isSelectionAssistantFocused, focused); });
        panel.onVisibilityChanged = weakly(this, [](AppDelegate& d, bool) { d.updateInputControls(); });
        panel.onDismiss = weakly(this, [](AppDelegate& d) { d.selectionVoice().cancel(); });
        panel.onOpenSettings
            = weakly(this, [](AppDelegate& d) { d.showSettings(SettingsWindow::Page::modelServices); });
    }
    return *selectionAssistantPanelWindow;
}

SelectionVoiceCoordinating& AppDelegate::selectionVoice()
{
    if (!selectionVoiceCoordinator) {
        selectionVoiceCoordinator = environment.makeSelectionVoice(session(), selectionAssistantPanel());
        selectionVoiceCoordinator->onPhaseChanged = weakly(this, [](AppDelegate& d) { d.updateInputControls(); });
    }
    return *selectionVoiceCoordinator;
}

// MARK: - Launch, sleep and termination

void AppDelegate::applicationDidFinishLaunching()
{
    environment.cleanTemporaryFiles();

    if (const auto frontmost = Workspace::shared().frontmostApplication())
        rememberExternalApplication(*frontmost);
    WorkspaceNotificationCenter& center = WorkspaceNotificationCenter::shared();
    applicationActivationObserver = center.addActivationObserver(
        weakly(this, [](AppDelegate& d, const Workspace::RunningApplication& application) {
            d.rememberExternalApplication(application);
        }));

    session().onTextDelivered = weakly(this, [](AppDelegate& d, const QString& text) { return d.deliver(text); });

    setupMainMenu();
    statusItemIcon = std::make_unique<QSystemTrayIcon>();
    updateStatusIcon(false);
    setupStatusMenu();
    connect(statusItemIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click opens the menu too, as the status item of a menu-bar application does.
        if (reason == QSystemTrayIcon::Trigger && statusMenu)
            // The tray host places the icon inside its own window, so its geometry cannot tell where
            // the icon is on the screen; the pointer that clicked it can.
            statusMenu->popup(QCursor::pos());
    });
    statusItemIcon->show();
    Log::info(component,
        QStringLiteral("Status item shown (tray available: %1)")
            .arg(QSystemTrayIcon::isSystemTrayAvailable() ? "yes" : "no"));

    historySync().refreshConfiguration();

    FileTranscribing& files = fileTranscription();
    files.onWillStart = weakly(this, [](AppDelegate& d) {
        d.stopVoiceActivity();
        if (d.settingsWindow)
            d.settingsWindow->speechPane().cancelTest();
    });
    files.onBusyChanged = weakly(this, [](AppDelegate& d, bool busy) {
        if (busy)
            d.stopVoiceActivity();
        d.refreshPermissions();
    });

    InputSessionCoordinator& dictation = session();
    dictation.canInput = weakly(this, [](AppDelegate& d) { return d.canInput(); });
    dictation.onStateChanged = weakly(this, [](AppDelegate& d, InputSessionCoordinator::State state) {
        Log::info(component, QStringLiteral("Dictation %1").arg(stateName(state)));
        if (state != InputSessionCoordinator::State::idle && d.appearancePreview)
            d.appearancePreview->dismiss();
        d.updateStatusIcon(state == InputSessionCoordinator::State::recording);
        d.updateInputControls();
        d.updatePermissionPolling(d.needsPermissionPolling());
    });
    dictation.onRecoveryChanged = weakly(this, [](AppDelegate& d, bool held) {
        if (d.copyMenuItem)
            d.copyMenuItem->setEnabled(held);
        if (d.clearMenuItem)
            d.clearMenuItem->setEnabled(held);
    });

    sleepObserver = center.addWillSleepObserver(weakly(this, [](AppDelegate& d) { d.systemWillSleep(); }));

    keyMonitor->onHoldDown = weakly(this, [](AppDelegate& d, KeyMonitor::Hold hold) { d.triggerDown(hold); });
    keyMonitor->onHoldUp = weakly(this, [](AppDelegate& d, KeyMonitor::Hold hold) { d.triggerUp(hold); });
    keyMonitor->onHoldInterrupted = weakly(this, [](AppDelegate& d) { d.stopVoiceActivity(); });
    keyMonitor->onCancelQuestion = weakly(this, [](AppDelegate& d) {
        // The global Escape never reaches the instruction editor: with the keyboard there it ends only the
        // editor, and with a menu of the card open only the menu.
        if (d.selectionAssistantPanel().cancelInstructionEditor() || d.selectionAssistantPanel().closeMenu())
            return;
        d.voiceAssistant().dismiss();
        d.agentVoiceQuestion().dismiss(true);
        d.selectionVoice().cancel();
        d.selectionAssistantPanel().dismiss();
    });

    chatHistory->onWillRemove = weakly(
        this, [](AppDelegate& d, const std::optional<QUuid>& id) { d.voiceAssistant().historyWillRemove(id); });

    keyMonitor->onShortcut = weakly(this, [](AppDelegate& d) { d.toggleChatPanel(); });
    keyMonitor->onAgentShortcut = weakly(this, [](AppDelegate& d) { d.toggleAgentWorkbench(); });
    keyMonitor->onSelectionAssistantShortcut = weakly(this, [](AppDelegate& d) { d.toggleSelectionAssistant(); });

    permissionChangesObserved
        = permissionManager->observeChanges(weakly(this, [](AppDelegate& d) { d.refreshPermissions(); }));
    refreshPermissions();
    if (!permissionsReady())
        showSettings(SettingsWindow::Page::permissions);
    requestPermissions();
}

void AppDelegate::applicationDidBecomeActive()
{
    refreshPermissions();
}

void AppDelegate::applicationShouldHandleReopen()
{
    Log::info(component, QStringLiteral("Reopen requested"));
    showSettings(SettingsWindow::Page::history);
}

void AppDelegate::systemWillSleep()
{
    Log::info(component, QStringLiteral("System will sleep: voice input stops"));
    stopVoiceActivity();
    fileTranscription().cancel();
    // A dictation saved a moment ago may still be waiting for its write; the machine may not wake.
    historyStore->flush();
}

void AppDelegate::applicationWillTerminate()
{
    if (applicationActivationObserver) {
        WorkspaceNotificationCenter::shared().removeObserver(*applicationActivationObserver);
        applicationActivationObserver.reset();
    }
    // Stopping the tap and the dictation would otherwise start the poll again, and a poll restarts the tap.
    terminating = true;
    permissionTimer.cancel();
    permissionTimer = WorkItem();
    keyMonitor->stop();
    stopVoiceActivity();
    // A paste whose target has not taken its text yet gives up now: the user's own clipboard is put
    // back while this process still holds the clipboard, so a clipboard manager keeps that, not the
    // dictation; the target, should it ask late, still gets its text. No paste starts from here on.
    PasteboardLoan& clipboard = PasteboardLoan::shared();
    clipboard.settle();
    fileTranscription().shutdown();
    historySync().stop();
    historyStore->flush();
    chatHistory->flush();
    selectionAssistantHistory->flush();
    agentWorkbench->shutdown();
    // The tools were asked to end above; one that ignores it would otherwise outlive the application.
    if (environment.endChildProcesses)
        environment.endChildProcesses();
    if (statusItemIcon)
        statusItemIcon->hide();
    // Last, since it runs the event loop a while longer: an X server that goes away meanwhile (the
    // session ending) ends the process, and everything above is done by then.
    clipboard.handOver();
}

void AppDelegate::rememberExternalApplication(const Workspace::RunningApplication& application)
{
    if (application.pid != QCoreApplication::applicationPid())
        lastExternalApp = application;
}

void AppDelegate::dismissQuestions()
{
    voiceAssistant().dismiss();
    agentVoiceQuestion().dismiss(true);
}

void AppDelegate::stopVoiceActivity()
{
    dismissQuestions();
    selectionVoice().cancel();
    session().cancel(true);
}

void AppDelegate::panelFocusChanged(bool& flag, bool focused)
{
    flag = focused;
    InputSessionCoordinator& dictation = session();
    // A question owns the session while it is lent; its own coordinator decides when it ends.
    if (!dictation.hasQuestionFeedback() && (focused || dictation.state() != InputSessionCoordinator::State::idle))
        dictation.cancel(true);
    refreshPermissions();
}

// MARK: - Hold routing and delivery

bool AppDelegate::requiresSpeech() const
{
    const auto selected = speechStore->selected();
    return selected && SpeechConfiguration::usesAppleSpeech(selected->provider);
}

bool AppDelegate::permissionsReady() const
{
    return permissionManager->snapshot().isReady(requiresSpeech());
}

bool AppDelegate::isFileBusy()
{
    return fileTranscription().isBusy();
}

bool AppDelegate::canInput()
{
    return enabled && !isSettingsFocused && !isFileBusy() && permissionsReady();
}

void AppDelegate::triggerDown(KeyMonitor::Hold hold)
{
    if (!enabled || isSettingsFocused)
        return;
    if (isFileBusy())
        return;
    // A dictation whose text still waits for its turn on the clipboard carries on by itself.
    if (const auto state = session().state();
        state != InputSessionCoordinator::State::idle && state != InputSessionCoordinator::State::delivering)
        return;
    if (!permissionsReady()) {
        showSettings(SettingsWindow::Page::permissions);
        return;
    }
    const std::optional<SpeechConfiguration> configuration = speechStore->selected();
    if (!configuration) {
        showSettings(SettingsWindow::Page::speech);
        return;
    }

    switch (hold) {
    case KeyMonitor::Hold::dictation:
        dismissQuestions();
        session().begin(*configuration, keyMonitor->triggerKey().localizedDisplayName(),
            InputSessionCoordinator::RefinementMode::automatic);
        break;
    case KeyMonitor::Hold::refinedDictation:
        if (const auto& key = keyMonitor->refinedDictationKey()) {
            dismissQuestions();
            session().begin(
                *configuration, key->localizedDisplayName(), InputSessionCoordinator::RefinementMode::required);
        }
        break;
    case KeyMonitor::Hold::question:
        if (const auto& key = keyMonitor->questionKey()) {
            agentVoiceQuestion().dismiss(true);
            voiceAssistant().begin(*configuration, key->localizedDisplayName());
        }
        break;
    case KeyMonitor::Hold::agentQuestion:
        if (const auto& key = keyMonitor->agentQuestionKey()) {
            voiceAssistant().dismiss();
            agentVoiceQuestion().begin(*configuration, key->localizedDisplayName());
        }
        break;
    case KeyMonitor::Hold::selectionVoice:
        if (const auto& key = keyMonitor->selectionVoiceKey()) {
            dismissQuestions();
            selectionVoice().begin(*configuration, key->localizedDisplayName(),
                weakly(this, [](AppDelegate& d) { return d.captureSelectionContext(); }));
        }
        break;
    }
}

void AppDelegate::triggerUp(KeyMonitor::Hold hold)
{
    switch (hold) {
    case KeyMonitor::Hold::dictation:
    case KeyMonitor::Hold::refinedDictation:
        if (!session().hasQuestionFeedback())
            session().endRecording(false);
        break;
    case KeyMonitor::Hold::question:
        if (InputSessionCoordinator& input = voiceAssistant().input(); input.hasQuestionFeedback())
            input.endRecording(false);
        break;
    case KeyMonitor::Hold::agentQuestion:
        if (InputSessionCoordinator& input = agentVoiceQuestion().input(); input.hasQuestionFeedback())
            input.endRecording(false);
        break;
    case KeyMonitor::Hold::selectionVoice:
        if (SelectionVoiceCoordinating& voice = selectionVoice();
            voice.isRecording() && voice.input().hasQuestionFeedback())
            voice.input().endRecording(false);
        break;
    }
}

bool AppDelegate::deliver(const QString& text)
{
    if (const auto match = VoiceCommand::match(text)) {
        handleVoiceCommand(*match);
        return true;
    }
    if (selectionAssistantPanel().insertVoiceText(text))
        return true;
    AgentWorkbenchPanel& agent = agentPanel();
    if (agent.isVisible() && agent.isKeyWindow() && agent.content().insertVoiceText(text))
        return true;
    ChatPanel& chat = chatPanel();
    if (chat.isVisible() && chat.isKeyWindow())
        return chat.content().insertVoiceText(text);
    return false;
}

void AppDelegate::handleVoiceCommand(const VoiceCommand::Match& match)
{
    if (match.kind == VoiceCommand::Match::Kind::direct) {
        performVoiceCommand(match.action, match.payload);
        return;
    }
    const std::optional<qsizetype> chosen = environment.chooseVoiceCommand(match.transcript, match.actions);
    if (chosen && *chosen >= 0 && *chosen < match.actions.size())
        performVoiceCommand(match.actions[*chosen], match.payload);
}

void AppDelegate::performVoiceCommand(VoiceCommand::Action action, const QString& payload)
{
    const bool hasPayload = !payload.isEmpty();
    switch (action) {
    case VoiceCommand::Action::chat: {
        ChatPanel& panel = chatPanel();
        panel.present();
        if (hasPayload && panel.isVisible() && panel.isKeyWindow())
            panel.content().insertVoiceText(payload);
        break;
    }
    case VoiceCommand::Action::selection: {
        SelectionAssistantPanel& panel = selectionAssistantPanel();
        if (panel.isVisible())
            panel.makeKeyAndOrderFront();
        else
            toggleSelectionAssistant();
        if (hasPayload)
            selectionAssistantPanel().insertVoiceText(payload);
        break;
    }
    case VoiceCommand::Action::agent: {
        AgentWorkbenchPanel& panel = agentPanel();
        panel.present();
        if (hasPayload && panel.isVisible() && panel.isKeyWindow())
            panel.content().insertVoiceText(payload);
        break;
    }
    }
}

// MARK: - Selection capture

SelectionVoiceCoordinating::CaptureContext AppDelegate::captureSelectionContext()
{
    const std::optional<Workspace::RunningApplication> frontmost = Workspace::shared().frontmostApplication();
    const bool selfFrontmost = frontmost && frontmost->pid == QCoreApplication::applicationPid();
    const std::optional<Workspace::RunningApplication> target = selfFrontmost ? lastExternalApp : frontmost;
    // Looked up before the text is read: the same window serves a fall back to a screenshot.
    const std::optional<quint32> windowID = ActiveWindowScreenshot::frontmostWindowID(target);
    if (selfFrontmost)
        return startScreenshotCapture(target, windowID);
    if (target)
        rememberExternalApplication(*target);
    const auto selection = SelectedTextContext::capture();
    if (selection.ok())
        return { selection.value(), std::nullopt, false, std::nullopt };
    if (selection.error() == SelectedTextContext::CaptureError::tooLong)
        return { std::nullopt, std::nullopt, false,
            L10n::key("The selected text is too long. Select a smaller range.") };
    return startScreenshotCapture(target, windowID);
}

SelectionVoiceCoordinating::CaptureContext AppDelegate::startScreenshotCapture(
    const std::optional<Workspace::RunningApplication>& application, std::optional<quint32> windowID)
{
    const std::optional<ActiveWindowScreenshot::CaptureError> focusError
        = application ? ActiveWindowScreenshot::focusedFieldError(*application) : std::nullopt;
    const std::optional<QString> name = application ? application->localizedName : std::nullopt;
    Log::info(QStringLiteral("SelectionAssistant"),
        QStringLiteral("opening screenshot mode app=%1 window=%2")
            .arg(name.value_or(QStringLiteral("unknown")),
                windowID ? QString::number(*windowID) : QStringLiteral("unknown")));
    ActiveWindowScreenshot::capture(application, windowID, focusError,
        weakly(this,
            [](AppDelegate& d, const Result<ActiveWindowScreenshot, ActiveWindowScreenshot::CaptureError>& result) {
                if (!result.ok())
                    Log::info(QStringLiteral("SelectionAssistant"),
                        QStringLiteral("screenshot capture failed: %1")
                            .arg(ActiveWindowScreenshot::message(result.error())));
                // A result for a panel that was closed meanwhile is dropped.
                if (d.selectionAssistantPanelWindow && d.selectionAssistantPanelWindow->isVisible())
                    d.selectionAssistantPanelWindow->content().finishScreenshotCapture(result);
            }));
    return { std::nullopt, name, true, L10n::key("Capturing the active app window…") };
}

// MARK: - Settings routing and permissions

void AppDelegate::showSettings(std::optional<SettingsWindow::Page> page)
{
    if (!settingsWindow) {
        settingsWindow = std::make_unique<SettingsWindow>(*historyStore, historySync(), fileTranscription());
        SettingsWindow& window = *settingsWindow;
        installMainMenu(window.window());
        window.onHotkeyChanged = weakly(this, [](AppDelegate& d, const TriggerKey& key) {
            d.keyMonitor->setTriggerKey(key);
            d.keyMonitor->resetHolds();
            d.refreshPermissions();
        });
        window.onRefinedDictationKeyChanged = weakly(this, [](AppDelegate& d, const std::optional<TriggerKey>& key) {
            d.keyMonitor->setRefinedDictationKey(key);
            d.keyMonitor->resetHolds();
        });
        window.onQuestionKeyChanged = weakly(this, [](AppDelegate& d, const std::optional<TriggerKey>& key) {
            d.keyMonitor->setQuestionKey(key);
            d.keyMonitor->resetHolds();
        });
        window.onAgentQuestionKeyChanged = weakly(this, [](AppDelegate& d, const std::optional<TriggerKey>& key) {
            d.keyMonitor->setAgentQuestionKey(key);
            d.keyMonitor->resetHolds();
        });
        window.onSelectionVoiceKeyChanged = weakly(this, [](AppDelegate& d, const std::optional<TriggerKey>& key) {
            d.keyMonitor->setSelectionVoiceKey(key);
            d.keyMonitor->resetHolds();
            SelectionAssistantPanel& panel = d.selectionAssistantPanel();
            panel.voiceHotkey = hotkeyName(key);
            panel.content().voiceHotkey = panel.voiceHotkey;
            panel.content().render();
        });
        window.onShortcutChanged = weakly(this, [](AppDelegate& d, const std::optional<Shortcut>& shortcut) {
            d.keyMonitor->setShortcut(shortcut);
            d.chatPanel().shortcut = shortcut;
            d.updatePanelMenuShortcuts();
        });
        window.onAgentShortcutChanged = weakly(this, [](AppDelegate& d, const std::optional<Shortcut>& shortcut) {
            d.keyMonitor->setAgentShortcut(shortcut);
            d.agentPanel().shortcut = shortcut;
            d.updatePanelMenuShortcuts();
        });
        window.onSelectionAssistantShortcutChanged
            = weakly(this, [](AppDelegate& d, const std::optional<Shortcut>& shortcut) {
                  d.keyMonitor->setSelectionAssistantShortcut(shortcut);
                  d.selectionAssistantPanel().shortcut = shortcut;
                  d.updatePanelMenuShortcuts();
              });
        window.onLanguageChanged = weakly(this, [](AppDelegate& d, AppLanguage language) {
            // The window that reports the change is closed by it: not while it still handles the event.
            d.environment.scheduler->async(
                weakly(&d, [language](AppDelegate& later) { later.changeLanguage(language); }));
        });
        // The General page stores its sound settings before it asks for a preview, so the cue player's
        // stored settings are the ones to hear.
        window.onSoundPreview = weakly(this, [](AppDelegate& d, InputCuePlaying::Cue cue, const InputSoundSettings&) {
            d.session().sounds().play(cue);
        });
        window.onConfigurationChanged = weakly(this, [](AppDelegate& d) {
            d.stopVoiceActivity();
            d.agentPanel().refreshConfiguration();
            d.fileTranscription().refreshConfiguration();
            d.refreshPermissions();
            d.requestPermissions();
        });
        window.onFocusChanged = weakly(this, [](AppDelegate& d, bool focused) {
            d.isSettingsFocused = focused;
            if (focused)
                d.stopVoiceActivity();
            d.refreshPermissions();
        });
        window.onPermissionAction = weakly(
            this, [](AppDelegate& d, PermissionManager::Permission permission) { d.permissionAction(permission); });
        window.onCheckPermissions = weakly(this, [](AppDelegate& d) { d.refreshPermissions(); });
    }
    settingsWindow->show(page);
    refreshPermissions();
}

void AppDelegate::changeLanguage(AppLanguage language)
{
    UserDefaults::standard().setString(AppLanguage::storageKey, language.rawValue());
    std::optional<QRect> frame;
    if (settingsWindow) {
        frame = settingsWindow->window().geometry();
        settingsWindow->window().close();
        settingsWindow.reset();
    }
    setupMainMenu();
    if (statusItemIcon)
        setupStatusMenu();
    showSettings(SettingsWindow::Page::general);
    if (frame && settingsWindow)
        settingsWindow->window().setGeometry(*frame);
    updateStatusIcon(session().state() == InputSessionCoordinator::State::recording);
}

void AppDelegate::requestPermissions(std::optional<bool> requiresSpeechValue)
{
    permissionManager->requestUndetermined(requiresSpeechValue.value_or(requiresSpeech()),
        weakly(this, [](AppDelegate& d) { d.permissionRequestFinished(); }));
    refreshPermissions();
}

void AppDelegate::permissionRequestFinished()
{
    refreshPermissions();
    if (!permissionsReady())
        showSettings(SettingsWindow::Page::permissions);
}

void AppDelegate::permissionAction(PermissionManager::Permission permission)
{
    if (permissionManager->snapshot().state(permission) != PermissionManager::State::notDetermined) {
        permissionManager->openSettings(permission);
        refreshPermissions();
        return;
    }
    const bool speechNeeded = permission == PermissionManager::Permission::speechRecognition || requiresSpeech();
    permissionManager->requestUndetermined(
        speechNeeded, weakly(this, [](AppDelegate& d) { d.permissionRequestFinished(); }));
    refreshPermissions();
}

void AppDelegate::refreshPermissions()
{
    // A permission or busy change that arrives while the application ends must not start the tap again.
    if (terminating)
        return;
    const PermissionManager::Snapshot snapshot = permissionManager->snapshot();
    const bool changed = !lastPermissionSnapshot || *lastPermissionSnapshot != snapshot;
    if (changed)
        Log::info(QStringLiteral("Permissions"),
            QStringLiteral("microphone=%1 speech=%2 accessibility=%3 screenRecording=%4")
                .arg(PermissionManager::rawValue(snapshot.microphone),
                    PermissionManager::rawValue(snapshot.speechRecognition),
                    PermissionManager::rawValue(snapshot.accessibility),
                    PermissionManager::rawValue(snapshot.screenRecording)));

    const bool speechNeeded = requiresSpeech();
    const bool ready = snapshot.isReady(speechNeeded);
    const bool fileBusy = isFileBusy();
    if (!ready || !enabled || isSettingsFocused || fileBusy) {
        keyMonitor->stop();
        if (session().state() != InputSessionCoordinator::State::idle || changed)
            stopVoiceActivity();
    } else if (!keyMonitor->isRunning()) {
        keyMonitor->start();
    }
    lastPermissionSnapshot = snapshot;

    if (statusMenuItem)
        statusMenuItem->setText(statusLineText(ready, fileBusy));
    if (settingsWindow) {
        QList<PermissionManager::Permission> settingsUnavailable;
        for (PermissionManager::Permission permission : PermissionManager::allPermissions()) {
            if (!permissionManager->canOpenSettings(permission))
                settingsUnavailable.append(permission);
        }
        settingsWindow->permissionsPane().update({ snapshot, keyMonitor->isRunning(), enabled, isSettingsFocused,
            permissionManager->isRequesting(), keyMonitor->triggerKey().localizedDisplayName(), speechNeeded,
            settingsUnavailable, permissionManager->hasEnabledAccessibility() });
    }
    updatePermissionPolling(needsPermissionPolling());
}

QString AppDelegate::statusLineText(bool ready, bool fileBusy) const
{
    if (!ready)
        return L10n::string(QStringLiteral("Permissions Required"));
    if (!enabled)
        return L10n::string(QStringLiteral("Voice Input Paused"));
    if (isSettingsFocused)
        return L10n::string(QStringLiteral("Editing Settings"));
    if (fileBusy)
        return L10n::string(QStringLiteral("Transcribing a File"));
    if (isChatPanelFocused)
        return L10n::string(QStringLiteral("Chat Panel Open"));
    if (isAgentPanelFocused)
        return L10n::string(QStringLiteral("Agent Workbench Open"));
    if (isSelectionAssistantFocused)
        return L10n::string(QStringLiteral("Selection Assistant Open"));
    if (keyMonitor->isRunning())
        return L10n::format(QStringLiteral("Hold %@ to Record"), keyMonitor->triggerKey().localizedDisplayName());
    return L10n::string(QStringLiteral("Hotkey Unavailable"));
}

QString AppDelegate::statusLine() const
{
    return statusMenuItem ? statusMenuItem->text() : QString();
}

bool AppDelegate::needsPermissionPolling()
{
    if (session().state() != InputSessionCoordinator::State::idle)
        return true;
    // Missing permissions that the desktop reports the arrival of need no poll while idle.
    const bool ready = permissionsReady();
    if (!ready && !permissionChangesObserved)
        return true;
    if (ready && enabled && !isSettingsFocused && !isFileBusy() && !keyMonitor->isRunning())
        return true;
    return settingsWindow && settingsWindow->window().isVisible();
}

void AppDelegate::updatePermissionPolling(bool isNeeded)
{
    if (!isNeeded || terminating) {
        permissionTimer.cancel();
        permissionTimer = WorkItem();
        return;
    }
    if (!permissionTimer.isValid())
        armPermissionTimer();
}

void AppDelegate::armPermissionTimer()
{
    permissionTimer = environment.scheduler->after(permissionPollInterval, weakly(this, [](AppDelegate& d) {
        // Repeats until a refresh finds nothing waiting.
        d.armPermissionTimer();
        d.refreshPermissions();
    }));
}

bool AppDelegate::isSelectionActivityUnderWay()
{
    SelectionVoiceCoordinating& voice = selectionVoice();
    return voice.isRecording() || voice.isRecognizing() || selectionAssistantPanel().isVisible();
}

void AppDelegate::updateInputControls()
{
    const bool selectionActivity = isSelectionActivityUnderWay();
    const bool questionOpen = !voiceAssistant().phase().isClosed() || !agentVoiceQuestion().phase().isClosed();
    if (cancelMenuItem)
        cancelMenuItem->setEnabled(
            session().state() != InputSessionCoordinator::State::idle || questionOpen || selectionActivity);
    keyMonitor->setInterceptQuestionEscape(questionOpen || selectionActivity);
}
