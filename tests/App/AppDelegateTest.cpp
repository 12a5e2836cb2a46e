#include "App/AppDelegate.h"

#include "Fakes/FakeCuePlayer.h"
#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeKeychain.h"
#include "Fakes/FakeOverlay.h"
#include "Fakes/FakePermissionSources.h"
#include "Fakes/FakeSpeechRecognizer.h"
#include "Fakes/FakeTextInjector.h"
#include "Fakes/FakeTextRefiner.h"
#include "Fakes/FakeWorkspaceNotificationCenter.h"
#include "Fakes/ManualScheduler.h"
#include "Features/Agents/AgentVoiceQuestionCoordinating.h"
#include "Features/Agents/AgentWorkbenchHosting.h"
#include "Features/Agents/AgentWorkbenchPanel.h"
#include "Features/Agents/AgentWorkbenchView.h"
#include "Features/Chat/ChatHistoryStoring.h"
#include "Features/Chat/ChatPanel.h"
#include "Features/Chat/ChatPanelView.h"
#include "Features/FileTranscription/FileTranscribing.h"
#include "Features/History/VoiceHistorySyncing.h"
#include "Features/SelectionAssistant/SelectionAssistantHistoryStoring.h"
#include "Features/SelectionAssistant/SelectionAssistantPanel.h"
#include "Features/SelectionAssistant/ContextBadgeButton.h"
#include "Features/SelectionAssistant/InstructionTextView.h"
#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Features/Settings/Panes/AgentSettingsPane.h"
#include "Features/Settings/Panes/PermissionsSettingsPane.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Features/TextInsertion/PasteboardLoan.h"
#include "Features/VoiceAssistant/VoiceAssistantCoordinating.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

using Authorization = PermissionSources::Authorization;
using Hold = KeyMonitor::Hold;
using Page = SettingsWindow::Page;
using State = InputSessionCoordinator::State;

// Every part the shell drives writes what it was asked into one journal, so that the order across
// parts shows.

class JournalingEventTap final : public EventTap
{
public:
    explicit JournalingEventTap(QStringList& journal)
        : journal(journal)
    {
    }
    bool start(Handler) override
    {
        journal.append("eventTap.start");
        running = startSucceeds;
        return running;
    }
    void stop() override
    {
        journal.append("eventTap.stop");
        running = false;
    }
    bool isRunning() const override { return running; }
    void reenable() override { }
    void setSwallowedKeys(std::vector<SwallowedKey>) override { }

    bool startSucceeds = true;

private:
    QStringList& journal;
    bool running = false;
};

class JournalingHistorySync final : public VoiceHistorySyncing
{
public:
    explicit JournalingHistorySync(QStringList& journal)
        : journal(journal)
    {
    }
    void refreshConfiguration() override { journal.append("historySync.refreshConfiguration"); }
    void stop() override { journal.append("historySync.stop"); }
    std::optional<SaveError> save(const VoiceHistorySyncConfiguration&) override { return std::nullopt; }
    void syncNow() override { journal.append("historySync.syncNow"); }
    State currentState() const override { return State::disabled(); }
    void addStateObserver(std::function<void(const State&)>) override {}
    std::optional<VoiceHistorySyncConfiguration> storedConfiguration() const override
    {
        return VoiceHistorySyncConfiguration {};
    }
    void reloadStoredConfiguration(std::function<void(const VoiceHistorySyncConfiguration&)>) override { }

private:
    QStringList& journal;
};

class JournalingFileTranscription final : public FileTranscribing
{
public:
    explicit JournalingFileTranscription(QStringList& journal)
        : journal(journal)
    {
    }
    FileTranscriptionPhase phase() const override { return currentPhase; }
    void cancel() override
    {
        journal.append("fileTranscription.cancel");
        if (isBusy())
            currentPhase = FileTranscriptionPhase::cancelled;
    }
    void shutdown() override { journal.append("fileTranscription.shutdown"); }
    void refreshConfiguration() override { journal.append("fileTranscription.refreshConfiguration"); }

    FileTranscriptionPhase currentPhase = FileTranscriptionPhase::idle;

private:
    QStringList& journal;
};

class JournalingChatHistory final : public ChatHistoryStoring
{
public:
    explicit JournalingChatHistory(QStringList& journal)
        : journal(journal)
    {
    }
    QList<ChatRecordSummary> summaries() override { return {}; }
    void save(const ChatRecord&) override { }
    std::optional<ChatRecord> record(const QUuid&) override { return std::nullopt; }
    void remove(const QUuid&) override { }
    void clear() override { }
    void flush() override { journal.append("chatHistory.flush"); }

private:
    QStringList& journal;
};

class JournalingSelectionHistory final : public SelectionAssistantHistoryStoring
{
public:
    explicit JournalingSelectionHistory(QStringList& journal)
        : journal(journal)
    {
    }
    const QList<Record>& records() const override { return none; }
    void add(const Record&) override { }
    void clear() override { }
    void flush() override { journal.append("selectionAssistantHistory.flush"); }

private:
    QStringList& journal;
    QList<Record> none;
};

class JournalingWorkbench final : public AgentWorkbenchHosting
{
public:
    explicit JournalingWorkbench(QStringList& journal)
        : journal(journal)
    {
    }
    void shutdown() override { journal.append("agentWorkbench.shutdown"); }

private:
    QStringList& journal;
};

class JournalingVoiceAssistant final : public VoiceAssistantCoordinating
{
public:
    JournalingVoiceAssistant(QStringList& journal, InputSessionCoordinator& session)
        : journal(journal)
        , session(session)
    {
    }
    InputSessionCoordinator& input() const override { return session; }
    VoiceQuestionPhase phase() const override { return currentPhase; }
    void begin(const SpeechConfiguration&, const QString& hotkey) override
    {
        journal.append(QStringLiteral("voiceAssistant.begin(%1)").arg(hotkey));
    }
    void dismiss() override
    {
        journal.append("voiceAssistant.dismiss");
        currentPhase = {};
    }
    void historyWillRemove(const std::optional<QUuid>&) override { }

    VoiceQuestionPhase currentPhase;

private:
    QStringList& journal;
    InputSessionCoordinator& session;
};

