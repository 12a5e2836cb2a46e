#include "App/InputSessionCoordinator.h"
#include "Fakes/FakeCuePlayer.h"
#include "Fakes/FakeHistory.h"
#include "Fakes/FakeOverlay.h"
#include "Fakes/FakeSpeechRecognizer.h"
#include "Fakes/FakeTextRefiner.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Features/TextInsertion/TextInjector.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Pasteboard.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"
#include "Support/PasteTargetProcess.h"
#include "Support/ToolkitAccessibility.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <signal.h>

using namespace DesktopTools;

namespace {

// A message bus of the test's own, standing in for the session's accessibility bus.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address" });
        if (daemon.waitForReadyRead(5000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon.terminate();
        if (!daemon.waitForFinished(3000))
            daemon.kill();
    }
    QProcess daemon;
    QString address;
};

// The atspi_peer helper on the bus, with a window of its own that has the keyboard focus.
std::unique_ptr<PasteTarget> startPeer(const QString& address, const QStringList& options)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Its toolkit stays off the session's accessibility bus: only its own objects are there.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    environment.remove("AT_SPI_BUS_ADDRESS");
    return std::make_unique<PasteTarget>("atspi_peer", QStringList { address } + options, environment);
}

// This process's accessibility, pointed at the private bus, for as long as it lives.
struct PrivateAccessibility {
    explicit PrivateAccessibility(const QString& address)
    {
        qputenv("AT_SPI_BUS_ADDRESS", address.toUtf8());
        Accessibility::installShared(&accessibility);
    }
    ~PrivateAccessibility()
    {
        Accessibility::installShared(nullptr);
        qunsetenv("AT_SPI_BUS_ADDRESS");
    }
    AtspiAccessibility accessibility;
};

// What ask() gives once its questions came back in time. On a busy machine, or under a sanitizer,
// the peer can miss a question's deadline, which the tests of unanswered questions below cover:
// here the question is asked again once the peer's pause is over, and only what it answers counts.
template <typename Ask> auto answered(const AtspiAccessibility& accessibility, Ask ask)
{
    for (int attempt = 1;; ++attempt) {
        const int before = accessibility.unansweredQuestions();
        auto result = ask();
        if (accessibility.unansweredQuestions() == before || attempt == 10)
            return result;
        QTest::qWait(AtspiAccessibility::unansweredPauseMs + 50);
    }
}

// The longest time the GUI thread went without getting back to its event loop.
class StallMeter {
public:
    StallMeter()
    {
        clock.start();
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        timer.start(5);
    }
    qint64 longestStall()
    {
        const qint64 now = clock.elapsed();
        return std::max(longest, now - last);
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

// What one question's time-out may stretch to on a busy machine, with room to spare; a call made
// with no deadline of ours waits for D-Bus's own 25 s. How many questions the GUI thread waited out
// is counted, not timed.
constexpr qint64 stallWithoutADeadline = 3000;

// One dictation through the real session, capture and paste, with the recogniser and the history
// faked: the words are given, and the history keeps what it is handed.
struct Dictation {
    Dictation()
        : session(
            speech, refiner, injector, InputSessionCoordinator::Timing {},
            [] { return TextInjector::Target::Focus::capture(); }, &history, defaults,
            std::make_unique<FakeCuePlayer>(), std::make_unique<FakeOverlay>(), MainScheduler::shared(),
            Pasteboard::shared())
    {
        session.askFocusAgain = [](const TextInjector::Target::Focus& focus) { return focus.askAgain(); };
        session.canInput = [] { return true; };
        session.onRecoveryChanged = [this](bool recovery) { held = recovery; };
    }

    // Says words between pressing and releasing the key; true once the session is idle again.
    bool say(const QString& words)
    {
        session.begin(SpeechConfiguration::builtIns().first(), QStringLiteral("Right Alt"),
            InputSessionCoordinator::RefinementMode::automatic);
        speech.final(words);
        session.endRecording(false);
        return waitUntil([&] { return session.state() == InputSessionCoordinator::State::idle; }, 5000);
    }

    FakeSpeechRecognizer speech;
    FakeTextRefiner refiner;
    TextInjector injector;
    FakeHistory history;
    UserDefaults defaults;
    InputSessionCoordinator session;
    bool held = false;
};

// The keyboard held by this process while it lives, as it is while one of Tolvane's shortcut keys
// is down.
class KeyboardGrab {
public:
    KeyboardGrab()
        : display(XOpenDisplay(nullptr))
    {
        grabbed = display
            && XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime)
                == GrabSuccess;
        if (display)
            XSync(display, False);
    }
    ~KeyboardGrab()
    {
        if (!display)
            return;
        XUngrabKeyboard(display, CurrentTime);
        XCloseDisplay(display);
    }
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    Display* display = nullptr;
    bool grabbed = false;
};

} // namespace

