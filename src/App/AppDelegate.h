#pragma once

#include "App/InputSessionCoordinator.h"
#include "App/VoiceCommand.h"
#include "Features/Hotkey/KeyMonitor.h"
#include "Features/Permissions/PermissionManager.h"
#include "Features/SelectionAssistant/SelectionVoiceCoordinating.h"
#include "Features/Settings/SettingsWindow.h"
#include "Platform/WorkItem.h"
#include "Platform/Workspace.h"
#include "Platform/WorkspaceNotificationCenter.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class AgentVoiceQuestionCoordinating;
class AgentWorkbenchHosting;
class AgentWorkbenchPanel;
class ChatHistoryStoring;
class ChatConversation;
class ChatModels;
class ChatPanel;
class EventTap;
class FileTranscribing;
class InputCuePlaying;
class LLMRefiner;
class OverlayPanel;
class OverlayPresenting;
class QAction;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;
class QWidget;
class Scheduler;
class SelectionAssistantHistoryStoring;
class SelectionAssistantPanel;
class SpeechConfigurationStore;
class SpeechRecognizing;
class TextInjecting;
class TextRefining;
class VoiceAssistantCoordinating;
class VoiceHistoryStore;
class VoiceHistorySyncing;

// The application's spine: it makes every long-lived object, connects them through their slots,
// decides what a hold key does and where a finished dictation goes, keeps the key tap and the status
// line in step with the permissions and settings, and tears everything down in order at termination.
// Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // What the delegate is built on: the clock, the key tap and the makers of the parts that other
    // features provide. system() gives this desktop's; tests hand in doubles. The desktop services
    // (user defaults, keychain, workspace, its notifications, permissions, clipboard) are the shared ones.
    struct Environment {
        Scheduler* scheduler = nullptr;
        std::unique_ptr<EventTap> eventTap;
        TextRefining* refiner = nullptr;
        // The language-model client of the assistants.
        LLMRefiner* llmRefiner = nullptr;
        std::function<std::unique_ptr<SpeechRecognizing>()> makeSpeech;
        std::function<std::unique_ptr<TextInjecting>()> makeInjector;
        std::function<std::unique_ptr<InputCuePlaying>()> makeSounds;
        std::function<std::unique_ptr<OverlayPresenting>()> makeOverlay;
        InputSessionCoordinator::CaptureTarget captureTarget;
        std::function<TextInjector::Target::Focus(const TextInjector::Target::Focus&)> askFocusAgain;
        std::function<void()> cleanTemporaryFiles;
        // Ends what is left of the child processes (agent tools) before the application exits.
        std::function<void()> endChildProcesses;
        std::function<std::unique_ptr<ChatHistoryStoring>()> makeChatHistory;
        std::function<std::unique_ptr<SelectionAssistantHistoryStoring>()> makeSelectionAssistantHistory;
        std::function<std::unique_ptr<AgentWorkbenchHosting>()> makeAgentWorkbench;
        std::function<std::unique_ptr<VoiceHistorySyncing>(VoiceHistoryStore&)> makeHistorySync;
        std::function<std::unique_ptr<FileTranscribing>(SpeechConfigurationStore&, VoiceHistoryStore&)>
            makeFileTranscription;
        std::function<std::unique_ptr<VoiceAssistantCoordinating>(InputSessionCoordinator&, ChatHistoryStoring&)>
            makeVoiceAssistant;
        std::function<std::unique_ptr<AgentVoiceQuestionCoordinating>(InputSessionCoordinator&, AgentWorkbenchHosting&)>
            makeAgentVoiceQuestion;
        std::function<std::unique_ptr<SelectionVoiceCoordinating>(InputSessionCoordinator&, SelectionAssistantPanel&)>
            makeSelectionVoice;
        // Asks the user which action an ambiguous voice command meant; the index into the actions,
        // or none when the user cancelled.
        std::function<std::optional<qsizetype>(const QString& transcript, const QList<VoiceCommand::Action>& actions)>
            chooseVoiceCommand;

        static Environment system();
    };

    explicit AppDelegate(QObject* parent = nullptr);
    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    // Another start of the application asked this one to show itself.
    void applicationShouldHandleReopen();
    void applicationWillTerminate();
    void systemWillSleep();

    // Lazy parts, made on first use.
    InputSessionCoordinator& session();
    VoiceHistorySyncing& historySync();
    FileTranscribing& fileTranscription();
    VoiceAssistantCoordinating& voiceAssistant();
    AgentVoiceQuestionCoordinating& agentVoiceQuestion();
    ChatPanel& chatPanel();
    AgentWorkbenchPanel& agentPanel();
    SelectionAssistantPanel& selectionAssistantPanel();
    SelectionVoiceCoordinating& selectionVoice();

    KeyMonitor& keys() const { return *keyMonitor; }
    QSystemTrayIcon* statusItem() const { return statusItemIcon.get(); }
    SettingsWindow* settings() const { return settingsWindow.get(); }
    std::optional<Workspace::RunningApplication> lastExternalApplication() const { return lastExternalApp; }
    bool isEnabled() const { return enabled; }
    // The status line at the top of the status menu.
    QString statusLine() const;
    // The 2-second permission poll runs.
    bool isPollingPermissions() const { return permissionTimer.isValid(); }

    // Hold keys.
    void triggerDown(KeyMonitor::Hold hold);
    void triggerUp(KeyMonitor::Hold hold);

    void showSettings(std::optional<SettingsWindow::Page> page);
    void changeLanguage(AppLanguage language);
    void refreshPermissions();
    void requestPermissions(std::optional<bool> requiresSpeech = std::nullopt);
    bool needsPermissionPolling();
    void updatePermissionPolling(bool isNeeded);
    void updateInputControls();

    SelectionVoiceCoordinating::CaptureContext captureSelectionContext();
    SelectionVoiceCoordinating::CaptureContext startScreenshotCapture(
        const std::optional<Workspace::RunningApplication>& application, std::optional<quint32> windowID);

