#include "App/InputSessionCoordinator.h"

#include "Fakes/FakeCuePlayer.h"
#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeHistory.h"
#include "Fakes/FakeOverlay.h"
#include "Fakes/FakeSpeechRecognizer.h"
#include "Fakes/FakeTextInjector.h"
#include "Fakes/FakeTextRefiner.h"
#include "Fakes/ManualScheduler.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

using State = InputSessionCoordinator::State;
using Mode = InputSessionCoordinator::RefinementMode;
using Event = InputSessionCoordinator::QuestionEvent;
using Focus = TextInjector::Target::Focus;
using Field = Focus::Field;

void PrintTo(State state, std::ostream* os)
{
    static const char* names[] = { "idle", "recording", "processing", "refining", "delivering" };
    *os << names[static_cast<int>(state)];
}

void PrintTo(const Event& event, std::ostream* os)
{
    static const char* names[] = { "recognizing", "transcript", "level", "finished", "failed", "recording" };
    *os << names[static_cast<int>(event.kind)] << '(' << event.text.toStdString();
    if (event.kind == Event::Kind::recognizing)
        *os << (event.automatic ? "automatic" : "manual");
    if (event.kind == Event::Kind::level)
        *os << event.audioLevel;
    *os << ')';
}

namespace
{

const QString refinementFallback = QStringLiteral("Refinement unavailable · Original text sent");
const QString polishingFallback = QStringLiteral("Polishing unavailable · Original text sent");
const QString targetChanged = QStringLiteral("Input target changed · Copy result from tray");
const QString notTaken = QStringLiteral("Application did not take the text · Copy result from tray");
const QString passwordField = QStringLiteral("Password field · Text not kept");
const QString notResponding = QStringLiteral("Application not responding · Text not kept");

class RecordingPasteboard final : public Pasteboard
{
public:
    int changeCount() override { return count; }
    QList<Item> items() override { return {}; }
    bool setItems(const QList<Item>&) override
    {
        ++count;
        text.reset();
        return true;
    }
    bool setString(const QString& value) override
    {
        ++count;
        text = value;
        return true;
    }
    std::optional<QString> string() override { return text; }

    int count = 0;
    std::optional<QString> text;
};

TextInjectorTarget editor()
{
    TextInjectorTarget target;
    target.pid = 4242;
    target.applicationBundleID = QStringLiteral("org.example.Editor");
    target.applicationName = QStringLiteral("Editor");
    return target;
}

// One session with every collaborator faked, in virtual time that starts at 1000 s.
struct Rig {
    Rig()
    {
        history.journal = &journal;
        injector.journal = &journal;
        auto ownedOverlay = std::make_unique<FakeOverlay>();
        overlay = ownedOverlay.get();
        overlay->journal = &journal;
        auto ownedCues = std::make_unique<FakeCuePlayer>();
        cues = ownedCues.get();
        session = std::make_unique<InputSessionCoordinator>(
            speech, refiner, injector, InputSessionCoordinator::Timing {},
            [this] {
                ++captures;
                return capture ? capture() : Focus(focused);
            },
            &history, defaults, std::move(ownedCues), std::move(ownedOverlay), scheduler, pasteboard);
        session->canInput = [this] { return allowed; };
        session->onStateChanged = [this](State state) { states.push_back(state); };
        session->onRecoveryChanged = [this](bool held) { recoveryChanges.push_back(held); };
    }

    void dictate(Mode mode = Mode::automatic) { session->begin(configuration, QStringLiteral("Right Alt"), mode); }
    void borrow()
    {
        session->begin(configuration, QStringLiteral("Right Alt"), Mode::automatic, [this](const Event& event) {
            events.push_back(event);
            statesAtEvents.push_back(session->state());
            if (onEvent)
                onEvent(event);
        });
    }
    void release() { session->endRecording(false); }
    void enableRefinement() { defaults.setBool(QStringLiteral("llmEnabled"), true); }
    // The overlay calls since the last time the pill was shown.
    QStringList overlaySinceShow() const
    {
        for (qsizetype i = overlay->calls.size() - 1; i >= 0; --i)
            if (overlay->calls[i].startsWith(QStringLiteral("show(")))
                return overlay->calls.mid(i + 1);
        return overlay->calls;
    }
    State state() const { return session->state(); }

    ManualScheduler scheduler;
    FakeSpeechRecognizer speech;
    FakeTextRefiner refiner;
    FakeTextInjector injector;
    FakeHistory history;
    UserDefaults defaults;
    RecordingPasteboard pasteboard;
    FakeOverlay* overlay = nullptr;
    FakeCuePlayer* cues = nullptr;
    SpeechConfiguration configuration = SpeechConfiguration::builtIns().first();
    std::optional<TextInjectorTarget> focused = editor();
    // When set, what the key-down learns of the focus, in place of focused.
    std::function<Focus()> capture;
    bool allowed = true;
    int captures = 0;
    QStringList journal;
    std::vector<State> states;
    std::vector<bool> recoveryChanges;
    std::vector<Event> events;
    std::vector<State> statesAtEvents;
    std::function<void(const Event&)> onEvent;
    std::unique_ptr<InputSessionCoordinator> session;
};

} // namespace

TEST(InputSessionCoordinator, DictationRecordsRecognisesAndPastes)
{
    Rig rig;
    rig.dictate();
    EXPECT_EQ(rig.state(), State::recording);
    EXPECT_EQ(rig.speech.starts, 1);
    EXPECT_EQ(rig.captures, 1);
    rig.speech.recordingStarted();
    rig.speech.level(0.5f);
    rig.speech.partial(QStringLiteral("hello wor"));
    rig.scheduler.advance(2.5);
    rig.release();
    EXPECT_EQ(rig.state(), State::processing);
    EXPECT_EQ(rig.speech.calls, QStringList({ "cancel", "start", "stop" }));

    rig.scheduler.advance(1);
    rig.speech.final(QStringLiteral("  hello world \n"));
    EXPECT_EQ(rig.state(), State::delivering);
    ASSERT_EQ(rig.injector.calls.size(), 1u);
    EXPECT_EQ(rig.injector.calls[0].text, QStringLiteral("hello world"));
    EXPECT_EQ(rig.injector.calls[0].target, rig.focused);
    EXPECT_FALSE(rig.injector.calls[0].expectedSelection);
    ASSERT_TRUE(rig.injector.complete(true));

    EXPECT_EQ(rig.state(), State::idle);
    EXPECT_EQ(rig.states, std::vector<State>({ State::recording, State::processing, State::delivering, State::idle }));
    EXPECT_EQ(rig.cues->played, QStringList({ "start", "completion" }));
    EXPECT_EQ(rig.overlay->calls,
        QStringList({ "dismiss", "show(Right Alt, plain)", "updateAudioLevel(0.5)", "showTranscript(hello wor)",
            "showProcessing(plain)", "showInsertionSent" }));
    EXPECT_EQ(rig.history.entries,
        std::vector<FakeHistory::Entry>({ { "hello world", QStringLiteral("en-US"), 2.5,
            QStringLiteral("org.example.Editor"), QStringLiteral("Editor") } }));
    EXPECT_FALSE(rig.pasteboard.text) << "auto-copy is off";
    EXPECT_FALSE(rig.session->recentResult());

    rig.scheduler.advance(2.5);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showInsertionSent"));
    rig.scheduler.advance(0.5);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));
}