TEST(AtspiAccessibilityDesktop, FindsTheFocusedFieldOfAnApplicationOnTheBusAndTellsPasswordFields)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    for (const bool password : { false, true }) {
        SCOPED_TRACE(password ? "password field" : "text field");
        auto peer = startPeer(bus.address, password ? QStringList { "--password" } : QStringList());
        ASSERT_TRUE(peer->waitFor("registered"));
        ASSERT_TRUE(peer->waitFor("ready"));
        PrivateAccessibility accessibility(bus.address);

        const AtspiAccessibility& asked = accessibility.accessibility;
        const auto focused = answered(asked, [&] { return Accessibility::shared().focusedElement(peer->pid()); });
        ASSERT_TRUE(focused);
        EXPECT_EQ(answered(asked, [&] { return Accessibility::shared().isSecureTextField(*focused); }), password);
        EXPECT_TRUE(answered(asked, [&] { return Accessibility::shared().isFocusedElement(peer->pid(), *focused); }));
        const auto target = answered(asked, [] { return TextInjector::Target::capture(); });
        EXPECT_EQ(target.has_value(), !password);
        EXPECT_EQ(answered(asked, [] { return TextInjector::Target::isSecureFieldFocused(); }), password);
        if (target) {
            EXPECT_TRUE(answered(asked, [&] { return target->matchesCurrentFocus(); }));
        }
    }
}

// The peer takes every question and never answers: the dictation still ends at once, and the GUI
// thread waits for one question's time-out at most. A field that was never learnt may be a
// password field: its text is kept nowhere, nor pasted.
TEST(AtspiAccessibilityDesktop, AnApplicationThatNeverAnswersDoesNotHoldUpTheDictation)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    auto peer = startPeer(bus.address, { "--silent" });
    ASSERT_TRUE(peer->waitFor("registered"));
    ASSERT_TRUE(peer->waitFor("ready"));
    PrivateAccessibility accessibility(bus.address);

    Dictation dictation;
    StallMeter meter;
    ASSERT_TRUE(dictation.say("hello there"));

    EXPECT_EQ(accessibility.accessibility.unansweredQuestions(), 1) << "one unanswered question, not one per check";
    EXPECT_LT(meter.longestStall(), stallWithoutADeadline);
    EXPECT_FALSE(dictation.held);
    EXPECT_TRUE(dictation.history.entries.empty());
    EXPECT_FALSE(peer->waitFor("text:", 500)) << "nothing may be pasted without knowing the field";
}