private:
    void dismissQuestions();
    void stopVoiceActivity();
    void panelFocusChanged(bool& flag, bool focused);
    bool canInput();
    bool deliver(const QString& text);
    void handleVoiceCommand(const VoiceCommand::Match& match);
    void performVoiceCommand(VoiceCommand::Action action, const QString& payload);
    void permissionAction(PermissionManager::Permission permission);
    void permissionRequestFinished();
    bool requiresSpeech() const;
    bool permissionsReady() const;
    bool isFileBusy();
    bool isSelectionActivityUnderWay();
    void rememberExternalApplication(const Workspace::RunningApplication& application);
    void armPermissionTimer();
    QString statusLineText(bool ready, bool fileBusy) const;

    Environment environment;
    std::unique_ptr<QSystemTrayIcon> statusItemIcon;
    // Made in the constructor, in this order.
    std::unique_ptr<KeyMonitor> keyMonitor;
    std::unique_ptr<VoiceHistoryStore> historyStore;
    std::unique_ptr<SpeechConfigurationStore> speechStore;
    std::unique_ptr<PermissionManager> permissionManager;
    std::unique_ptr<ChatHistoryStoring> chatHistory;
    std::unique_ptr<ChatModels> chatModels;
    std::unique_ptr<SelectionAssistantHistoryStoring> selectionAssistantHistory;
    std::unique_ptr<ChatModels> selectionAssistantModels;
    std::unique_ptr<AgentWorkbenchHosting> agentWorkbench;
    // Made on first use; each is declared after what it holds on to.
    std::unique_ptr<VoiceHistorySyncing> historySyncClient;
    std::unique_ptr<SpeechRecognizing> speech;
    std::unique_ptr<TextInjecting> injector;
    std::unique_ptr<InputSessionCoordinator> inputSession;
    std::unique_ptr<FileTranscribing> fileTranscriptionService;
    std::unique_ptr<ChatConversation> chatConversation;
    std::unique_ptr<ChatPanel> chatPanelWindow;
    std::unique_ptr<AgentWorkbenchPanel> agentPanelWindow;
    std::unique_ptr<SelectionAssistantPanel> selectionAssistantPanelWindow;
    std::unique_ptr<VoiceAssistantCoordinating> voiceAssistantCoordinator;
    std::unique_ptr<AgentVoiceQuestionCoordinating> agentVoiceQuestionCoordinator;
    std::unique_ptr<SelectionVoiceCoordinating> selectionVoiceCoordinator;
    std::unique_ptr<SettingsWindow> settingsWindow;

    WorkItem permissionTimer;
    std::optional<PermissionManager::Snapshot> lastPermissionSnapshot;
    // The desktop tells of permission changes, so a missing permission alone needs no poll.
    bool permissionChangesObserved = false;
    bool isSettingsFocused = false;
    bool isChatPanelFocused = false;
    bool isAgentPanelFocused = false;
    bool isSelectionAssistantFocused = false;
    std::optional<Workspace::RunningApplication> lastExternalApp;
    std::optional<WorkspaceNotificationCenter::Token> applicationActivationObserver;
    std::optional<WorkspaceNotificationCenter::Token> sleepObserver;
    bool enabled = true;
    bool terminating = false;

    // ---- Main menu, status item and status menu: AppDelegateMenus.cpp ----
public:
    // The application and Edit menus. Linux has no menu bar shared by every window, so the bar is
    // never shown; the application's own windows take its commands with their key equivalents.
    QMenuBar* mainMenu() const { return mainMenuBar.get(); }
    void setupMainMenu();
    void installMainMenu(QWidget& window) const;
    // Builds the status menu and installs it on the status item, which must exist.
    void setupStatusMenu();
    void updateStatusIcon(bool recording);
    // The key equivalents of the three panel items follow the key monitor's shortcuts.
    void updatePanelMenuShortcuts();

    // Menu actions; the toggles are also reached by the panel shortcuts and by voice commands.
    void toggleEnabled();
    void choosePromptPreset(const QAction* item);
    void choosePolishPromptPreset(const QAction* item);
    void chooseOverlayStyle(const QAction* item);
    void toggleChatPanel();
    void toggleAgentWorkbench();
    void toggleSelectionAssistant();
    void openHistory();
    void cancelInput();
    void copyResult();
    void clearResult();
    void openSettings();
    void quit();

private:
    // The picker submenus: check marks before one opens, the style preview while moving through
    // the styles, and its end when the submenu closes.
    void menuNeedsUpdate(QMenu* menu);
    void menuWillHighlight(QMenu* menu, QAction* item);
    void menuDidClose(QMenu* menu);

    std::unique_ptr<QMenuBar> mainMenuBar;
    std::unique_ptr<QMenu> statusMenu;
    QAction* enableMenuItem = nullptr;
    QMenu* promptMenu = nullptr;
    QMenu* polishPromptMenu = nullptr;
    QMenu* appearanceMenu = nullptr;
    std::unique_ptr<OverlayPanel> appearancePreview;
    QAction* chatMenuItem = nullptr;
    QAction* agentMenuItem = nullptr;
    QAction* selectionAssistantMenuItem = nullptr;
    QAction* statusMenuItem = nullptr;
    QAction* cancelMenuItem = nullptr;
    QAction* copyMenuItem = nullptr;
    QAction* clearMenuItem = nullptr;
};