TEST(InputSessionCoordinator, RecognitionLocaleAndHistoryLanguageFollowTheStoredCode)
{
    struct Row {
        std::optional<QString> storedCode;
        int configuration;
        QLocale locale;
        std::optional<QString> language;
    } rows[] = {
        { std::nullopt, 0, QLocale(QStringLiteral("en-US")), QStringLiteral("en-US") },
        { QStringLiteral("zh-CN"), 1, QLocale(QStringLiteral("zh-CN")), QStringLiteral("zh-CN") },
        { QString(), 0, QLocale(), std::nullopt },
        // Only the system recogniser's language is recorded.
        { QStringLiteral("zh-CN"), 2, QLocale(QStringLiteral("zh-CN")), std::nullopt },
    };
    for (const Row& row : rows) {
        Rig rig;
        if (row.storedCode)
            rig.defaults.setString(QStringLiteral("selectedLocaleCode"), *row.storedCode);
        rig.configuration = SpeechConfiguration::builtIns().at(row.configuration);
        rig.dictate();
        rig.release();
        rig.speech.final(QStringLiteral("text"));
        EXPECT_EQ(rig.speech.localeAtStart, row.locale) << row.configuration;
        ASSERT_EQ(rig.history.entries.size(), 1u);
        EXPECT_EQ(rig.history.entries[0].language, row.language) << row.configuration;
    }
}

TEST(InputSessionCoordinator, BeginIsIgnoredWhileRecordingOrWithoutInput)
{
    Rig rig;
    rig.allowed = false;
    rig.dictate();
    EXPECT_EQ(rig.state(), State::idle);
    EXPECT_EQ(rig.speech.starts, 0);
    EXPECT_TRUE(rig.overlay->calls.isEmpty());

    rig.allowed = true;
    rig.dictate();
    rig.dictate(Mode::required);
    rig.borrow();
    EXPECT_EQ(rig.speech.starts, 1);
    EXPECT_EQ(rig.overlay->calls, QStringList({ "dismiss", "show(Right Alt, plain)" }));
    EXPECT_TRUE(rig.events.empty());
}

TEST(InputSessionCoordinator, BeginReplacesASessionThatIsProcessingRefiningOrDelivering)
{
    for (const State stage : { State::processing, State::refining, State::delivering }) {
        Rig rig;
        rig.enableRefinement();
        rig.dictate();
        rig.release();
        if (stage != State::processing)
            rig.speech.final(QStringLiteral("first"));
        if (stage == State::delivering)
            rig.refiner.succeed(QStringLiteral("First."));
        ASSERT_EQ(rig.state(), stage);

        rig.dictate(Mode::required);
        EXPECT_EQ(rig.state(), State::recording);
        EXPECT_EQ(rig.speech.starts, 2);
        EXPECT_EQ(rig.overlaySinceShow(), QStringList()) << "the new pill";
        EXPECT_EQ(rig.overlay->calls.mid(rig.overlay->calls.size() - 2),
            QStringList({ "dismiss", "show(Right Alt, refining)" }));

        // Whatever the replaced session was waiting for no longer touches the new one.
        EXPECT_FALSE(rig.refiner.succeed(QStringLiteral("Late.")));
        if (stage == State::delivering) {
            EXPECT_TRUE(rig.injector.complete(true));
        }
        rig.scheduler.advance(60);
        EXPECT_EQ(rig.state(), State::recording);
        EXPECT_EQ(rig.overlaySinceShow(), QStringList());
        EXPECT_TRUE(rig.cues->played.isEmpty());
        EXPECT_FALSE(rig.session->recentResult());
    }
}

TEST(InputSessionCoordinator, EmptyFinalTextEndsTheDictationQuietly)
{
    for (const bool heldWhenItArrives : { true, false }) {
        Rig rig;
        rig.dictate();
        if (!heldWhenItArrives)
            rig.release();
        rig.speech.final(QStringLiteral(" \n  "));
        EXPECT_EQ(rig.state(), State::idle);
        EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss")) << heldWhenItArrives;
        EXPECT_TRUE(rig.history.entries.empty());
        EXPECT_TRUE(rig.injector.calls.empty());
        EXPECT_TRUE(rig.cues->played.isEmpty());
        rig.release();
        EXPECT_EQ(rig.state(), State::idle);
    }
}

TEST(InputSessionCoordinator, FinalTextWhileTheKeyIsHeldWaitsForTheRelease)
{
    Rig rig;
    rig.dictate();
    rig.speech.final(QStringLiteral(" note \n"));
    EXPECT_EQ(rig.state(), State::recording);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showReadyToInsert(note)"));
    rig.speech.final(QStringLiteral("something else"));
    rig.speech.recordingStarted();
    rig.speech.partial(QStringLiteral("late partial"));
    EXPECT_TRUE(rig.cues->played.isEmpty()) << "no start cue once the text is ready";
    EXPECT_TRUE(rig.injector.calls.empty());

    rig.release();
    EXPECT_EQ(rig.speech.stops, 0) << "the engine is not stopped again";
    EXPECT_EQ(rig.state(), State::delivering);
    ASSERT_EQ(rig.injector.calls.size(), 1u);
    EXPECT_EQ(rig.injector.calls[0].text, QStringLiteral("note"));
    EXPECT_EQ(rig.overlaySinceShow(),
        QStringList({ "showReadyToInsert(note)", "showTranscript(late partial)", "showProcessing(plain)" }));
}

TEST(InputSessionCoordinator, RecordingLimitEndsTheRecordingAutomatically)
{
    Rig rig;
    rig.dictate();
    rig.speech.automaticFinish();
    EXPECT_EQ(rig.state(), State::processing);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showProcessing(automatic)"));
    rig.speech.automaticFinish();
    rig.release();
    EXPECT_EQ(rig.speech.stops, 1);
}

TEST(InputSessionCoordinator, RecognitionDeadlineFailsTheSession)
{
    const QString timedOut = ServiceError::timeout().message();
    {
        Rig rig;
        rig.dictate();
        rig.release();
        rig.scheduler.advance(29.5);
        EXPECT_EQ(rig.state(), State::processing);
        rig.scheduler.advance(0.5);
        EXPECT_EQ(rig.state(), State::idle);
        EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showError(%1)").arg(timedOut));
        EXPECT_EQ(rig.speech.calls.last(), QStringLiteral("cancel"));
        rig.scheduler.advance(3);
        EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));
    }
    {
        // A final text that arrives at the deadline, ahead of the time-out, fails the same way.
        Rig rig;
        rig.dictate();
        rig.scheduler.after(30, [&] { rig.speech.final(QStringLiteral("too late")); });
        rig.release();
        rig.scheduler.advance(30);
        EXPECT_EQ(rig.state(), State::idle);
        EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showError(%1)").arg(timedOut));
        EXPECT_TRUE(rig.history.entries.empty());
        EXPECT_TRUE(rig.injector.calls.empty());
    }
}