class JournalingAgentQuestion final : public AgentVoiceQuestionCoordinating
{
public:
    JournalingAgentQuestion(QStringList& journal, InputSessionCoordinator& session)
        : journal(journal)
        , session(session)
    {
    }
    InputSessionCoordinator& input() const override { return session; }
    VoiceQuestionPhase phase() const override { return {}; }
    void begin(const SpeechConfiguration&, const QString& hotkey) override
    {
        journal.append(QStringLiteral("agentVoiceQuestion.begin(%1)").arg(hotkey));
    }
    void dismiss(bool stopAgent) override
    {
        journal.append(QStringLiteral("agentVoiceQuestion.dismiss(%1)").arg(stopAgent ? "stopAgent" : "keepAgent"));
    }

private:
    QStringList& journal;
    InputSessionCoordinator& session;
};

class JournalingSelectionVoice final : public SelectionVoiceCoordinating
{
public:
    JournalingSelectionVoice(QStringList& journal, InputSessionCoordinator& session)
        : journal(journal)
        , session(session)
    {
    }
    InputSessionCoordinator& input() const override { return session; }
    bool isRecording() const override { return recording; }
    bool isRecognizing() const override { return false; }
    void begin(const SpeechConfiguration&, const QString& hotkey, Capture) override
    {
        journal.append(QStringLiteral("selectionVoice.begin(%1)").arg(hotkey));
    }
    void cancel() override { journal.append("selectionVoice.cancel"); }

    bool recording = false;

private:
    QStringList& journal;
    InputSessionCoordinator& session;
};

TriggerKey functionKey(std::uint16_t keyCode, const QString& name)
{
    TriggerKey key;
    key.kind = TriggerKey::Kind::keyCode;
    key.keyCode = keyCode;
    key.displayName = name;
    return key;
}

SpeechConfiguration cloudService()
{
    SpeechConfiguration groq = SpeechConfiguration::builtIns().last();
    groq.apiKey = QStringLiteral("gsk-test");
    return groq;
}

// The delegate over doubles of everything around it, with every permission granted and the
// system recogniser selected, as on a fresh install.
struct Shell {
    Shell()
    {
        UserDefaults::installStandard(std::make_unique<UserDefaults>());
        Keychain::installShared(&keychain);
        PermissionSources::installShared(&permissions);
        center.journal = &journal;
        Log::setSink([this](Log::Level, const QString& line) { log.append(line); });
    }

    ~Shell()
    {
        delegate.reset();
        Log::setSink(nullptr);
        PermissionSources::installShared(nullptr);
        Keychain::installShared(nullptr);
    }

    AppDelegate& make()
    {
        AppDelegate::Environment environment;
        environment.scheduler = &scheduler;
        auto eventTap = std::make_unique<JournalingEventTap>(journal);
        tap = eventTap.get();
        tap->startSucceeds = tapStarts;
        environment.eventTap = std::move(eventTap);
        environment.refiner = &refiner;
        environment.llmRefiner = &languageModels;
        environment.makeSpeech = [this] {
            journal.append("make session");
            auto made = std::make_unique<FakeSpeechRecognizer>();
            speech = made.get();
            return made;
        };
        environment.makeInjector = [this] {
            auto made = std::make_unique<FakeTextInjector>();
            injector = made.get();
            return made;
        };
        environment.makeSounds = [] { return std::make_unique<FakeCuePlayer>(); };
        environment.makeOverlay = [this] {
            auto made = std::make_unique<FakeOverlay>();
            overlay = made.get();
            overlay->journal = &overlayCalls;
            return made;
        };
        environment.captureTarget = [] { return std::optional<TextInjector::Target>(); };
        environment.cleanTemporaryFiles = [this] { journal.append("cleanTemporaryFiles"); };
        environment.endChildProcesses = [this] { journal.append("endChildProcesses"); };
        environment.makeChatHistory = [this] {
            journal.append("make chatHistory");
            return std::make_unique<JournalingChatHistory>(journal);
        };
        environment.makeSelectionAssistantHistory = [this] {
            journal.append("make selectionAssistantHistory");
            return std::make_unique<JournalingSelectionHistory>(journal);
        };
        environment.makeAgentWorkbench = [this] {
            journal.append("make agentWorkbench");
            return std::make_unique<JournalingWorkbench>(journal);
        };
        environment.makeHistorySync = [this](VoiceHistoryStore&) {
            journal.append("make historySync");
            return std::make_unique<JournalingHistorySync>(journal);
        };
        environment.makeFileTranscription = [this](SpeechConfigurationStore&, VoiceHistoryStore&) {
            journal.append("make fileTranscription");
            auto made = std::make_unique<JournalingFileTranscription>(journal);
            files = made.get();
            return made;
        };
        environment.makeVoiceAssistant = [this](InputSessionCoordinator& session, ChatHistoryStoring&) {
            journal.append("make voiceAssistant");
            auto made = std::make_unique<JournalingVoiceAssistant>(journal, session);
            assistant = made.get();
            return made;
        };
        environment.makeAgentVoiceQuestion = [this](InputSessionCoordinator& session, AgentWorkbenchHosting&) {
            journal.append("make agentVoiceQuestion");
            return std::make_unique<JournalingAgentQuestion>(journal, session);
        };
        environment.makeSelectionVoice = [this](InputSessionCoordinator& session, SelectionAssistantPanel&) {
            journal.append("make selectionVoice");
            auto made = std::make_unique<JournalingSelectionVoice>(journal, session);
            selectionVoice = made.get();
            return made;
        };
        environment.chooseVoiceCommand = [this](const QString& transcript,
                                             const QList<VoiceCommand::Action>& actions) -> std::optional<qsizetype> {
            asked.append(transcript);
            askedActions = actions;
            return choice;
        };
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        return *delegate;
    }

    AppDelegate& launch()
    {
        make().applicationDidFinishLaunching();
        return *delegate;
    }

    std::optional<Page> settingsPage() const
    {
        SettingsWindow* window = delegate->settings();
        if (!window || !window->window().isVisible())
            return std::nullopt;
        return window->currentPage();
    }