// GTK 3 programs on the session's accessibility bus, as on any GNOME, Xfce or MATE desktop.
TEST(AtspiAccessibilityDesktop, PastesIntoAGtkEntryAndAGtkTextViewAndGivesTheClipboardBack)
{
    ToolkitAccessibility accessibility;
    for (const QString control : { "field", "view" }) {
        SCOPED_TRACE(control.toStdString());
        PasteTarget gtk("gtk_target", { "--focus", control });
        ASSERT_TRUE(gtk.waitFor("ready")) << gtk.seen.join('\n').toStdString();
        // Set here: a clipboard GTK took with a fresh server time could not be taken over by this
        // process, which sees no input events to take its time from.
        QGuiApplication::clipboard()->setText("before ✓ clipboard");
        std::optional<TextInjector::Target> target;
        ASSERT_TRUE(waitUntil([&] {
            target = TextInjector::Target::capture();
            return target && target->pid == gtk.pid();
        }, 20000)) << "the GTK control never became the target";

        Dictation dictation;
        ASSERT_TRUE(dictation.say("Grüße aus GTK"));
        const QString reported = control == "field" ? "text:" : "view:";
        EXPECT_EQ(gtk.waitFor(reported + "Grüße aus GTK", 10000), QString()) << gtk.seen.join('\n').toStdString();
        ASSERT_EQ(dictation.history.entries.size(), 1u);
        EXPECT_EQ(dictation.history.entries[0].sourceAppBundleID.value_or(QString()).toLower(), "gtk_target");

        QString restored;
        EXPECT_TRUE(waitUntil([&] {
            gtk.send("dump-clipboard");
            restored = gtk.waitFor("clipboard-text:", 5000).value_or(QString());
            return restored == "before ✓ clipboard";
        }, 10000)) << restored.toStdString();

        if (control == "view") {
            // What the selection assistant reads of a selection in the view.
            gtk.send("select-view:0:5");
            ASSERT_TRUE(gtk.waitFor("selected"));
            EXPECT_TRUE(waitUntil([&] { return target->selectedText() == QString("Grüße"); }, 5000));
            const auto rect = target->selectionScreenRect();
            ASSERT_TRUE(rect);
            EXPECT_GT(rect->width(), 0);
            EXPECT_GT(rect->height(), 0);
        }
    }
}

TEST(AtspiAccessibilityDesktop, ADictationIntoAGtkPasswordEntryIsNeitherPastedNorRecorded)
{
    ToolkitAccessibility accessibility;
    PasteTarget gtk("gtk_target", { "--focus", "password" });
    ASSERT_TRUE(gtk.waitFor("ready")) << gtk.seen.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([] { return TextInjector::Target::isSecureFieldFocused() == true; }, 20000))
        << "the password entry never showed as one through accessibility";
    EXPECT_FALSE(TextInjector::Target::capture());

    Dictation dictation;
    ASSERT_TRUE(dictation.say("my secret words"));
    EXPECT_TRUE(dictation.history.entries.empty());
    EXPECT_FALSE(dictation.held);
    EXPECT_FALSE(gtk.waitFor("password:", 1000)) << gtk.seen.join('\n').toStdString();
}

namespace
{

// A dictation through the real session, capture, second question and paste, refined by a loopback
// chat-completions server, with the recogniser and the history faked.
struct RefinedDictation {
    RefinedDictation()
    {
        service.server.handler = [](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response::json(QJsonObject { { "id", "chatcmpl-loopback" },
                { "choices",
                    QJsonArray { QJsonObject { { "index", 0 },
                        { "message", QJsonObject { { "role", "assistant" }, { "content", "Kept words." } } },
                        { "finish_reason", "stop" } } } } });
        };
        saved = !service.refiner
                     .save(LLMRefiner::Configuration(service.server.url("/v1/").toString(), "sk-loopback",
                               "small-model", LLMRefiner::Provider::compatible, {}, {}, false, true, false, 1024,
                               LLMRefiner::Configuration::MaxTokenParameter::maxTokens),
                         true)
                     .has_value();
        session.askFocusAgain = [](const TextInjector::Target::Focus& focus) { return focus.askAgain(); };
        session.canInput = [] { return true; };
        session.onRecoveryChanged = [this](bool recovery) { held = held || recovery; };
    }

    void press()
    {
        session.begin(SpeechConfiguration::builtIns().first(), QStringLiteral("Right Alt"),
            InputSessionCoordinator::RefinementMode::automatic);
    }
    // Says the words and releases the key; true once the session is idle again.
    bool release(const QString& words)
    {
        speech.final(words);
        session.endRecording(false);
        return waitUntil([&] { return session.state() == InputSessionCoordinator::State::idle; }, 10000);
    }
    // Nothing of the words kept anywhere, nor sent to the language-model service.
    void expectNothingKept()
    {
        // Enough time for a request that should not happen to arrive.
        waitUntil([] { return false; }, 500);
        EXPECT_EQ(service.server.requestCount(), 0);
        EXPECT_TRUE(history.entries.empty());
        EXPECT_FALSE(held);
        EXPECT_FALSE(session.recentResult());
    }