TEST(InputSessionCoordinator, EngineErrorEndsTheSessionInEveryBusyState)
{
    const QString message = QStringLiteral("Microphone unavailable or audio input changed. Try recording again.");
    for (const State stage : { State::recording, State::processing, State::refining }) {
        Rig rig;
        rig.enableRefinement();
        rig.dictate();
        if (stage != State::recording)
            rig.release();
        if (stage == State::refining)
            rig.speech.final(QStringLiteral("text"));
        ASSERT_EQ(rig.state(), stage);
        rig.speech.error(message);
        EXPECT_EQ(rig.state(), State::idle);
        EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showError(%1)").arg(message));
        EXPECT_FALSE(rig.refiner.pending());
        rig.scheduler.advance(3);
        EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));
        EXPECT_TRUE(rig.injector.calls.empty());
    }
    {
        // Reported from within startRecording: no target is captured for a session that has ended.
        Rig rig;
        rig.speech.errorOnStart = QStringLiteral("Enter an API key.");
        rig.dictate();
        EXPECT_EQ(rig.state(), State::idle);
        EXPECT_EQ(rig.captures, 0);
        EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showError(Enter an API key.)"));
    }
    {
        Rig rig;
        rig.speech.error(message);
        EXPECT_TRUE(rig.overlay->calls.isEmpty());
        EXPECT_TRUE(rig.states.empty());
    }
}

TEST(InputSessionCoordinator, CancelEndsEverythingAtOnce)
{
    Rig rig;
    rig.enableRefinement();
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("text"));
    ASSERT_EQ(rig.state(), State::refining);
    const int speechCancels = rig.speech.cancels;
    const int cueStops = rig.cues->calls.count(QStringLiteral("stop"));

    rig.session->cancel(false);
    EXPECT_EQ(rig.state(), State::idle);
    EXPECT_EQ(rig.speech.cancels, speechCancels + 1);
    EXPECT_FALSE(rig.refiner.pending());
    EXPECT_EQ(rig.cues->calls.count(QStringLiteral("stop")), cueStops + 1);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showRefining(plain)")) << "kept without dismiss";
    EXPECT_FALSE(rig.session->recentResult());

    rig.session->cancel(true);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));
    rig.scheduler.advance(60);
    EXPECT_TRUE(rig.injector.calls.empty());
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));
}

TEST(InputSessionCoordinator, LostInputPermissionCancelsAtEachDecisionPoint)
{
    enum class Point { finalText, refinementAnswer, refinementTimeout, earlyFinalText };
    for (const Point point :
        { Point::finalText, Point::refinementAnswer, Point::refinementTimeout, Point::earlyFinalText }) {
        Rig rig;
        rig.enableRefinement();
        rig.dictate();
        if (point == Point::earlyFinalText) {
            rig.allowed = false;
            rig.speech.final(QStringLiteral("text"));
        } else {
            rig.release();
            rig.allowed = point != Point::finalText;
            rig.speech.final(QStringLiteral("text"));
            rig.allowed = false;
            if (point == Point::refinementAnswer)
                rig.refiner.succeed(QStringLiteral("Text."));
            if (point == Point::refinementTimeout)
                rig.scheduler.advance(8);
        }
        EXPECT_EQ(rig.state(), State::idle) << int(point);
        EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss")) << int(point);
        EXPECT_TRUE(rig.history.entries.empty()) << int(point);
        EXPECT_TRUE(rig.injector.calls.empty()) << int(point);
    }
}

TEST(InputSessionCoordinator, BorrowedSessionReportsEventsInOrderAndShowsNothing)
{
    Rig rig;
    rig.enableRefinement();
    rig.borrow();
    rig.speech.recordingStarted();
    rig.speech.level(0.25f);
    rig.speech.partial(QStringLiteral("hel"));
    rig.speech.level(0.5f);
    rig.release();
    rig.speech.final(QStringLiteral(" hello \n"));
    rig.speech.final(QStringLiteral("again"));
    rig.speech.error(QStringLiteral("late error"));
    rig.scheduler.advance(60);

    EXPECT_EQ(rig.events,
        std::vector<Event>({ Event::recording(), Event::level(0.25f), Event::transcript("hel"), Event::level(0.5f),
            Event::recognizing(false), Event::finished("hello") }));
    EXPECT_EQ(rig.statesAtEvents.back(), State::idle) << "already cancelled when finished arrives";
    EXPECT_EQ(rig.cues->played, QStringList({ "start" })) << "borrowers hear the start cue";
    EXPECT_TRUE(rig.overlay->calls.filter(QStringLiteral("show")).isEmpty());
    EXPECT_EQ(rig.captures, 0);
    EXPECT_EQ(rig.refiner.loads, 0);
    EXPECT_TRUE(rig.refiner.requests.empty());
    EXPECT_TRUE(rig.history.entries.empty());
    EXPECT_TRUE(rig.injector.calls.empty());
}

TEST(InputSessionCoordinator, BorrowedSessionEndsWithFailedOnErrorOrTimeout)
{
    const QString timedOut = ServiceError::timeout().message();
    {
        Rig rig;
        rig.borrow();
        rig.speech.error(QStringLiteral("Enter an API key."));
        EXPECT_EQ(rig.events, std::vector<Event>({ Event::recording(), Event::failed("Enter an API key.") }));
    }
    {
        Rig rig;
        rig.borrow();
        rig.speech.automaticFinish();
        rig.scheduler.advance(30);
        EXPECT_EQ(
            rig.events, std::vector<Event>({ Event::recording(), Event::recognizing(true), Event::failed(timedOut) }));
        EXPECT_EQ(rig.statesAtEvents.back(), State::idle);
    }
    {
        // A final text at the deadline, ahead of the time-out, fails too.
        Rig rig;
        rig.borrow();
        rig.scheduler.after(30, [&] { rig.speech.final(QStringLiteral("late")); });
        rig.release();
        rig.scheduler.advance(30);
        EXPECT_EQ(
            rig.events, std::vector<Event>({ Event::recording(), Event::recognizing(false), Event::failed(timedOut) }));
    }
}

TEST(InputSessionCoordinator, BorrowerHearsNothingAfterCancelReplacementOrLostInput)
{
    {
        Rig rig;
        rig.borrow();
        rig.speech.level(0.1f);
        rig.session->cancel(false);
        rig.speech.level(0.2f);
        rig.speech.partial(QStringLiteral("more"));
        rig.speech.final(QStringLiteral("done"));
        rig.release();
        rig.scheduler.advance(60);
        EXPECT_EQ(rig.events, std::vector<Event>({ Event::recording(), Event::level(0.1f) }));
    }
    {
        Rig rig;
        rig.borrow();
        rig.release();
        rig.dictate();
        rig.release();
        rig.speech.final(QStringLiteral("dictated"));
        EXPECT_EQ(rig.events, std::vector<Event>({ Event::recording(), Event::recognizing(false) }));
        EXPECT_EQ(rig.injector.calls.size(), 1u) << "the text went to the dictation that replaced it";
    }
    {
        Rig rig;
        rig.borrow();
        rig.release();
        rig.allowed = false;
        rig.speech.final(QStringLiteral("text"));
        EXPECT_EQ(rig.state(), State::idle);
        EXPECT_EQ(rig.events, std::vector<Event>({ Event::recording(), Event::recognizing(false) }));
    }
}