    void selectCloudService()
    {
        SpeechConfigurationStore store(UserDefaults::standard(), keychain);
        ASSERT_FALSE(store.save(cloudService(), true));
    }

    QStringList logLines(const QString& prefix) const { return log.filter(prefix); }

    FakeDesktop desktop;
    FakeKeychain keychain;
    FakePermissionSources permissions;
    FakeWorkspaceNotificationCenter center;
    ManualScheduler scheduler;
    FakeTextRefiner refiner;
    UserDefaults languageModelDefaults;
    ServiceHTTP http { scheduler };
    LLMRefiner languageModels { languageModelDefaults, keychain, http.session() };
    QStringList journal;
    QStringList overlayCalls;
    QStringList log;
    bool tapStarts = true;
    std::optional<qsizetype> choice;
    QStringList asked;
    QList<VoiceCommand::Action> askedActions;

    JournalingEventTap* tap = nullptr;
    FakeSpeechRecognizer* speech = nullptr;
    FakeTextInjector* injector = nullptr;
    FakeOverlay* overlay = nullptr;
    JournalingFileTranscription* files = nullptr;
    JournalingVoiceAssistant* assistant = nullptr;
    JournalingSelectionVoice* selectionVoice = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};

// The entries of the journal that are not the creation of a part.
QStringList calls(const QStringList& journal)
{
    QStringList out;
    for (const QString& entry : journal)
        if (!entry.startsWith("make "))
            out.append(entry);
    return out;
}

TEST(AppDelegate, ConstructsItsStoresInOrderAndStartsNothing)
{
    Shell shell;
    shell.make();
    EXPECT_EQ(
        shell.journal, (QStringList { "make chatHistory", "make selectionAssistantHistory", "make agentWorkbench" }));
    EXPECT_FALSE(shell.tap->isRunning());
    EXPECT_EQ(shell.delegate->statusItem(), nullptr);
    EXPECT_TRUE(shell.delegate->isEnabled());
}

TEST(AppDelegate, LaunchesInOrder)
{
    Shell shell;
    shell.desktop.workspace.frontmost
        = Workspace::RunningApplication { 4242, QString("org.example.Editor"), QString("Editor") };
    shell.make();
    shell.journal.clear();
    shell.delegate->applicationDidFinishLaunching();

    EXPECT_EQ(shell.journal.first(), "cleanTemporaryFiles");
    const QStringList order { "cleanTemporaryFiles", "addActivationObserver", "make session", "make historySync",
        "historySync.refreshConfiguration", "make fileTranscription", "addWillSleepObserver", "eventTap.start" };
    qsizetype from = 0;
    for (const QString& step : order) {
        const qsizetype at = shell.journal.indexOf(step, from);
        EXPECT_GE(at, from) << step.toStdString() << " in " << shell.journal.join(", ").toStdString();
        from = at < 0 ? from : at;
    }
    // Every slot is wired: the frontmost application is remembered, the tap runs and the status line
    // says how to record.
    EXPECT_EQ(shell.delegate->lastExternalApplication()->pid, 4242);
    EXPECT_TRUE(shell.tap->isRunning());
    EXPECT_EQ(shell.delegate->statusLine(), "Hold Ctrl to Record");
    EXPECT_FALSE(shell.settingsPage());
    EXPECT_EQ(shell.logLines("[Permissions]"),
        QStringList {
            "[Permissions] microphone=Granted speech=Granted accessibility=Granted screenRecording=Granted" });
}

TEST(AppDelegate, TerminatesInOrder)
{
    Shell shell;
    shell.launch();
    shell.delegate->session().begin(
        SpeechConfiguration::builtIns().first(), "Control", InputSessionCoordinator::RefinementMode::automatic);
    shell.overlay->journal = &shell.journal;
    // A paste's text is on the clipboard: the user's contents go back, and are offered to a clipboard
    // manager last, once everything else is done.
    Pasteboard::shared().setString("the user's");
    PasteboardLoan& loan = PasteboardLoan::shared();
    loan.borrow();
    Pasteboard::shared().setString("dictated");
    loan.lend(Pasteboard::shared().changeCount());
    shell.desktop.pasteboard.onOffer = [&shell] { shell.journal.append("pasteboard.offer"); };
    shell.journal.clear();

    shell.delegate->applicationWillTerminate();

    EXPECT_EQ(calls(shell.journal),
        (QStringList { "removeObserver", "eventTap.stop", "voiceAssistant.dismiss",
            "agentVoiceQuestion.dismiss(stopAgent)", "selectionVoice.cancel", "overlay.dismiss",
            "fileTranscription.shutdown", "historySync.stop", "chatHistory.flush", "selectionAssistantHistory.flush",
            "agentWorkbench.shutdown", "endChildProcesses", "pasteboard.offer" }));
    EXPECT_EQ(Pasteboard::shared().string(), QString("the user's"));
    EXPECT_EQ(shell.delegate->session().state(), State::idle);
    EXPECT_FALSE(shell.delegate->isPollingPermissions());
    EXPECT_EQ(shell.center.observerCount(), 1) << "only the sleep observer stays until the delegate goes";

    // Changes that arrive late, while the application ends, start nothing again.
    shell.journal.clear();
    shell.files->onBusyChanged(false);
    shell.permissions.accessibility = true;
    shell.delegate->applicationDidBecomeActive();
    EXPECT_FALSE(shell.journal.contains("eventTap.start")) << shell.journal.join(", ").toStdString();
    EXPECT_FALSE(shell.tap->isRunning());
    EXPECT_FALSE(shell.delegate->isPollingPermissions());
}

TEST(AppDelegate, RemembersTheLastOtherApplicationButNeverItself)
{
    const Workspace::RunningApplication self { QCoreApplication::applicationPid(), QString("tolvane"),
        QString("Tolvane") };
    const Workspace::RunningApplication editor { 4242, QString("org.example.Editor"), QString("Editor") };

    Shell launchedFromItself;
    launchedFromItself.desktop.workspace.frontmost = self;
    launchedFromItself.launch();
    EXPECT_FALSE(launchedFromItself.delegate->lastExternalApplication());

    launchedFromItself.center.activate(editor);
    EXPECT_EQ(launchedFromItself.delegate->lastExternalApplication(), editor);
    launchedFromItself.center.activate(self);
    EXPECT_EQ(launchedFromItself.delegate->lastExternalApplication(), editor);
}