    LoopbackLLMService service;
    bool saved = false;
    FakeSpeechRecognizer speech;
    TextInjector injector;
    FakeHistory history;
    InputSessionCoordinator session { speech, service.refiner, injector, InputSessionCoordinator::Timing {},
        [] { return TextInjector::Target::Focus::capture(); }, &history, service.defaults,
        std::make_unique<FakeCuePlayer>(), std::make_unique<FakeOverlay>(), MainScheduler::shared(),
        Pasteboard::shared() };
    bool held = false;
};

// Stops a program for as long as it lives, or until resumed.
struct Stopped {
    explicit Stopped(qint64 pid)
        : pid(pid)
    {
        stopped = ::kill(pid_t(pid), SIGSTOP) == 0;
    }
    ~Stopped() { resume(); }
    bool resume() { return ::kill(pid_t(pid), SIGCONT) == 0; }
    qint64 pid;
    bool stopped = false;
};

} // namespace

// The GTK program with the focus is stopped when the dictation key goes down, so nothing can be
// learnt of its field then, and carries on 1.5 s later, before the words are spoken and the key is
// released. Its password entry, found as one on the release, gets nothing kept: no history record,
// nothing for "Copy Recent Result", no request to the language-model service. Its ordinary entry,
// found as one and still focused, gets its text refined, kept and pasted, once.
TEST(AtspiAccessibilityDesktop, AFieldWhoseProgramDidNotAnswerAtKeyDownIsCheckedAgainOnRelease)
{
    ToolkitAccessibility accessibility;
    for (const bool password : { true, false }) {
        SCOPED_TRACE(password ? "password entry" : "text entry");
        PasteTarget gtk("gtk_target", { "--focus", password ? "password" : "field" });
        ASSERT_TRUE(gtk.waitFor("ready")) << gtk.seen.join('\n').toStdString();
        ASSERT_TRUE(waitUntil([&] { return TextInjector::Target::isSecureFieldFocused() == password; }, 20000))
            << "the GTK entry never showed through accessibility";

        RefinedDictation dictation;
        ASSERT_TRUE(dictation.saved);
        Stopped stopped(gtk.pid());
        ASSERT_TRUE(stopped.stopped);
        const auto& atspi = dynamic_cast<const AtspiAccessibility&>(Accessibility::shared());
        const int unansweredBefore = atspi.unansweredQuestions();
        StallMeter meter;
        dictation.press();
        ASSERT_EQ(dictation.session.state(), InputSessionCoordinator::State::recording);
        EXPECT_EQ(atspi.unansweredQuestions() - unansweredBefore, 1) << "one unanswered question, not one per check";
        waitUntil([] { return false; }, 1500);
        ASSERT_TRUE(stopped.resume());
        // Time for the program to catch up with the questions it missed.
        waitUntil([] { return false; }, 300);
        ASSERT_TRUE(dictation.release(QStringLiteral("my secret words")));
        EXPECT_EQ(atspi.unansweredQuestions() - unansweredBefore, 1) << "the program answers again on the release";
        EXPECT_LT(meter.longestStall(), stallWithoutADeadline);

        if (password) {
            dictation.expectNothingKept();
            EXPECT_FALSE(gtk.waitFor("password:", 200)) << gtk.seen.join('\n').toStdString();
            continue;
        }
        EXPECT_EQ(gtk.waitFor("text:", 10000), QString("Kept words.")) << gtk.seen.join('\n').toStdString();
        EXPECT_EQ(dictation.service.server.requestCount(), 1);
        ASSERT_EQ(dictation.history.entries.size(), 1u);
        EXPECT_EQ(dictation.history.entries[0].text, "Kept words.");
        EXPECT_EQ(dictation.history.entries[0].sourceAppBundleID.value_or(QString()).toLower(), "gtk_target");
        EXPECT_FALSE(dictation.held);
        EXPECT_FALSE(gtk.waitFor("text:", 500)) << "pasted once: " << gtk.seen.join('\n').toStdString();
    }
}