TEST(InputSessionCoordinator, BorrowedFinalTextWhileHeldIsReportedOnRelease)
{
    {
        Rig rig;
        rig.borrow();
        rig.speech.final(QStringLiteral(" done "));
        rig.release();
        EXPECT_EQ(rig.speech.stops, 0);
        EXPECT_EQ(rig.events,
            std::vector<Event>(
                { Event::recording(), Event::transcript("done"), Event::recognizing(false), Event::finished("done") }));
    }
    {
        Rig rig;
        rig.borrow();
        rig.speech.final(QStringLiteral("  "));
        rig.speech.final(QStringLiteral("ignored"));
        rig.release();
        EXPECT_EQ(
            rig.events, std::vector<Event>({ Event::recording(), Event::recognizing(false), Event::finished("") }));
    }
}

TEST(InputSessionCoordinator, BorrowerMayBeginAgainFromItsLastEvent)
{
    Rig rig;
    rig.onEvent = [&](const Event& event) {
        if (event.kind == Event::Kind::finished || event.kind == Event::Kind::failed)
            rig.borrow();
    };
    rig.borrow();
    rig.release();
    rig.speech.final(QStringLiteral("first"));
    EXPECT_EQ(rig.state(), State::recording);
    EXPECT_EQ(rig.speech.starts, 2);
    EXPECT_EQ(rig.events.back(), Event::recording());
    rig.onEvent = nullptr;
    rig.release();
    rig.speech.final(QStringLiteral("second"));
    EXPECT_EQ(rig.events.back(), Event::finished("second"));
}

TEST(InputSessionCoordinator, RefinementWaitDependsOnTheTimeLeftBeforeTheDeadline)
{
    struct Row {
        double finalTextAfter;
        std::optional<double> wait;
    } rows[] = { { 10, 8 }, { 25, 5 }, { 28.1, std::nullopt } };
    for (const Row& row : rows) {
        Rig rig;
        rig.enableRefinement();
        rig.dictate();
        rig.release();
        rig.scheduler.advance(row.finalTextAfter);
        rig.speech.final(QStringLiteral("hello"));
        if (!row.wait) {
            EXPECT_TRUE(rig.refiner.requests.empty()) << "1.9 s left";
            EXPECT_EQ(rig.state(), State::delivering);
            ASSERT_TRUE(rig.injector.complete(true));
            EXPECT_EQ(rig.overlaySinceShow(), QStringList({ "showProcessing(plain)", "showInsertionSent" }));
            continue;
        }
        EXPECT_EQ(rig.state(), State::refining) << row.finalTextAfter;
        ASSERT_EQ(rig.refiner.requests.size(), 1u);
        EXPECT_EQ(rig.refiner.requests[0].text, QStringLiteral("hello"));
        // Steps that add up exactly in binary floating point.
        rig.scheduler.advance(*row.wait - 0.0625);
        EXPECT_EQ(rig.state(), State::refining) << row.finalTextAfter;
        rig.scheduler.advance(0.0625);
        EXPECT_EQ(rig.state(), State::delivering) << row.finalTextAfter;
        EXPECT_FALSE(rig.refiner.pending());
        ASSERT_EQ(rig.injector.calls.size(), 1u);
        EXPECT_EQ(rig.injector.calls[0].text, QStringLiteral("hello"));
        ASSERT_TRUE(rig.injector.complete(true));
        EXPECT_EQ(rig.overlaySinceShow(),
            QStringList({ "showProcessing(plain)", "showRefining(plain)", "showError(" + refinementFallback + ")" }));
        EXPECT_EQ(rig.cues->played.last(), QStringLiteral("completion"));
    }
}

TEST(InputSessionCoordinator, RefinedTextIsDeliveredInBothModes)
{
    struct Row {
        Mode mode;
        bool enabledSwitch;
        QString shown;
        std::optional<QString> prompt;
        QString flag;
    } rows[] = {
        { Mode::automatic, true, "show(Right Alt, plain)", std::nullopt, "plain" },
        // The refined-dictation key does not consult the switch.
        { Mode::required, false, "show(Right Alt, refining)", QStringLiteral("polish prompt"), "polishing" },
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.defaults.setBool(QStringLiteral("llmEnabled"), row.enabledSwitch);
        rig.dictate(row.mode);
        EXPECT_EQ(rig.overlay->calls.last(), row.shown);
        rig.release();
        rig.speech.final(QStringLiteral("hello world"));
        ASSERT_EQ(rig.refiner.requests.size(), 1u);
        const FakeTextRefiner::Request& request = rig.refiner.requests[0];
        EXPECT_EQ(request.service, QStringLiteral("test service"));
        EXPECT_EQ(request.systemPrompt, row.prompt);
        EXPECT_EQ(request.ignoreEnabledSwitch, row.mode == Mode::required);

        rig.scheduler.advance(3);
        ASSERT_TRUE(rig.refiner.succeed(QStringLiteral("Hello, world.")));
        ASSERT_EQ(rig.injector.calls.size(), 1u);
        EXPECT_EQ(rig.injector.calls[0].text, QStringLiteral("Hello, world."));
        EXPECT_EQ(rig.history.entries.at(0).text, QStringLiteral("Hello, world."));
        ASSERT_TRUE(rig.injector.complete(true));
        EXPECT_EQ(rig.overlaySinceShow(),
            QStringList({ "showProcessing(plain)", "showRefining(" + row.flag + ")",
                "showRefinedSent(Hello, world., " + row.flag + ")" }));
        rig.scheduler.advance(60);
        EXPECT_EQ(rig.injector.calls.size(), 1u) << "the refinement time-out was cancelled";
    }
}