TEST(AppDelegate, SleepCancelsTheDictationAndTheFileTranscriptionButKeepsRunning)
{
    Shell shell;
    shell.launch();
    shell.delegate->triggerDown(Hold::dictation);
    ASSERT_EQ(shell.delegate->session().state(), State::recording);
    shell.files->currentPhase = FileTranscriptionPhase::converting;
    shell.overlayCalls.clear();

    shell.center.willSleep();

    EXPECT_EQ(shell.delegate->session().state(), State::idle);
    EXPECT_TRUE(shell.overlayCalls.contains("overlay.dismiss"));
    EXPECT_EQ(shell.files->phase(), FileTranscriptionPhase::cancelled);
    EXPECT_TRUE(shell.tap->isRunning());
}

TEST(AppDelegate, ReopeningShowsTheHistoryPage)
{
    Shell shell;
    shell.launch();
    shell.delegate->applicationShouldHandleReopen();
    EXPECT_EQ(shell.settingsPage(), Page::history);
}

// MARK: - Permissions at launch

TEST(AppDelegate, AsksSpeechBeforeTheMicrophoneAtLaunchAndOnlyTheMicrophoneForACloudService)
{
    Shell apple;
    apple.permissions.speech = Authorization::notDetermined;
    apple.permissions.microphone = Authorization::notDetermined;
    apple.launch();
    EXPECT_EQ(apple.permissions.prompts, QStringList { "speech" });
    EXPECT_EQ(apple.settingsPage(), Page::permissions) << "not ready while the prompts are open";
    apple.permissions.answer(true);
    apple.scheduler.runPending();
    EXPECT_EQ(apple.permissions.prompts, (QStringList { "speech", "microphone" }));
    apple.permissions.answer(true);
    apple.scheduler.runPending();
    EXPECT_TRUE(apple.tap->isRunning());
    EXPECT_EQ(apple.delegate->statusLine(), "Hold Ctrl to Record");

    Shell cloud;
    cloud.permissions.speech = Authorization::notDetermined;
    cloud.permissions.microphone = Authorization::notDetermined;
    cloud.selectCloudService();
    cloud.launch();
    cloud.permissions.answer(true);
    cloud.scheduler.runPending();
    EXPECT_EQ(cloud.permissions.prompts, QStringList { "microphone" });
    EXPECT_TRUE(cloud.tap->isRunning());
}

TEST(AppDelegate, AMissingPermissionAtLaunchOpensThePermissionsPage)
{
    Shell shell;
    shell.permissions.accessibility = false;
    shell.launch();
    EXPECT_EQ(shell.settingsPage(), Page::permissions);
    EXPECT_FALSE(shell.tap->isRunning());
    EXPECT_EQ(shell.delegate->statusLine(), "Permissions Required");
    const auto presentation = shell.delegate->settings()->permissionsPane().currentPresentation();
    ASSERT_TRUE(presentation);
    EXPECT_EQ(presentation->snapshot.accessibility, PermissionManager::State::denied);
    EXPECT_TRUE(presentation->requiresSpeech);
    EXPECT_EQ(presentation->hotkey, "Ctrl");
}

// MARK: - Hold routing

struct HoldCase {
    const char* situation;
    std::function<void(Shell&)> arrange;
    Hold hold;
    State state;
    QStringList calls;
    std::optional<Page> page;
};

TEST(AppDelegate, RoutesEachHoldAfterEveryGuard)
{
    const auto setKeys = [](Shell& shell) {
        KeyMonitor& keys = shell.delegate->keys();
        keys.setRefinedDictationKey(functionKey(96, "F5"));
        keys.setQuestionKey(functionKey(97, "F6"));
        keys.setAgentQuestionKey(functionKey(98, "F7"));
        keys.setSelectionVoiceKey(functionKey(100, "F8"));
    };
    const QStringList dismissQuestions { "voiceAssistant.dismiss", "agentVoiceQuestion.dismiss(stopAgent)" };
    const HoldCase cases[] = {
        { "ready", nullptr, Hold::dictation, State::recording, dismissQuestions, std::nullopt },
        { "input switched off", [](Shell& s) { s.delegate->toggleEnabled(); }, Hold::dictation, State::idle, {},
            std::nullopt },
        { "a settings field focused",
            [](Shell& s) {
                s.delegate->showSettings(Page::general);
                s.delegate->settings()->onFocusChanged(true);
                s.delegate->settings()->window().hide();
            },
            Hold::dictation, State::idle, {}, std::nullopt },
        { "a file being transcribed", [](Shell& s) { s.files->currentPhase = FileTranscriptionPhase::recognizing; },
            Hold::dictation, State::idle, {}, std::nullopt },
        { "the microphone missing",
            [](Shell& s) {
                s.permissions.microphone = Authorization::denied;
                s.delegate->refreshPermissions();
            },
            Hold::dictation, State::idle, {}, Page::permissions },
        { "speech denied for the system recogniser",
            [](Shell& s) {
                s.permissions.speech = Authorization::denied;
                s.delegate->refreshPermissions();
            },
            Hold::dictation, State::idle, {}, Page::permissions },
        { "speech denied for a cloud service",
            [](Shell& s) {
                s.selectCloudService();
                s.permissions.speech = Authorization::denied;
            },
            Hold::dictation, State::recording, dismissQuestions, std::nullopt },
        { "no speech service selected",
            [](Shell&) { UserDefaults::standard().setString(SpeechConfigurationStore::storeKey, "not a document"); },
            Hold::dictation, State::idle, {}, Page::speech },
        { "permissions come before the service",
            [](Shell& s) {
                UserDefaults::standard().setString(SpeechConfigurationStore::storeKey, "not a document");
                s.permissions.accessibility = false;
                s.delegate->refreshPermissions();
            },
            Hold::dictation, State::idle, {}, Page::permissions },
        { "refined dictation without its key", nullptr, Hold::refinedDictation, State::idle, {}, std::nullopt },
        { "refined dictation", setKeys, Hold::refinedDictation, State::recording, dismissQuestions, std::nullopt },
        { "question without its key", nullptr, Hold::question, State::idle, {}, std::nullopt },
        { "question", setKeys, Hold::question, State::idle,
            { "agentVoiceQuestion.dismiss(stopAgent)", "voiceAssistant.begin(F6)" }, std::nullopt },
        { "agent question", setKeys, Hold::agentQuestion, State::idle,
            { "voiceAssistant.dismiss", "agentVoiceQuestion.begin(F7)" }, std::nullopt },
        { "spoken selection instruction", setKeys, Hold::selectionVoice, State::idle,
            dismissQuestions + QStringList { "selectionVoice.begin(F8)" }, std::nullopt },
        { "a dictation already recording",
            [](Shell& s) {
                s.delegate->triggerDown(Hold::dictation);
                s.delegate->keys().setQuestionKey(functionKey(97, "F6"));
            },
            Hold::question, State::recording, {}, std::nullopt },
        // Its paste goes on by itself once an earlier paste's target is done with the clipboard.
        { "a dictation whose text waits for its turn on the clipboard",
            [](Shell& s) {
                s.delegate->triggerDown(Hold::dictation);
                s.delegate->triggerUp(Hold::dictation);
                s.speech->final("waiting");
                ASSERT_EQ(s.delegate->session().state(), State::delivering);
            },
            Hold::dictation, State::recording, dismissQuestions, std::nullopt },
    };
    for (const HoldCase& c : cases) {
        Shell shell;
        shell.launch();
        if (c.arrange)
            c.arrange(shell);
        shell.journal.clear();
        shell.overlayCalls.clear();
        shell.delegate->triggerDown(c.hold);

        EXPECT_EQ(shell.delegate->session().state(), c.state) << c.situation;
        QStringList routed = calls(shell.journal);
        routed.removeAll("eventTap.stop");
        routed.removeAll("eventTap.start");
        EXPECT_EQ(routed, c.calls) << c.situation;
        EXPECT_EQ(shell.settingsPage(), c.page) << c.situation;
    }
}