// A GTK password entry's program is stopped when the dictation key goes down; while the key is held
// the focus moves to a plain entry of another program. Whether the stopped program carries on before
// the release or not, the field spoken into was never known to be anything but possibly a password
// field: nothing is kept, refined, copied or pasted, into either program.
TEST(AtspiAccessibilityDesktop, APasswordEntryLeftUnansweredKeepsNothingWhereverTheFocusGoesDuringTheHold)
{
    ToolkitAccessibility accessibility;
    PasteTarget plain("gtk_target", { "--focus", "field" });
    ASSERT_TRUE(plain.waitFor("ready")) << plain.seen.join('\n').toStdString();
    for (const bool resumed : { true, false }) {
        SCOPED_TRACE(resumed ? "resumed before the release" : "still stopped at the release");
        PasteTarget secret("gtk_target", { "--focus", "password" });
        ASSERT_TRUE(secret.waitFor("ready")) << secret.seen.join('\n').toStdString();
        ASSERT_TRUE(waitUntil([] { return TextInjector::Target::isSecureFieldFocused() == true; }, 20000))
            << "the password entry never showed as one through accessibility";

        RefinedDictation dictation;
        ASSERT_TRUE(dictation.saved);
        dictation.service.defaults.setBool(QStringLiteral("autoCopyText"), true);
        QGuiApplication::clipboard()->setText("before ✓ clipboard");
        Stopped stopped(secret.pid());
        ASSERT_TRUE(stopped.stopped);
        dictation.press();
        ASSERT_EQ(dictation.session.state(), InputSessionCoordinator::State::recording);

        ASSERT_TRUE(activateWindowOf(plain.pid()));
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto target = TextInjector::Target::capture();
                return target && target->pid == plain.pid();
            },
            20000))
            << "the plain entry never took the focus";
        if (resumed) {
            ASSERT_TRUE(stopped.resume());
            waitUntil([] { return false; }, 300);
        }
        ASSERT_TRUE(dictation.release(QStringLiteral("my secret words")));

        dictation.expectNothingKept();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before ✓ clipboard") << "no auto-copy";
        EXPECT_FALSE(plain.waitFor("text:", 300)) << plain.seen.join('\n').toStdString();
        stopped.resume();
        EXPECT_FALSE(secret.waitFor("password:", 300)) << secret.seen.join('\n').toStdString();
    }
}

// GTK 3 shows neither its window active nor any control focused while another program holds the
// keyboard, as Tolvane does while its selection shortcut is down. The selection is still read then,
// but a password entry's never is.
TEST(AtspiAccessibilityDesktop, ReadsAGtkSelectionWhileTheKeyboardIsGrabbedButNeverAPasswordEntrys)
{
    ToolkitAccessibility accessibility;
    PasteTarget gtk("gtk_target", { "--focus", "view", "--view-text", "Hello GTK world" });
    ASSERT_TRUE(gtk.waitFor("ready")) << gtk.seen.join('\n').toStdString();

    gtk.send("select-password:hunter2");
    ASSERT_TRUE(gtk.waitFor("selected"));
    ASSERT_TRUE(waitUntil([] { return TextInjector::Target::isSecureFieldFocused() == true; }, 20000));
    {
        KeyboardGrab grab;
        ASSERT_TRUE(grab.grabbed);
        ASSERT_TRUE(waitUntil([] { return TextInjector::Target::isSecureFieldFocused() == false; }, 10000))
            << "GTK kept showing the password entry focused";
        const auto target = TextInjector::Target::captureSelection();
        EXPECT_TRUE(!target || !target->selectedText() || target->selectedText()->isEmpty())
            << target->selectedText()->toStdString();
    }

    gtk.send("select-view:6:9");
    ASSERT_TRUE(gtk.waitFor("selected"));
    ASSERT_TRUE(waitUntil([&] {
        const auto target = TextInjector::Target::capture();
        return target && target->pid == gtk.pid() && target->selectedText() == QString("GTK");
    }, 20000)) << "the GTK view never became the target";
    KeyboardGrab grab;
    ASSERT_TRUE(grab.grabbed);
    ASSERT_TRUE(waitUntil([] {
        const auto target = TextInjector::Target::capture();
        return !target || target->selectedText() != QString("GTK");
    }, 10000)) << "GTK kept showing the view focused";

    const auto target = TextInjector::Target::captureSelection();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->pid, gtk.pid());
    EXPECT_EQ(target->selectedText(), QString("GTK"));
    EXPECT_TRUE(target->selectionScreenRect());
}