TEST(InputSessionCoordinator, RefinementFailureOrLateAnswerSendsTheOriginalText)
{
    enum class Answer { failure, atTheDeadline, afterTheTimeout };
    struct Row {
        Mode mode;
        Answer answer;
        QString message;
    } rows[] = {
        { Mode::automatic, Answer::failure, refinementFallback },
        { Mode::required, Answer::failure, polishingFallback },
        { Mode::automatic, Answer::atTheDeadline, refinementFallback },
        { Mode::required, Answer::afterTheTimeout, polishingFallback },
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.enableRefinement();
        rig.dictate(row.mode);
        rig.release();
        // Queued ahead of the refinement time-out that falls due at the same moment.
        if (row.answer == Answer::atTheDeadline)
            rig.scheduler.after(8, [&] { EXPECT_TRUE(rig.refiner.succeed(QStringLiteral("Too late."))); });
        rig.speech.final(QStringLiteral("hello"));
        ASSERT_EQ(rig.state(), State::refining);
        if (row.answer == Answer::failure)
            ASSERT_TRUE(rig.refiner.failWith(QStringLiteral("The API returned HTTP 401.")));
        else
            rig.scheduler.advance(8);
        if (row.answer == Answer::afterTheTimeout) {
            EXPECT_FALSE(rig.refiner.succeed(QStringLiteral("Too late.")));
        }

        ASSERT_EQ(rig.injector.calls.size(), 1u);
        EXPECT_EQ(rig.injector.calls[0].text, QStringLiteral("hello"));
        ASSERT_TRUE(rig.injector.complete(true));
        EXPECT_EQ(rig.overlay->calls.last(), "showError(" + row.message + ")");
        EXPECT_EQ(rig.cues->played.last(), QStringLiteral("completion"));
    }
}

TEST(InputSessionCoordinator, DictationWithoutRefinementDeliversAtOnce)
{
    struct Row {
        Mode mode;
        bool enabledSwitch;
        bool serviceValid;
        int loads;
        QString outcome;
    } rows[] = {
        // Silently, when the user did not switch refinement on.
        { Mode::automatic, false, true, 0, "showInsertionSent" },
        // The refined-dictation key with an unusable service says so.
        { Mode::required, true, false, 1, "showError(" + polishingFallback + ")" },
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.defaults.setBool(QStringLiteral("llmEnabled"), row.enabledSwitch);
        rig.refiner.serviceValid = row.serviceValid;
        rig.dictate(row.mode);
        rig.release();
        rig.speech.final(QStringLiteral("hello"));
        EXPECT_EQ(rig.refiner.loads, row.loads);
        EXPECT_TRUE(rig.refiner.requests.empty());
        ASSERT_TRUE(rig.injector.complete(true));
        EXPECT_EQ(rig.overlaySinceShow(), QStringList({ "showProcessing(plain)", row.outcome }));
    }
}

TEST(InputSessionCoordinator, VoiceCommandSkipsRefinement)
{
    Rig rig;
    rig.enableRefinement();
    QStringList offered;
    rig.session->onTextDelivered = [&](const QString& text) {
        offered << text;
        return true;
    };
    rig.dictate(Mode::required);
    rig.release();
    rig.speech.final(QStringLiteral("命令，打开聊天面板"));
    EXPECT_TRUE(rig.refiner.requests.empty());
    EXPECT_EQ(offered, QStringList({ "命令，打开聊天面板" }));
    EXPECT_EQ(rig.overlaySinceShow(), QStringList({ "showProcessing(plain)", "showInsertionSent" }));
}

TEST(InputSessionCoordinator, HistoryIsWrittenBeforeTheHookAndThePaste)
{
    struct Row {
        bool hookConsumes;
        bool targetFocused;
        QStringList journal;
    } rows[] = {
        { true, true, { "history(hello)", "hook(hello)", "overlay.showInsertionSent" } },
        { false, true, { "history(hello)", "hook(hello)", "inject(hello)", "overlay.showInsertionSent" } },
        { true, false, { "history(hello)", "hook(hello)", "overlay.showInsertionSent" } },
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.defaults.setBool(QStringLiteral("autoCopyText"), true);
        if (!row.targetFocused)
            rig.focused.reset();
        rig.session->onTextDelivered = [&](const QString& text) {
            rig.journal << QStringLiteral("hook(%1)").arg(text);
            EXPECT_EQ(rig.state(), State::delivering);
            return row.hookConsumes;
        };
        rig.dictate();
        rig.scheduler.advance(1.5);
        rig.release();
        rig.scheduler.advance(0.5);
        rig.journal.clear();
        rig.speech.final(QStringLiteral("hello"));
        rig.injector.complete(true);

        EXPECT_EQ(rig.journal, row.journal);
        EXPECT_EQ(rig.state(), State::idle);
        EXPECT_EQ(rig.cues->played.last(), QStringLiteral("completion"));
        EXPECT_EQ(rig.pasteboard.text, QStringLiteral("hello"));
        const FakeHistory::Entry expected = row.targetFocused
            ? FakeHistory::Entry { "hello", QStringLiteral("en-US"), 1.5, QStringLiteral("org.example.Editor"),
                  QStringLiteral("Editor") }
            : FakeHistory::Entry { "hello", QStringLiteral("en-US"), 1.5, std::nullopt, std::nullopt };
        EXPECT_EQ(rig.history.entries, std::vector<FakeHistory::Entry>({ expected }));
    }
}

TEST(InputSessionCoordinator, ADictationIntoAPasswordFieldIsKeptNowhere)
{
    // Only the recogniser hears it: no refinement (with the switch on, or with the refined-dictation
    // key), no command, no panel, no history, no clipboard, no paste.
    struct Row {
        const char* label;
        Mode mode;
        bool finalWhileHeld;
        QString text;
    } rows[] = {
        { "refinement switched on", Mode::automatic, false, "hunter two" },
        { "refined-dictation key", Mode::required, false, "hunter two" },
        { "final text before the release", Mode::automatic, true, "hunter two" },
        { "a voice command", Mode::required, false, "command open chat hunter2" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Rig rig;
        rig.enableRefinement();
        rig.defaults.setBool(QStringLiteral("autoCopyText"), true);
        // A password field is no target; the session learns what has the focus.
        rig.capture = [] { return Focus::password(); };
        int asked = 0;
        rig.session->askFocusAgain = [&](const Focus& focus) {
            ++asked;
            return focus;
        };
        int hooked = 0;
        rig.session->onTextDelivered = [&](const QString&) {
            ++hooked;
            return true;
        };
        rig.dictate(row.mode);
        if (row.finalWhileHeld)
            rig.speech.final(row.text);
        rig.release();
        if (!row.finalWhileHeld)
            rig.speech.final(row.text);

        EXPECT_EQ(asked, 0) << "a field known at key-down is not asked about again";
        EXPECT_EQ(rig.state(), State::idle);
        EXPECT_TRUE(rig.refiner.requests.empty()) << "nothing for the language-model service";
        EXPECT_TRUE(rig.history.entries.empty()) << "nothing for the history file or the sync server";
        EXPECT_EQ(hooked, 0) << "no command and no panel sees it";
        EXPECT_TRUE(rig.injector.calls.empty());
        EXPECT_FALSE(rig.session->recentResult());
        EXPECT_FALSE(rig.pasteboard.text) << "not even with auto-copy on";
        EXPECT_EQ(rig.overlay->calls.last(), "showError(" + passwordField + ")");
        rig.scheduler.advance(10);
        EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));
        EXPECT_TRUE(rig.refiner.requests.empty());

        // The next dictation, into an ordinary field, is refined and kept as usual.
        rig.capture = nullptr;
        rig.dictate(row.mode);
        rig.release();
        rig.speech.final(QStringLiteral("hello"));
        EXPECT_EQ(asked, 0);
        ASSERT_EQ(rig.refiner.requests.size(), 1u);
        ASSERT_TRUE(rig.refiner.succeed(QStringLiteral("Hello.")));
        EXPECT_EQ(rig.history.entries.size(), 1u);
        EXPECT_EQ(hooked, 1);
    }
}