TEST(AppDelegate, DictationKeysChooseTheirRefinementAndTheirName)
{
    Shell shell;
    shell.launch();
    shell.delegate->keys().setRefinedDictationKey(functionKey(96, "F5"));

    shell.delegate->triggerDown(Hold::dictation);
    shell.delegate->triggerUp(Hold::dictation);
    EXPECT_EQ(shell.speech->stops, 1);
    shell.speech->final(QString());
    shell.scheduler.runPending();
    ASSERT_EQ(shell.delegate->session().state(), State::idle);

    shell.delegate->triggerDown(Hold::refinedDictation);
    EXPECT_EQ(shell.overlayCalls.filter("show("),
        (QStringList { "overlay.show(Ctrl, plain)", "overlay.show(F5, refining)" }));
}

TEST(AppDelegate, ReleasesEndOnlyTheRecordingTheyStarted)
{
    Shell shell;
    shell.launch();
    InputSessionCoordinator& session = shell.delegate->session();

    // Lent to a question: the dictation key's release leaves it alone, the question key's ends it.
    session.begin(SpeechConfiguration::builtIns().first(), "F6", InputSessionCoordinator::RefinementMode::automatic,
        [](const InputSessionCoordinator::QuestionEvent&) {});
    shell.delegate->triggerUp(Hold::dictation);
    EXPECT_EQ(shell.speech->stops, 0);
    shell.delegate->triggerUp(Hold::question);
    EXPECT_EQ(shell.speech->stops, 1);

    // A selection coordinator that no longer records does not end the borrowed session.
    session.cancel(true);
    session.begin(SpeechConfiguration::builtIns().first(), "F8", InputSessionCoordinator::RefinementMode::automatic,
        [](const InputSessionCoordinator::QuestionEvent&) {});
    shell.delegate->selectionVoice();
    shell.delegate->triggerUp(Hold::selectionVoice);
    EXPECT_EQ(shell.speech->stops, 1);
    shell.selectionVoice->recording = true;
    shell.delegate->triggerUp(Hold::selectionVoice);
    EXPECT_EQ(shell.speech->stops, 2);
}

TEST(AppDelegate, EscapeDuringAQuestionClosesEveryQuestionButNotADictation)
{
    Shell shell;
    shell.launch();
    shell.delegate->triggerDown(Hold::dictation);
    shell.journal.clear();

    shell.delegate->keys().onCancelQuestion();

    EXPECT_EQ(calls(shell.journal),
        (QStringList { "voiceAssistant.dismiss", "agentVoiceQuestion.dismiss(stopAgent)", "selectionVoice.cancel" }));
    EXPECT_EQ(shell.delegate->session().state(), State::recording);

    shell.delegate->keys().onHoldInterrupted();
    EXPECT_EQ(shell.delegate->session().state(), State::idle);
}

// MARK: - Delivery

TEST(AppDelegate, AFinishedTextGoesToTheFocusedPanelOrBackToTheSession)
{
    Shell shell;
    shell.launch();
    auto& deliver = shell.delegate->session().onTextDelivered;

    EXPECT_FALSE(deliver("hello there")) << "no panel has focus: the session pastes";

    AgentWorkbenchPanel& agent = shell.delegate->agentPanel();
    ChatPanel& chat = shell.delegate->chatPanel();
    chat.present();
    agent.present();
    QApplication::processEvents();
    ASSERT_TRUE(agent.isKeyWindow());
    ASSERT_FALSE(chat.isKeyWindow());
    EXPECT_TRUE(deliver("for the workbench"));
    EXPECT_EQ(agent.content().composer().toPlainText(), "for the workbench");
    EXPECT_TRUE(chat.content().composer().toPlainText().isEmpty());

    SelectionAssistantPanel& selection = shell.delegate->selectionAssistantPanel();
    selection.present(std::nullopt, std::nullopt, false, std::nullopt);
    QApplication::processEvents();
    EXPECT_TRUE(deliver("shorter please"));
    EXPECT_EQ(selection.content().instruction().toPlainText(), "shorter please");
    EXPECT_EQ(agent.content().composer().toPlainText(), "for the workbench");
}

