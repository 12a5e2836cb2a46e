#include "Features/Agents/AgentVoiceQuestionCoordinator.h"

#include "Fakes/FakeAudioInput.h"
#include "Fakes/FakeCuePlayer.h"
#include "Fakes/FakeOverlay.h"
#include "Fakes/FakeTextInjector.h"
#include "Fakes/FakeTextRefiner.h"
#include "Features/Agents/AgentExecutableLocator.h"
#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Speech/Providers/AppleSpeechProvider.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Features/Speech/SpeechEngine.h"
#include "Features/VoiceAssistant/VoiceAssistantView.h"
#include "Platform/AudioFile.h"
#include "Platform/Linux/PocketSphinxRecognizer.h"
#include "Platform/Pasteboard.h"
#include "Support/DesktopTools.h"
#include "Support/FakeAgent.h"
#include "Support/Screenshots.h"
#include "Support/SpeechSamples.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>

using DesktopTools::waitUntil;

namespace {

using Kind = VoiceQuestionPhase::Kind;

QString handshake(const QString& prompt)
{
    return QStringLiteral(R"(
expect {"type":"control_request","request_id":"$init","request":{"subtype":"initialize"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$init","response":{}}}
)") + QStringLiteral("expect {\"type\":\"user\",\"session_id\":\"$sid\",\"message\":{\"content\":\"%1\"}}\n").arg(prompt);
}

QString followUp(const QString& prompt)
{
    return QStringLiteral("expect {\"type\":\"user\",\"message\":{\"content\":\"%1\"}}\n").arg(prompt);
}

QString delta(const QString& text)
{
    return QStringLiteral(
        "send {\"type\":\"stream_event\",\"session_id\":\"$sid\",\"event\":{\"type\":\"content_block_delta\","
        "\"delta\":{\"type\":\"text_delta\",\"text\":\"%1\"}}}\n")
        .arg(text);
}

QString result(const QString& text)
{
    return QStringLiteral(
        "send {\"type\":\"result\",\"subtype\":\"success\",\"session_id\":\"$sid\",\"result\":\"%1\"}\n")
        .arg(text);
}

// The tool answers an interrupt by ending the turn.
const QString interrupted = QStringLiteral(R"(
expect {"type":"control_request","request_id":"$x","request":{"subtype":"interrupt"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$x"}}
send {"type":"result","subtype":"error_during_execution","is_error":true,"session_id":"$sid"}
)");

// The card's window without a window: a real card in its agent form that notes what it is asked.
class FakePanel final : public VoiceAssistantPresenting
{
public:
    explicit FakePanel(const VoiceAssistantAgentState& agent)
        : card(agent)
    {
        card.resize(560, 360);
    }

    void listen(const QString& hotkey) override
    {
        calls.append("listen " + hotkey);
        listening = true;
    }
    void stopListening() override
    {
        calls.append("stopListening");
        listening = false;
    }
    void expand() override
    {
        calls.append("expand");
        listening = false;
    }
    void dismiss() override
    {
        calls.append("dismiss");
        listening = false;
    }
    bool isListening() const override { return listening; }
    void showTranscript(const QString& text) override { calls.append("transcript " + text); }
    void updateAudioLevel(float) override { }
    VoiceAssistantView& result() const override { return card; }

    mutable VoiceAssistantView card;
    QStringList calls;
    bool listening = false;
};

// The coordinator over the real dictation session, whose microphone plays flite's speech to the
// installed recogniser restricted to the spoken phrases, and the real workbench whose tool is the
// scripted fake agent.
class AgentVoiceQuestionCoordinatorTest : public ::testing::Test
{
protected:
    static inline QTemporaryDir* recordings = nullptr;
    static inline const QStringList phrases = {"what does this project do", "explain the failing test",
        "rename the main window"};
    static inline PocketSphinxRecognizer::Model model;
    static inline AudioFormat spokenFormat;

    static void SetUpTestSuite()
    {
        recordings = new QTemporaryDir;
        for (int i = 0; i < phrases.size(); ++i)
            ASSERT_TRUE(SpeechSamples::speak(phrases[i], recordings->filePath(QString::number(i) + ".wav")));
        model = *PocketSphinxRecognizer::installedModel(QLocale("en_US"));
        model.grammar = recordings->filePath("phrases.gram");
        ASSERT_TRUE(SpeechSamples::writeGrammar(phrases, model.grammar));
        spokenFormat = AudioFile::open(recordings->filePath("0.wav"))->processingFormat();
    }
    static void TearDownTestSuite()
    {
        delete recordings;
        recordings = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        AgentPreferences::setExecutable(fake.path(), AgentProviderKind::claudeCode);
        AgentPreferences::setWorkspace(workspace.path(), defaults);
        dictation.canInput = [] { return true; };
        workbench = std::make_unique<AgentWorkbench>(
            std::make_unique<AgentTaskStore>(data.filePath("agent-tasks/index.json")), AgentWorkbench::defaultAdapter,
            catalog, AgentModelPreferences {defaults});
        coordinator = std::make_unique<AgentVoiceQuestionCoordinator>(dictation, *workbench,
            [](const VoiceAssistantAgentState& agent) { return std::make_unique<FakePanel>(agent); });
        coordinator->onPhaseChanged = [this] { ++phaseChanges; };
    }
    void TearDown() override
    {
        coordinator.reset();
        workbench.reset();
        AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::claudeCode);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    void hold()
    {
        // The microphone of an earlier recording is gone with it.
        if (dictation.state() == InputSessionCoordinator::State::idle)
            microphone = nullptr;
        coordinator->begin(SpeechConfiguration::builtIns().first(), "F7");
    }
    void release() { dictation.endRecording(false); }
    bool microphoneIsOpen() const
    {
        FakeAudioInput* input = microphone.load();
        return input && input->hasTap();
    }
    // Plays the phrase's recording into the open microphone as its audio thread would.
    void say(int phrase)
    {
        ASSERT_TRUE(waitUntil([&] { return microphoneIsOpen(); }));
        auto file = AudioFile::open(recordings->filePath(QString::number(phrase) + ".wav"));
        ASSERT_TRUE(file);
        auto block = AudioPCMBuffer::make(file->processingFormat(), 1024);
        for (int count = 1; file->read(*block) && block->frameLength() > 0; ++count) {
            microphone.load()->deliver(*block);
            if (count % 16 == 0)
                recognizerQueue->drain();
        }
    }
    // Holds the key, speaks the phrase, releases the key and waits for the recognised text.
    void ask(int phrase)
    {
        hold();
        ASSERT_EQ(coordinator->phase(), VoiceQuestionPhase::recording());
        say(phrase);
        release();
        ASSERT_TRUE(waitUntil([&] { return coordinator->phase().kind != Kind::recognizing; }, 60000));
    }
    bool waitForAnswer()
    {
        return waitUntil([&] { return task() && !task()->state().turns.isEmpty() && !task()->isRunning(); });
    }
    FakePanel& panel() const { return *static_cast<FakePanel*>(coordinator->panel()); }
    VoiceAssistantView& card() const { return panel().card; }
    AgentSession* task() const { return coordinator->task(); }
    VoiceQuestionState shown() const { return coordinator->makeState(*task()); }

    QTemporaryDir workspace;
    QTemporaryDir data;
    FakeAgent fake {QStringLiteral("claude")};
    UserDefaults defaults;
    AgentModelCatalog catalog {defaults, AgentModelCatalog::discoveryConnections(MainScheduler::shared())};
    std::unique_ptr<AgentWorkbench> workbench;

    // Made on the capture's queue.
    std::atomic<FakeAudioInput*> microphone = nullptr;
    std::shared_ptr<SerialQueue> recognizerQueue;
    SpeechEngine engine {[this] {
                             auto input = std::make_unique<FakeAudioInput>(spokenFormat);
                             microphone = input.get();
                             return input;
                         },
        [this](const SpeechConfiguration&, const QLocale&, std::shared_ptr<SerialQueue> queue) {
            recognizerQueue = queue;
            return AppleSpeechProvider::make(QLocale("en_US"), queue, false,
                [](const QLocale&) { return std::make_shared<PocketSphinxRecognizer>(model); });
        }};
    FakeTextRefiner refiner;
    FakeTextInjector injector;
    InputSessionCoordinator dictation {engine, refiner, injector, InputSessionCoordinator::Timing {},
        [] { return std::optional<TextInjector::Target>(); }, nullptr, defaults, std::make_unique<FakeCuePlayer>(),
        std::make_unique<FakeOverlay>(), MainScheduler::shared(), Pasteboard::shared()};
    std::unique_ptr<AgentVoiceQuestionCoordinator> coordinator;
    int phaseChanges = 0;
};

} // namespace

TEST_F(AgentVoiceQuestionCoordinatorTest, AMissingToolOrFolderStopsTheQuestionBeforeAnyRecording)
{
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        QString message;
        bool offersSettings;
    };
    QTemporaryDir vanishing;
    const QList<Case> cases {
        {"tool missing",
            [&] {
                AgentPreferences::setExecutable(QDir(fake.folder()).filePath("gone/claude"),
                    AgentProviderKind::claudeCode);
            },
            "claude is not available. Open Agent settings to configure it.", true},
        // A folder chosen, then removed before the question.
        {"folder vanished",
            [&] {
                workbench->setWorkspace(vanishing.path());
                ASSERT_EQ(workbench->current().workspace(), vanishing.path());
                vanishing.remove();
            },
            "The Agent workspace folder is not available.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        if (c.offersSettings && AgentExecutableLocator::locate(AgentProviderKind::claudeCode))
            GTEST_SKIP() << "a claude program is installed on this computer";
        hold();
        EXPECT_EQ(coordinator->phase(), VoiceQuestionPhase::speechError(c.message));
        EXPECT_EQ(panel().calls, QStringList({"expand"}));
        EXPECT_EQ(card().statusLabel().text(), c.message);
        EXPECT_EQ(card().settingsButton().isVisibleTo(&card()), c.offersSettings);
        EXPECT_EQ(dictation.state(), InputSessionCoordinator::State::idle);
        EXPECT_FALSE(dictation.hasQuestionFeedback());
        EXPECT_EQ(microphone.load(), nullptr) << "nothing is recorded";

        if (c.offersSettings) {
            int opened = 0;
            coordinator->onOpenSettings = [&] { ++opened; };
            card().settingsButton().click();
            EXPECT_EQ(opened, 1);
        }
        coordinator->dismiss(true);
        EXPECT_EQ(coordinator->phase(), VoiceQuestionPhase::closed());
        EXPECT_EQ(task(), nullptr);
        AgentPreferences::setExecutable(fake.path(), AgentProviderKind::claudeCode);
        panel().calls.clear();
    }
    EXPECT_EQ(fake.runCount(), 0);
}

TEST_F(AgentVoiceQuestionCoordinatorTest, TheSpokenQuestionStreamsIntoTheCardAndFollowUpsStayInItsTask)
{
    fake.setScript(handshake(phrases[0]) + delta("It is ") + "sleep 300\n" + delta("a dictation app.")
        + result("It is a dictation app.") + followUp(phrases[1]) + result("Nothing fails."));
    const QUuid shownTask = workbench->current().id();

    hold();
    EXPECT_EQ(coordinator->phase(), VoiceQuestionPhase::recording());
    EXPECT_EQ(panel().calls, QStringList({"listen F7"}));
    ASSERT_NE(task(), nullptr);
    const QUuid spoken = task()->id();
    EXPECT_NE(spoken, shownTask) << "the question has a task of its own";
    EXPECT_EQ(task()->workspace(), workspace.path());
    const int changesWhileRecording = phaseChanges;
    hold();
    coordinator->begin(SpeechConfiguration::builtIns().first(), "F8");
    EXPECT_EQ(coordinator->phase(), VoiceQuestionPhase::recording()) << "a second key-down changes nothing";
    EXPECT_EQ(panel().calls, QStringList({"listen F7"}));
    EXPECT_EQ(phaseChanges, changesWhileRecording);

    say(0);
    release();
    EXPECT_EQ(coordinator->phase().kind, Kind::recognizing);
    EXPECT_EQ(panel().calls.last(), "expand");
    ASSERT_TRUE(waitUntil([&] { return coordinator->phase() == VoiceQuestionPhase::conversation(); }, 60000))
        << coordinator->phase().message.toStdString();
    EXPECT_FALSE(dictation.hasQuestionFeedback());

    // The answer streams into the card while the turn runs.
    ASSERT_TRUE(waitUntil([&] { return task()->state().assistantText() == "It is "; }));
    EXPECT_TRUE(card().stopButton().isVisibleTo(&card()));
    EXPECT_EQ(card().statusLabel().text(), "Answering…");
    ASSERT_TRUE(waitForAnswer());
    const VoiceQuestionState answered = shown();
    EXPECT_EQ(answered.messages,
        (QList<VoiceQuestionMessage> {{VoiceQuestionMessage::Role::user, phrases[0]},
            {VoiceQuestionMessage::Role::assistant, "It is a dictation app."}}));
    EXPECT_EQ(card().transcript().shownGeneration(), answered.generation);
    EXPECT_EQ(card().statusLabel().text(), "Hold F7 to ask a follow-up");
    EXPECT_TRUE(card().openButton().isVisibleTo(&card()));
    EXPECT_FALSE(card().stopButton().isVisibleTo(&card()));
    EXPECT_EQ(card().modelTitle(), "Claude Code");
    EXPECT_EQ(workbench->current().id(), shownTask) << "listed, but not shown in the workbench";
    ASSERT_FALSE(workbench->store().summaries().isEmpty());
    EXPECT_EQ(workbench->store().summaries().first().id, spoken);

    ask(1);
    ASSERT_EQ(coordinator->phase(), VoiceQuestionPhase::conversation());
    EXPECT_EQ(task()->id(), spoken);
    ASSERT_TRUE(waitUntil([&] { return task()->state().turns.size() == 2 && !task()->isRunning(); }));
    EXPECT_EQ(shown().messages.size(), 4);
    EXPECT_EQ(shown().messages[3].text, "Nothing fails.");
    EXPECT_EQ(fake.runCount(), 1) << "the follow-up goes over the same connection";


    for (const Screenshots::Look& look : Screenshots::cardLooks()) {
        ScopedPalette palette(look.palette);
        UserDefaults::standard().setString(AppLanguage::storageKey, look.language);
        UserDefaults::standard().setString(OverlayAppearance::styleKey, look.style);
        VoiceAssistantView view(VoiceAssistantAgentState::of(*task()));
        view.resize(560, 360);
        view.show();
        view.transcript().render(shown());
        view.render(shown(), coordinator->phase(), "F7", VoiceAssistantAgentState::of(*task()));
        QApplication::processEvents();
        Screenshots::save(view, QStringLiteral("agent-voice-question-%1").arg(look.name));
    }
    UserDefaults::standard().remove(OverlayAppearance::styleKey);
}

TEST_F(AgentVoiceQuestionCoordinatorTest, SilenceAndAPreparingAgentSendNothing)
{
    fake.setScript(handshake(phrases[0]) + result("Done.") + QStringLiteral(R"(
expect {"type":"control_request","request_id":"$m","request":{"subtype":"set_model","model":"opus"}}
)"));
    hold();
    release();
    ASSERT_TRUE(waitUntil([&] { return coordinator->phase().kind == Kind::speechError; }, 60000));
    EXPECT_EQ(coordinator->phase(),
        VoiceQuestionPhase::speechError("No speech recognized. Hold the shortcut to try again."));
    EXPECT_EQ(card().statusLabel().text(), "No speech recognized. Hold the shortcut to try again.");
    EXPECT_EQ(fake.runCount(), 0);

    ask(0);
    ASSERT_TRUE(waitForAnswer());
    // A model change that the tool has not confirmed yet.
    bool changed = false;
    task()->setModel(QStringLiteral("opus"), [&](bool) { changed = true; });
    ASSERT_TRUE(fake.waitForReceived(3));
    ASSERT_TRUE(task()->liveConnection() && task()->liveConnection()->isConfiguring());
    ask(1);
    EXPECT_EQ(coordinator->phase(),
        VoiceQuestionPhase::speechError("The Agent is still preparing. Hold the shortcut to try again."));
    EXPECT_EQ(task()->state().turns.size(), 1) << "the prompt is dropped";
    EXPECT_FALSE(changed);
}

TEST_F(AgentVoiceQuestionCoordinatorTest, OpenAgentWorkbenchKeepsTheAnswerRunningAndShowsItsTask)
{
    fake.setScript(handshake(phrases[0]) + delta("Working") + "sleep 1500\n" + result("Working on it."));
    int openedAgent = 0;
    coordinator->onOpenAgent = [&] {
        ++openedAgent;
        EXPECT_EQ(coordinator->phase(), VoiceQuestionPhase::closed());
    };
    ask(0);
    ASSERT_TRUE(waitUntil([&] { return task()->state().assistantText() == "Working"; }));
    AgentSession* spoken = task();
    const QUuid id = spoken->id();

    card().openButton().click();
    EXPECT_EQ(openedAgent, 1);
    EXPECT_EQ(coordinator->phase(), VoiceQuestionPhase::closed());
    EXPECT_EQ(panel().calls.last(), "dismiss");
    EXPECT_EQ(task(), nullptr);
    EXPECT_EQ(&workbench->current(), spoken);
    EXPECT_TRUE(spoken->isRunning()) << "the answer carries on";
    ASSERT_TRUE(waitUntil([&] { return !spoken->isRunning(); }));
    EXPECT_EQ(workbench->current().id(), id);
    EXPECT_EQ(spoken->state().turns.last().status, AgentRunStatus::completed);
    EXPECT_TRUE(card().transcript().transcriptDocument().rows().empty()) << "the card opens blank next time";
}

TEST_F(AgentVoiceQuestionCoordinatorTest, ClosingTheCardStopsTheTurnAndTheNextQuestionStartsANewTask)
{
    fake.setScript(handshake(phrases[0]) + delta("Let me look") + interrupted);
    ask(0);
    ASSERT_TRUE(waitUntil([&] { return task()->state().assistantText() == "Let me look"; }));
    AgentSession* first = workbench->liveSession(task()->id());
    ASSERT_NE(first, nullptr);
    const int generation = shown().generation;

    panel().onClose();
    EXPECT_EQ(coordinator->phase(), VoiceQuestionPhase::closed());
    EXPECT_EQ(panel().calls.last(), "dismiss");
    ASSERT_TRUE(waitUntil([&] { return !first->isRunning(); }));
    EXPECT_EQ(first->state().turns.last().status, AgentRunStatus::canceled);

    // A competing action while the next question records: nothing stays open.
    hold();
    ASSERT_NE(task(), nullptr);
    EXPECT_NE(task()->id(), first->id());
    EXPECT_EQ(shown().generation, generation + 1);
    EXPECT_TRUE(shown().messages.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return microphoneIsOpen(); }));
    coordinator->dismiss(true);
    EXPECT_EQ(coordinator->phase(), VoiceQuestionPhase::closed());
    EXPECT_FALSE(dictation.hasQuestionFeedback());
    EXPECT_EQ(dictation.state(), InputSessionCoordinator::State::idle);
    EXPECT_TRUE(waitUntil([&] { return !engine.isRecording(); }));
}

TEST_F(AgentVoiceQuestionCoordinatorTest, ANewTaskOrAnotherToolFromTheCard)
{
    fake.setScript(handshake(phrases[0]) + delta("Reading") + interrupted);
    // Without turns the tool changes in place.
    hold();
    release();
    ASSERT_TRUE(waitUntil([&] { return coordinator->phase().kind == Kind::speechError; }, 60000));
    AgentSession* empty = task();
    card().onAgentSelected(AgentProviderKind::codex);
    EXPECT_EQ(task(), empty);
    EXPECT_EQ(task()->provider(), AgentProviderKind::codex);
    EXPECT_EQ(coordinator->phase(), VoiceQuestionPhase::conversation());
    EXPECT_EQ(card().modelTitle(), "Codex");
    card().onAgentSelected(AgentProviderKind::claudeCode);

    ask(0);
    ASSERT_TRUE(waitUntil([&] { return task()->state().assistantText() == "Reading"; }));
    AgentSession* answering = task();
    card().onAgentSelected(AgentProviderKind::pi);
    EXPECT_EQ(task(), answering) << "not while the answer runs";

    // New keeps the answer running in the workbench.
    const int generation = shown().generation;
    card().onNew();
    EXPECT_NE(task(), answering);
    EXPECT_EQ(task()->provider(), AgentProviderKind::claudeCode);
    EXPECT_EQ(shown().generation, generation + 1);
    EXPECT_TRUE(answering->isRunning());
    answering->stop();
    ASSERT_TRUE(waitUntil([&] { return !answering->isRunning(); }));

    // With turns, another tool starts a new task.
    coordinator->dismiss(true);
    ask(0);
    ASSERT_TRUE(waitUntil([&] { return task()->state().assistantText() == "Reading"; }));
    task()->stop();
    ASSERT_TRUE(waitForAnswer());
    AgentSession* withTurns = task();
    card().onAgentSelected(AgentProviderKind::pi);
    EXPECT_NE(task(), withTurns);
    EXPECT_EQ(task()->provider(), AgentProviderKind::pi);
    EXPECT_TRUE(task()->state().turns.isEmpty());
    EXPECT_EQ(withTurns->provider(), AgentProviderKind::claudeCode);
}