TEST(InputSessionCoordinator, AFieldLeftUnknownAtKeyDownIsSettledByItsProgramsAnswerOnRelease)
{
    // The program with the focus did not answer when the key went down: no target and nothing known
    // of its field, but the program is kept, and asked again on the release. Only a field found
    // ordinary gets its text kept or refined: pasted when it is still the focused field, otherwise
    // held for "Copy Recent Result". A password field, or one still unknown, keeps nothing, and the
    // pill says which it was.
    enum class Outcome { pasted, recovery, password, unknown };
    const Focus atKeyDown = Focus::unknown(editor());
    struct Row {
        const char* label;
        Focus atRelease;
        bool finalWhileHeld;
        Outcome outcome;
    } rows[] = {
        { "ordinary, still focused", Focus(editor()), false, Outcome::pasted },
        { "ordinary, still focused, final text before the release", Focus(editor()), true, Outcome::pasted },
        { "ordinary, the focus moved on", Focus(), false, Outcome::recovery },
        { "password field", Focus::password(), false, Outcome::password },
        { "final text before the release, then a password field", Focus::password(), true, Outcome::password },
        { "still unknown", atKeyDown, false, Outcome::unknown },
        { "final text before the release, still unknown", atKeyDown, true, Outcome::unknown },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Rig rig;
        rig.enableRefinement();
        rig.defaults.setBool(QStringLiteral("autoCopyText"), true);
        rig.capture = [&] { return atKeyDown; };
        int asked = 0;
        rig.session->askFocusAgain = [&](const Focus& focus) {
            ++asked;
            EXPECT_EQ(focus, atKeyDown) << "the key-down's program is asked, not whatever has the focus";
            return row.atRelease;
        };
        QStringList hooked;
        rig.session->onTextDelivered = [&](const QString& text) {
            hooked.append(text);
            return false;
        };

        rig.dictate();
        rig.scheduler.advance(1.5);
        if (row.finalWhileHeld)
            rig.speech.final(QStringLiteral("hello there"));
        EXPECT_EQ(asked, 0) << "not before the recording ends";
        rig.release();
        EXPECT_EQ(asked, 1) << "asked again on the release, before any text is kept";
        if (!row.finalWhileHeld) {
            rig.scheduler.advance(1);
            rig.speech.final(QStringLiteral("hello there"));
        }
        EXPECT_EQ(asked, 1);

        if (row.outcome == Outcome::password || row.outcome == Outcome::unknown) {
            EXPECT_EQ(rig.state(), State::idle);
            EXPECT_TRUE(rig.refiner.requests.empty()) << "nothing for the language-model service";
            EXPECT_TRUE(rig.history.entries.empty()) << "nothing for the history file or the sync server";
            EXPECT_TRUE(hooked.isEmpty()) << "no command and no panel sees it";
            EXPECT_TRUE(rig.injector.calls.empty());
            EXPECT_FALSE(rig.session->recentResult()) << "nothing for \"Copy Recent Result\"";
            EXPECT_FALSE(rig.pasteboard.text) << "not even with auto-copy on";
            EXPECT_EQ(rig.overlay->calls.last(),
                "showError(" + (row.outcome == Outcome::password ? passwordField : notResponding) + ")");
            rig.scheduler.advance(10);
            EXPECT_TRUE(rig.refiner.requests.empty());
            continue;
        }
        ASSERT_EQ(rig.refiner.requests.size(), 1u);
        EXPECT_EQ(rig.refiner.requests[0].text, QStringLiteral("hello there"));
        ASSERT_TRUE(rig.refiner.succeed(QStringLiteral("Hello there.")));
        ASSERT_EQ(rig.history.entries.size(), 1u);
        EXPECT_EQ(rig.history.entries[0].text, QStringLiteral("Hello there."));
        EXPECT_EQ(rig.history.entries[0].sourceAppName, row.atRelease.target ? editor().applicationName : std::nullopt);
        EXPECT_EQ(hooked, QStringList({ "Hello there." }));
        ASSERT_EQ(rig.injector.calls.size(), 1u);
        EXPECT_EQ(rig.injector.calls[0].text, QStringLiteral("Hello there."));
        EXPECT_EQ(rig.injector.calls[0].target, row.atRelease.target);
        // The injector refuses a paste without a target.
        ASSERT_TRUE(rig.injector.complete(row.outcome == Outcome::pasted));
        EXPECT_EQ(rig.state(), State::idle);
        if (row.outcome == Outcome::pasted) {
            EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showRefinedSent(Hello there., plain)"));
            EXPECT_FALSE(rig.session->recentResult());
        } else {
            EXPECT_EQ(rig.overlay->calls.last(), "showError(" + targetChanged + ")");
            EXPECT_EQ(rig.session->recentResult(), QStringLiteral("Hello there."));
        }
        rig.scheduler.advance(10);
        EXPECT_EQ(rig.injector.calls.size(), 1u);
    }
}