TEST(AppDelegate, AVoiceCommandOpensItsPanelInsteadOfPasting)
{
    Shell shell;
    shell.launch();
    auto& deliver = shell.delegate->session().onTextDelivered;

    EXPECT_TRUE(deliver("命令打开Chat，帮我翻译"));
    ChatPanel& chat = shell.delegate->chatPanel();
    EXPECT_TRUE(chat.isVisible());
    EXPECT_EQ(chat.content().composer().toPlainText(), "帮我翻译");
    EXPECT_TRUE(shell.asked.isEmpty());
}

TEST(AppDelegate, AnAmbiguousCommandAsksAndRunsTheChosenActionOrNothing)
{
    Shell shell;
    shell.launch();
    auto& deliver = shell.delegate->session().onTextDelivered;
    const QList<VoiceCommand::Action> candidates { VoiceCommand::Action::agent, VoiceCommand::Action::chat,
        VoiceCommand::Action::selection };

    EXPECT_TRUE(deliver("命令打开工作")) << "a cancelled choice still consumes the text";
    EXPECT_EQ(shell.asked, QStringList { "打开工作" });
    EXPECT_EQ(shell.askedActions, candidates);
    EXPECT_FALSE(shell.delegate->chatPanel().isVisible());
    EXPECT_FALSE(shell.delegate->agentPanel().isVisible());

    shell.choice = 1;
    EXPECT_TRUE(deliver("命令打开工作"));
    EXPECT_TRUE(shell.delegate->chatPanel().isVisible());
    EXPECT_FALSE(shell.delegate->agentPanel().isVisible());
    EXPECT_EQ(shell.delegate->chatPanel().content().composer().toPlainText(), "打开工作");

    shell.choice = 3;
    EXPECT_TRUE(deliver("命令打开工作")) << "an index outside the candidates runs nothing";
    EXPECT_FALSE(shell.delegate->agentPanel().isVisible());
}

// MARK: - Settings routing, permission refresh and polling

struct StatusCase {
    const char* situation;
    std::function<void(Shell&)> arrange;
    QString statusLine;
    bool tapRunning;
};

TEST(AppDelegate, TheStatusLineAndTheTapFollowWhatBlocksInput)
{
    const StatusCase cases[] = {
        { "everything ready", nullptr, "Hold Ctrl to Record", true },
        { "permissions missing", [](Shell& s) { s.permissions.microphone = Authorization::denied; },
            "Permissions Required", false },
        { "switched off", [](Shell& s) { s.delegate->toggleEnabled(); }, "Voice Input Paused", false },
        { "settings focused",
            [](Shell& s) {
                s.delegate->showSettings(std::nullopt);
                s.delegate->settings()->onFocusChanged(true);
            },
            "Editing Settings", false },
        { "a file being transcribed",
            [](Shell& s) {
                s.files->currentPhase = FileTranscriptionPhase::saving;
                s.files->onBusyChanged(true);
            },
            "Transcribing a File", false },
        { "chat panel focused", [](Shell& s) { s.delegate->chatPanel().onFocusChanged(true); }, "Chat Panel Open",
            true },
        { "workbench focused", [](Shell& s) { s.delegate->agentPanel().onFocusChanged(true); }, "Agent Workbench Open",
            true },
        { "selection assistant focused", [](Shell& s) { s.delegate->selectionAssistantPanel().onFocusChanged(true); },
            "Selection Assistant Open", true },
        { "the tap cannot start",
            [](Shell& s) {
                s.tap->startSucceeds = false;
                s.tap->stop();
            },
            "Hotkey Unavailable", false },
    };
    for (const StatusCase& c : cases) {
        Shell shell;
        shell.launch();
        if (c.arrange)
            c.arrange(shell);
        shell.delegate->refreshPermissions();
        EXPECT_EQ(shell.delegate->statusLine(), c.statusLine) << c.situation;
        EXPECT_EQ(shell.tap->isRunning(), c.tapRunning) << c.situation;
    }
}

TEST(AppDelegate, FocusingSettingsPausesInputAndLeavingRestartsIt)
{
    Shell shell;
    shell.launch();
    shell.delegate->triggerDown(Hold::dictation);
    shell.delegate->showSettings(Page::shortcuts);
    SettingsWindow& settings = *shell.delegate->settings();

    settings.onFocusChanged(true);
    EXPECT_EQ(shell.delegate->session().state(), State::idle);
    EXPECT_FALSE(shell.tap->isRunning());
    EXPECT_EQ(shell.delegate->statusLine(), "Editing Settings");
    EXPECT_TRUE(shell.delegate->settings()->permissionsPane().currentPresentation()->isSettingsFocused);

    settings.onFocusChanged(false);
    EXPECT_TRUE(shell.tap->isRunning());
    EXPECT_EQ(shell.delegate->statusLine(), "Hold Ctrl to Record");
}

TEST(AppDelegate, PollsWhileSomethingWaitsAndStopsByItself)
{
    Shell shell;
    shell.launch();
    EXPECT_FALSE(shell.delegate->isPollingPermissions());

    // Accessibility revoked while idle: the next activation notices.
    shell.permissions.accessibility = false;
    shell.delegate->applicationDidBecomeActive();
    EXPECT_FALSE(shell.tap->isRunning());
    EXPECT_EQ(shell.delegate->statusLine(), "Permissions Required");
    EXPECT_TRUE(shell.delegate->isPollingPermissions());
    EXPECT_EQ(shell.logLines("[Permissions]").size(), 2);

    // Granted again: the next poll restarts the tap and the poll ends.
    shell.permissions.accessibility = true;
    shell.scheduler.advance(1.9);
    EXPECT_FALSE(shell.tap->isRunning());
    shell.scheduler.advance(0.1);
    EXPECT_TRUE(shell.tap->isRunning());
    EXPECT_FALSE(shell.delegate->isPollingPermissions());
    EXPECT_EQ(shell.logLines("[Permissions]").size(), 3);

    // While the settings window is visible the poll runs even with everything ready.
    shell.delegate->showSettings(Page::permissions);
    EXPECT_TRUE(shell.delegate->isPollingPermissions());
    shell.scheduler.advance(2);
    EXPECT_TRUE(shell.delegate->isPollingPermissions());
    shell.delegate->settings()->window().hide();
    shell.scheduler.advance(2);
    EXPECT_FALSE(shell.delegate->isPollingPermissions());
    EXPECT_EQ(shell.logLines("[Permissions]").size(), 3) << "an unchanged snapshot is not logged again";
}