// The real capture and second question, on a desktop where the program in front answers too late
// when the key goes down (past the question's deadline) and in time by the release. What is done
// with the text follows that program's answer, wherever the focus went during the hold; the
// program that has the focus at the release is never pasted into unless it is the same one.
TEST(InputSessionCoordinator, OnABusyDesktopTheKeyDownProgramsLateAnswerDecides)
{
    static constexpr qint64 editorPid = 4242;
    static constexpr qint64 otherPid = 5151;
    enum class Outcome { pasted, recovery, password, unknown };
    const auto otherInFront = [](FakeDesktop& d) {
        d.workspace.frontmost = Workspace::RunningApplication { otherPid, "Other", "Other Program" };
    };
    struct Row {
        const char* label;
        // At key-down the program gave its focused control but not its role; otherwise nothing.
        bool controlLearnt;
        std::function<void(FakeDesktop&)> duringHold;
        Outcome outcome;
    } rows[] = {
        { "slow answer, the same field still focused", false, [](FakeDesktop&) {}, Outcome::pasted },
        { "slow role, the same field still focused", true, [](FakeDesktop&) {}, Outcome::pasted },
        { "password field, still in front", false, [](FakeDesktop& d) { d.accessibility.secure[7] = true; },
            Outcome::password },
        { "focus moved to another program, the key-down control a password field", true,
            [&](FakeDesktop& d) {
                otherInFront(d);
                d.accessibility.secure[7] = true;
            },
            Outcome::password },
        { "focus moved to another program, the key-down control ordinary", true, otherInFront, Outcome::recovery },
        // Behind another program, the key-down program cannot say which field it had focused.
        { "focus moved to another program, the key-down control never learnt", false, otherInFront, Outcome::unknown },
        { "unanswered twice", false, [](FakeDesktop& d) { d.accessibility.unansweredApplications.insert(editorPid); },
            Outcome::unknown },
        { "role unanswered twice", true, [](FakeDesktop& d) { d.accessibility.unanswered.insert(7); },
            Outcome::unknown },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FakeDesktop desktop;
        desktop.workspace.frontmost = Workspace::RunningApplication { editorPid, "Kate", "Kate Editor" };
        desktop.accessibility.focusedElements[editorPid] = 7;
        desktop.accessibility.focusedElements[otherPid] = 9;
        if (row.controlLearnt)
            desktop.accessibility.unanswered.insert(7);
        else
            desktop.accessibility.unansweredApplications.insert(editorPid);
        Rig rig;
        rig.enableRefinement();
        rig.defaults.setBool(QStringLiteral("autoCopyText"), true);
        rig.capture = [] { return Focus::capture(); };
        rig.session->askFocusAgain = [](const Focus& focus) { return focus.askAgain(); };

        rig.dictate();
        rig.scheduler.advance(0.5);
        // The late answer is in; the program answers from now on.
        desktop.accessibility.unansweredApplications.clear();
        desktop.accessibility.unanswered.clear();
        row.duringHold(desktop);
        rig.scheduler.advance(1);
        rig.release();
        rig.scheduler.advance(1);
        rig.speech.final(QStringLiteral("hello there"));

        if (row.outcome == Outcome::password || row.outcome == Outcome::unknown) {
            EXPECT_EQ(rig.state(), State::idle);
            EXPECT_TRUE(rig.refiner.requests.empty());
            EXPECT_TRUE(rig.history.entries.empty());
            EXPECT_TRUE(rig.injector.calls.empty());
            EXPECT_FALSE(rig.session->recentResult());
            EXPECT_FALSE(rig.pasteboard.text);
            EXPECT_EQ(rig.overlay->calls.last(),
                "showError(" + (row.outcome == Outcome::password ? passwordField : notResponding) + ")");
            continue;
        }
        ASSERT_TRUE(rig.refiner.succeed(QStringLiteral("Hello there.")));
        ASSERT_EQ(rig.injector.calls.size(), 1u);
        const auto& target = rig.injector.calls[0].target;
        if (row.outcome == Outcome::pasted) {
            ASSERT_TRUE(target);
            EXPECT_EQ(target->pid, editorPid);
            EXPECT_EQ(FakeAccessibility::idOf(*target->element), 7);
            ASSERT_TRUE(rig.injector.complete(true));
            EXPECT_EQ(rig.history.entries.at(0).sourceAppBundleID, QStringLiteral("Kate"));
            EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showRefinedSent(Hello there., plain)"));
            EXPECT_FALSE(rig.session->recentResult());
        } else {
            EXPECT_FALSE(target) << "not into the program that has the focus now";
            ASSERT_TRUE(rig.injector.complete(false));
            EXPECT_EQ(rig.history.entries.size(), 1u);
            EXPECT_EQ(rig.overlay->calls.last(), "showError(" + targetChanged + ")");
            EXPECT_EQ(rig.session->recentResult(), QStringLiteral("Hello there."));
        }
        rig.scheduler.advance(10);
        EXPECT_EQ(rig.injector.calls.size(), 1u) << "pasted once";
    }
}

TEST(InputSessionCoordinator, FailedPasteKeepsTheTextForRecovery)
{
    Rig rig;
    rig.defaults.setBool(QStringLiteral("autoCopyText"), true);
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("hello"));
    rig.recoveryChanges.clear();
    ASSERT_TRUE(rig.injector.complete(false));

    EXPECT_EQ(rig.state(), State::idle);
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("hello"));
    EXPECT_EQ(rig.recoveryChanges, std::vector<bool>({ true }));
    EXPECT_EQ(rig.overlay->calls.last(), "showError(" + targetChanged + ")");
    EXPECT_EQ(rig.cues->played, QStringList()) << "no completion cue";
    EXPECT_EQ(rig.pasteboard.text, QStringLiteral("hello"));
    EXPECT_EQ(rig.history.entries.size(), 1u);

    rig.scheduler.advance(3);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));
    rig.scheduler.advance(296.5);
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("hello"));
    rig.scheduler.advance(0.5);
    EXPECT_FALSE(rig.session->recentResult());
    EXPECT_EQ(rig.recoveryChanges, std::vector<bool>({ true, false }));

    // Clearing reports even when nothing is held.
    rig.session->clearRecovery();
    EXPECT_EQ(rig.recoveryChanges, std::vector<bool>({ true, false, false }));
}

TEST(InputSessionCoordinator, ATextTheTargetNeverTookIsHeldAndSaidSo)
{
    Rig rig;
    rig.defaults.setBool(QStringLiteral("autoCopyText"), true);
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("hello"));
    EXPECT_EQ(rig.state(), State::delivering) << "until the target took the text or the wait ran out";
    ASSERT_TRUE(rig.injector.finish(TextInjecting::Outcome::notTaken));

    EXPECT_EQ(rig.state(), State::idle);
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("hello"));
    EXPECT_EQ(rig.overlay->calls.last(), "showError(" + notTaken + ")");
    EXPECT_EQ(rig.cues->played, QStringList()) << "no completion cue";
    EXPECT_EQ(rig.history.entries.size(), 1u);
    EXPECT_EQ(rig.pasteboard.text, QStringLiteral("hello")) << "auto-copy still copies";
    rig.scheduler.advance(3);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));
}

TEST(InputSessionCoordinator, AnEarlierDictationsUntakenTextIsHeldAndToldAfterTheNewerOnesOutcome)
{
    Rig rig;
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("first"));
    // The next dictation starts while the first one's target has not taken its text yet.
    rig.dictate();
    ASSERT_EQ(rig.state(), State::recording);
    const qsizetype callsWhileRecording = rig.overlay->calls.size();
    ASSERT_TRUE(rig.injector.finish(TextInjecting::Outcome::notTaken));
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("first"));
    EXPECT_EQ(rig.recoveryChanges.back(), true);
    EXPECT_EQ(rig.overlay->calls.size(), callsWhileRecording) << "the recording pill is left alone";

    rig.release();
    rig.speech.final(QStringLiteral("second"));
    ASSERT_TRUE(rig.injector.complete(true));
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showInsertionSent"));
    rig.scheduler.advance(3);
    EXPECT_EQ(rig.overlay->calls.last(), "showError(" + notTaken + ")");
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("first"));
    rig.scheduler.advance(3);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));

    // Taken late after all: nothing to hold or say, and the text held before stays held.
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("third"));
    rig.dictate();
    rig.recoveryChanges.clear();
    ASSERT_TRUE(rig.injector.finish(TextInjecting::Outcome::pasted));
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("first"));
    EXPECT_TRUE(rig.recoveryChanges.empty());
}

// A held text stays until it is copied, cleared or its time is up, or a newer undelivered text
// takes its place: later dictations that fail or are cancelled leave it, and say what is owed.
TEST(InputSessionCoordinator, RecoveryOutlivesLaterSessionsAndIsHeldAlsoWhenInputStopped)
{
    {
        Rig rig;
        rig.dictate();
        rig.release();
        rig.speech.final(QStringLiteral("hello"));
        rig.injector.complete(false);
        ASSERT_TRUE(rig.session->recentResult());
        rig.dictate();
        rig.speech.error(QStringLiteral("Recognition failed."));
        rig.dictate();
        rig.session->cancel(true);
        rig.dictate();
        rig.release();
        rig.speech.final(QString());
        EXPECT_EQ(rig.session->recentResult(), QStringLiteral("hello"));
        EXPECT_EQ(rig.recoveryChanges, std::vector<bool>({ true }));
        rig.scheduler.advance(400);
        EXPECT_FALSE(rig.session->recentResult()) << "its time is up";
    }
    {
        // The paste was refused because input stopped being allowed after the text was recorded: it
        // is not lost without a word.
        Rig rig;
        rig.dictate();
        rig.release();
        rig.speech.final(QStringLiteral("hello"));
        ASSERT_EQ(rig.history.entries.size(), 1u);
        rig.allowed = false;
        rig.injector.complete(true);
        EXPECT_EQ(rig.state(), State::idle);
        EXPECT_EQ(rig.session->recentResult(), QStringLiteral("hello"));
        EXPECT_EQ(rig.overlay->calls.last(), "showError(" + targetChanged + ")");
        rig.scheduler.advance(3);
        EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));
    }
}

// The key is free again once the paste keystroke is out; the pill says the text arrived only once
// the target took it, and a text it never took is told of when the pill is free.
TEST(InputSessionCoordinator, TheSessionIsDoneOnceTheKeystrokeIsOutAndTheOutcomeIsToldWhenKnown)
{
    Rig rig;
    rig.defaults.setBool(QStringLiteral("autoCopyText"), true);
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("hello"));
    ASSERT_EQ(rig.state(), State::delivering);
    ASSERT_TRUE(rig.injector.sendKeystroke());
    EXPECT_EQ(rig.state(), State::idle);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showProcessing(plain)")) << "nothing told yet";
    EXPECT_TRUE(rig.cues->played.isEmpty());
    EXPECT_FALSE(rig.pasteboard.text) << "copied once the target is done with the clipboard";
    ASSERT_TRUE(rig.injector.finish(TextInjecting::Outcome::pasted));
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("showInsertionSent"));
    EXPECT_EQ(rig.cues->played, QStringList({ "completion" }));
    EXPECT_EQ(rig.pasteboard.text, QStringLiteral("hello"));
    rig.scheduler.advance(3);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));

    // A new dictation starts right after the keystroke; the text's target never takes it.
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("again"));
    ASSERT_TRUE(rig.injector.sendKeystroke());
    rig.dictate();
    ASSERT_EQ(rig.state(), State::recording);
    const QStringList whileRecording = rig.overlay->calls;
    ASSERT_TRUE(rig.injector.finish(TextInjecting::Outcome::notTaken));
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("again"));
    EXPECT_EQ(rig.overlay->calls, whileRecording) << "the recording pill is left alone";

    // The new one hears nothing: the notice is shown instead of the pill going away.
    rig.release();
    rig.speech.final(QString());
    EXPECT_EQ(rig.overlay->calls.last(), "showError(" + notTaken + ")");
    rig.scheduler.advance(3);
    EXPECT_EQ(rig.overlay->calls.last(), QStringLiteral("dismiss"));
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("again"));
}

// A dictation begun while the previous text waits for its turn on the clipboard leaves that paste
// to go on; cancelling stops it without a word, as before.
TEST(InputSessionCoordinator, ANewDictationLeavesAWaitingPasteToGoOnAndCancellingStopsIt)
{
    Rig rig;
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("first"));
    ASSERT_EQ(rig.state(), State::delivering);
    rig.dictate();
    ASSERT_EQ(rig.state(), State::recording);
    ASSERT_TRUE(rig.injector.complete(true)) << "still valid";
    EXPECT_EQ(rig.state(), State::recording);
    EXPECT_FALSE(rig.session->recentResult());

    // The waiting paste cannot reach its target: held, and said once the new dictation is done.
    rig.release();
    rig.speech.final(QStringLiteral("second"));
    rig.dictate();
    ASSERT_TRUE(rig.injector.finish(TextInjecting::Outcome::notPasted));
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("second"));
    rig.session->cancel(true);
    EXPECT_EQ(rig.overlay->calls.last(), "showError(" + targetChanged + ")");

    // Cancelled while it waits: never pasted, nothing held or said.
    rig.scheduler.advance(3);
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("third"));
    rig.session->cancel(true);
    const qsizetype calls = rig.overlay->calls.size();
    ASSERT_TRUE(rig.injector.complete(true));
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("second"));
    EXPECT_EQ(rig.overlay->calls.size(), calls);
}

// An older text that arrives too late never takes the place of a newer one held already.
TEST(InputSessionCoordinator, AnOlderUndeliveredTextNeverReplacesANewerOne)
{
    const QString inHistory = QStringLiteral("Text not delivered · Find it in History");
    Rig rig;
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("one"));
    ASSERT_TRUE(rig.injector.sendKeystroke());
    rig.dictate();
    rig.release();
    rig.speech.final(QStringLiteral("two"));
    ASSERT_TRUE(rig.injector.complete(false));
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("two"));
    ASSERT_TRUE(rig.injector.finishOldest(TextInjecting::Outcome::notTaken));
    EXPECT_EQ(rig.session->recentResult(), QStringLiteral("two"));
    EXPECT_EQ(rig.overlay->calls.last(), "showError(" + inHistory + ")");

    // Told after a newer dictation that took the held text's place meanwhile: sent to the history.
    Rig later;
    later.dictate();
    later.release();
    later.speech.final(QStringLiteral("one"));
    ASSERT_TRUE(later.injector.sendKeystroke());
    later.dictate();
    ASSERT_TRUE(later.injector.finishOldest(TextInjecting::Outcome::notTaken));
    later.release();
    later.speech.final(QStringLiteral("two"));
    ASSERT_TRUE(later.injector.complete(false));
    EXPECT_EQ(later.session->recentResult(), QStringLiteral("two"));
    later.scheduler.advance(3);
    EXPECT_EQ(later.overlay->calls.last(), "showError(" + inHistory + ")");
}

TEST(InputSessionCoordinator, DelayedDismissalSparesANewerSession)
{
    enum class Ending { error, delivery };
    for (const Ending ending : { Ending::error, Ending::delivery }) {
        Rig rig;
        rig.dictate();
        if (ending == Ending::error) {
            rig.speech.error(QStringLiteral("Recognition failed."));
        } else {
            rig.release();
            rig.speech.final(QStringLiteral("hello"));
            rig.injector.complete(true);
        }
        rig.scheduler.advance(1);
        rig.dictate();
        rig.scheduler.advance(10);
        EXPECT_EQ(rig.overlaySinceShow(), QStringList()) << int(ending);
        EXPECT_EQ(rig.state(), State::recording);
    }
}