TEST(AppDelegate, WhereTheDesktopReportsPermissionChangesAMissingOneIsNotPolledForWhileIdle)
{
    Shell shell;
    shell.permissions.reportsChanges = true;
    shell.launch();

    shell.permissions.accessibility = false;
    shell.permissions.changed();
    EXPECT_FALSE(shell.tap->isRunning());
    EXPECT_EQ(shell.delegate->statusLine(), "Permissions Required");
    EXPECT_FALSE(shell.delegate->isPollingPermissions());

    // The desktop reports the grant: the tap starts at once.
    shell.permissions.accessibility = true;
    shell.permissions.changed();
    EXPECT_TRUE(shell.tap->isRunning());
    EXPECT_EQ(shell.logLines("[Permissions]").size(), 3);

    // A window that shows the permissions still keeps them current.
    shell.permissions.accessibility = false;
    shell.permissions.changed();
    shell.delegate->showSettings(Page::permissions);
    EXPECT_TRUE(shell.delegate->isPollingPermissions());
    shell.delegate->settings()->window().hide();
    shell.scheduler.advance(2);
    EXPECT_FALSE(shell.delegate->isPollingPermissions());
}

TEST(AppDelegate, ASnapshotChangeWhileInputMayNotRunClosesAnOpenQuestion)
{
    Shell shell;
    shell.launch();
    shell.delegate->toggleEnabled();
    shell.journal.clear();

    shell.delegate->refreshPermissions();
    EXPECT_FALSE(calls(shell.journal).contains("voiceAssistant.dismiss")) << "nothing changed";

    shell.permissions.screenCapture = false;
    shell.delegate->refreshPermissions();
    EXPECT_TRUE(calls(shell.journal).contains("voiceAssistant.dismiss"));
}

TEST(AppDelegate, APermissionChosenInThePaneIsAskedForOnlyWhenNeverAsked)
{
    Shell shell;
    shell.permissions.microphone = Authorization::denied;
    shell.permissions.speech = Authorization::notDetermined;
    shell.selectCloudService();
    shell.launch();
    SettingsWindow& settings = *shell.delegate->settings();

    settings.onPermissionAction(PermissionManager::Permission::microphone);
    EXPECT_EQ(shell.permissions.openedPages, QList<PermissionSources::Page> { PermissionSources::Page::microphone });
    EXPECT_TRUE(shell.permissions.prompts.isEmpty());

    settings.onPermissionAction(PermissionManager::Permission::speechRecognition);
    EXPECT_EQ(shell.permissions.prompts, QStringList { "speech" })
        << "asked although the cloud service does not need it";
    EXPECT_TRUE(settings.permissionsPane().currentPresentation()->isRequesting);
}

TEST(AppDelegate, OnADesktopWithoutSettingsProgramsTheAccessibilityButtonStillAllowsIt)
{
    using Permission = PermissionManager::Permission;
    using PageOf = PermissionSources::Page;
    Shell shell;
    shell.permissions.reportsChanges = true;
    shell.permissions.accessibility = false;
    shell.permissions.pagesWithoutSettings
        = { PageOf::microphone, PageOf::speechRecognition, PageOf::accessibility, PageOf::screenRecording };
    shell.launch();
    ASSERT_EQ(shell.settingsPage(), Page::permissions) << "opened for the missing permission";
    SettingsWindow& settings = *shell.delegate->settings();
    EXPECT_EQ(settings.permissionsPane().currentPresentation()->settingsUnavailable,
        (QList<Permission> { Permission::microphone, Permission::speechRecognition, Permission::screenRecording }));
    EXPECT_FALSE(settings.permissionsPane().currentPresentation()->enabledAccessibility);

    settings.onPermissionAction(Permission::accessibility);
    EXPECT_EQ(shell.permissions.accessibilityPrompts, 1);
    EXPECT_TRUE(settings.permissionsPane().currentPresentation()->enabledAccessibility);

    // The desktop reports the change: the page shows it and the tap starts once the window lets go.
    shell.permissions.accessibility = true;
    shell.permissions.changed();
    EXPECT_EQ(
        settings.permissionsPane().currentPresentation()->snapshot.accessibility, PermissionManager::State::authorized);
    settings.onFocusChanged(false);
    EXPECT_TRUE(shell.tap->isRunning());
}

TEST(AppDelegate, SettingsChangesReachTheKeyMonitorAndThePanels)
{
    Shell shell;
    shell.launch();
    shell.delegate->showSettings(Page::shortcuts);
    SettingsWindow& settings = *shell.delegate->settings();

    settings.onHotkeyChanged(functionKey(96, "F5"));
    EXPECT_EQ(shell.delegate->keys().triggerKey().displayName, "F5");
    EXPECT_EQ(shell.delegate->statusLine(), "Hold F5 to Record");

    settings.onSelectionVoiceKeyChanged(functionKey(100, "F8"));
    EXPECT_EQ(shell.delegate->selectionAssistantPanel().voiceHotkey, "F8");
    settings.onSelectionVoiceKeyChanged(std::nullopt);
    EXPECT_EQ(shell.delegate->selectionAssistantPanel().voiceHotkey, "");
    EXPECT_EQ(shell.delegate->selectionAssistantPanel().content().voiceHotkey, "");

    shell.delegate->triggerDown(Hold::dictation);
    shell.journal.clear();
    settings.onConfigurationChanged();
    EXPECT_EQ(shell.delegate->session().state(), State::idle);
    EXPECT_TRUE(calls(shell.journal).contains("fileTranscription.refreshConfiguration"));

    // The Agents page is hosted by the window and its changes take the same way.
    shell.delegate->showSettings(Page::agents);
    EXPECT_TRUE(settings.agentsPane().isVisible());
    shell.journal.clear();
    settings.agentsPane().permissionChanged();
    EXPECT_TRUE(calls(shell.journal).contains("fileTranscription.refreshConfiguration"));
}

TEST(AppDelegate, ChangingTheLanguageReopensSettingsWhereTheyWereAndKeepsTheRecoveryItems)
{
    Shell shell;
    shell.launch();
    shell.delegate->showSettings(Page::speech);
    shell.delegate->settings()->window().setGeometry(120, 140, 1100, 700);
    const QRect frame = shell.delegate->settings()->window().geometry();
    shell.delegate->session().onRecoveryChanged(true);

    shell.delegate->settings()->onLanguageChanged(AppLanguage::simplifiedChinese);
    EXPECT_EQ(shell.settingsPage(), Page::speech) << "the change waits for the next turn";
    shell.scheduler.runPending();

    EXPECT_EQ(UserDefaults::standard().string(AppLanguage::storageKey), "zh-Hans");
    EXPECT_EQ(shell.settingsPage(), Page::general);
    EXPECT_EQ(shell.delegate->settings()->window().geometry(), frame);
    const QList<QAction*> items = shell.delegate->statusItem()->contextMenu()->actions();
    const auto copy = std::find_if(items.begin(), items.end(), [](QAction* a) { return a->text() == "复制最近结果"; });
    ASSERT_NE(copy, items.end());
    EXPECT_TRUE((*copy)->isEnabled());
    EXPECT_EQ(shell.delegate->statusLine(), "按住 Ctrl 录音");
}

TEST(AppDelegate, EscapeIsInterceptedOnlyWhileAQuestionOrTheSelectionAssistantIsUnderWay)
{
    Shell shell;
    shell.launch();
    shell.delegate->triggerDown(Hold::dictation);
    EXPECT_FALSE(shell.delegate->keys().interceptQuestionEscape());

    shell.delegate->selectionAssistantPanel().present(std::nullopt, std::nullopt, false, std::nullopt);
    EXPECT_TRUE(shell.delegate->keys().interceptQuestionEscape());
    shell.delegate->selectionAssistantPanel().dismiss();
    EXPECT_FALSE(shell.delegate->keys().interceptQuestionEscape());
}

} // namespace

TEST(AppDelegate, CapturesTheSelectionOrStartsAScreenshotOfTheRightApplication)
{
    const Workspace::RunningApplication self { QCoreApplication::applicationPid(), QString("tolvane"),
        QString("Tolvane") };
    const Workspace::RunningApplication editor { 4242, QString("org.example.Editor"), QString("Editor") };
    constexpr int field = 7;

    // This application in front and no other one seen since launch: a screenshot of nothing.
    Shell shell;
    shell.desktop.workspace.frontmost = self;
    shell.launch();
    const auto fromItself = shell.delegate->captureSelectionContext();
    EXPECT_FALSE(fromItself.context);
    EXPECT_FALSE(fromItself.screenshotLoadingFor);
    EXPECT_TRUE(fromItself.screenshotMode);
    EXPECT_EQ(fromItself.message, "Capturing the active app window…");
    shell.delegate->toggleSelectionAssistant();
    SelectionAssistantView& card = shell.delegate->selectionAssistantPanel().content();
    EXPECT_EQ(card.statusText(), "Capturing the active app window…") << "the result comes after the panel shows";
    QApplication::processEvents();
    EXPECT_EQ(card.statusText(), "No capturable window was found in the active app.");
    shell.delegate->toggleSelectionAssistant();

    // A selection is read up to 20,000 characters; beyond, nothing is captured at all.
    shell.desktop.workspace.frontmost = editor;
    shell.desktop.accessibility.focusedElements[editor.pid] = field;
    shell.desktop.accessibility.secure[field] = false;
    shell.desktop.workspace.windows = { Workspace::WindowInfo { 31, editor.pid, editor.bundleIdentifier, 0,
        std::nullopt, true, QRectF(0, 0, 800, 600) } };
    shell.desktop.screenCapture.windows = shell.desktop.workspace.windows;
    shell.desktop.screenCapture.colours[31] = Qt::white;
    shell.desktop.accessibility.selections[field] = QString(20000, 'a');
    const auto longest = shell.delegate->captureSelectionContext();
    ASSERT_TRUE(longest.context);
    EXPECT_EQ(longest.context->text.size(), 20000);
    EXPECT_FALSE(longest.screenshotMode);
    EXPECT_FALSE(longest.message);

    shell.log.clear();
    shell.desktop.accessibility.selections[field] = QString(20001, 'a');
    const auto tooLong = shell.delegate->captureSelectionContext();
    EXPECT_FALSE(tooLong.context);
    EXPECT_FALSE(tooLong.screenshotMode);
    EXPECT_EQ(tooLong.message, "The selected text is too long. Select a smaller range.");
    QApplication::processEvents();
    EXPECT_TRUE(shell.desktop.screenCapture.captured.isEmpty());
    EXPECT_TRUE(shell.logLines("[SelectionAssistant]").isEmpty());

    // No selection: the editor's window, looked up before the text, is captured.
    shell.desktop.accessibility.selections.remove(field);
    shell.delegate->toggleSelectionAssistant();
    QApplication::processEvents();
    EXPECT_EQ(shell.desktop.screenCapture.captured, QList<quint32> { 31 });
    EXPECT_EQ(card.contextBadge().title(), "Editor Screenshot");
    EXPECT_EQ(shell.logLines("[SelectionAssistant] opening screenshot mode"),
        QStringList { "[SelectionAssistant] opening screenshot mode app=Editor window=31" });
    shell.delegate->toggleSelectionAssistant();

    // A focused password field refuses the screenshot.
    shell.desktop.accessibility.secure[field] = true;
    shell.delegate->toggleSelectionAssistant();
    QApplication::processEvents();
    EXPECT_EQ(card.statusText(), "Screenshots are unavailable while a secure text field is focused.");
    EXPECT_EQ(shell.desktop.screenCapture.captured.size(), 1);
}
