// One dictation from a held key to text in another program's field, with the real application:
// its key tap, microphone (the desktop session's virtual one), on-device recogniser, language-model
// client, history file and paste.
#include "Features/History/VoiceHistoryStore.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Features/TextInsertion/PasteboardLoan.h"
#include "Features/TextInsertion/TextInjector.h"
#include "Platform/AppPaths.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "Support/AccessibleApplication.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/PasteTargetProcess.h"
#include "Support/SpeechSamples.h"
#include "Support/ToolkitAccessibility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace {

// The general English model gets this sentence, as flite says it, right; most of its words must
// come back.
const QString sentence = QStringLiteral("turn off the lights in the kitchen");
constexpr int wordsRequired = 5;

const QString clipboardBefore = QStringLiteral("before ✓ clipboard");
const QString clipboardImageBefore = QStringLiteral("8x6:#c81e28");

// Whether the user's earlier contents were ever pasted into the field.
bool receivedTheUsersContents(const PasteTarget& field)
{
    return field.seen.filter(QRegularExpression("^text:")).join('\n').contains(clipboardBefore);
}

void pause(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tolvane binary with settings and data folders of its own, and everything it logs.
class Application {
public:
    explicit Application(const QString& home) : home(home) {}
    ~Application()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(20000))
            process.kill();
        process.waitForFinished(5000);
    }

    QString defaultsPath() const { return home + "/config/Tolvane/defaults.json"; }
    QString historyPath() const { return home + "/data/Tolvane/voice-history-v1.json"; }

    // adjust changes the environment the application gets beyond its own folders.
    void start(const std::function<void(QProcessEnvironment&)>& adjust = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_DATA_HOME", home + "/data");
        environment.insert("XDG_CACHE_HOME", home + "/cache");
        if (adjust)
            adjust(environment);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tolvaneBinary(), {});
    }

    qint64 pid() const { return process.processId(); }
    bool isRunning() const { return process.state() == QProcess::Running; }
    // Asks it to end as the session does (SIGTERM).
    void terminate() { process.terminate(); }
    bool waitForFinished(int timeoutMs)
    {
        return waitUntil([&] {
            log();
            return process.state() == QProcess::NotRunning;
        }, timeoutMs);
    }

    const QString& log()
    {
        output += QString::fromUtf8(process.readAll());
        return output;
    }
    // Waits until the log holds line at least count times.
    bool waitForLog(const QString& line, int count = 1, int timeoutMs = 20000)
    {
        return waitUntil([&] { return log().count(line) >= count; }, timeoutMs);
    }

    // The history records on disk, newest last.
    QList<VoiceHistoryRecord> history() const
    {
        const auto store = VoiceHistoryStore::PersistedStore::fromJson(contents(historyPath()));
        return store ? store->records : QList<VoiceHistoryRecord>{};
    }

    // Whether the application has a recording stream open on the microphone.
    bool isRecordingFromMicrophone() const
    {
        const auto streams = run("pactl", {"list", "source-outputs"});
        return streams && streams->contains(QStringLiteral("application.process.id = \"%1\"").arg(pid()));
    }

private:
    const QString home;
    QProcess process;
    QString output;
};

// The program dictated into: the Qt helper or the GTK 3 one, which speak the same lines.
struct QtField {
    static PasteTarget start() { return PasteTarget(); }
    static constexpr const char* program = "paste_target";
    // The Qt helper also puts an image on the clipboard, which must come back too.
    static constexpr bool clipboardImage = true;
};

struct GtkField {
    static PasteTarget start() { return PasteTarget("gtk_target", {}); }
    static constexpr const char* program = "gtk_target";
    static constexpr bool clipboardImage = false;
};

template <class Field> class DictationEndToEndInto : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        audio = new QTemporaryDir;
        const QString spoken = audio->filePath("spoken.wav");
        // Silence around the sentence, as a person leaves it around what they say.
        if (SpeechSamples::speak(sentence, spoken))
            run("sox", {spoken, speechPath(), "pad", "0.4", "0.4"});
    }
    static void TearDownTestSuite()
    {
        delete audio;
        audio = nullptr;
    }
    static QString speechPath() { return audio->filePath("speech.wav"); }

    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(speechPath())) << "flite or sox could not make the speech recording";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("TOLVANE_TEST_SINK")) << "run under scripts/desktop-session";
        // A fresh configuration: the built-in system recogniser, English.
        settings().setString("selectedLocaleCode", "en-US");
    }

    // The application's settings file, written before it starts.
    UserDefaults& settings()
    {
        if (!defaults) {
            AppPaths::makePrivateFolder(QFileInfo(app.defaultsPath()).path());
            defaults = std::make_unique<UserDefaults>(app.defaultsPath());
        }
        return *defaults;
    }

    // Starts the test field with the field focused and reachable through accessibility, and
    // something of the user's own on the clipboard.
    void startField()
    {
        // On a machine kept busy the window manager may take a while to give the new window the focus.
        ASSERT_TRUE(field.waitFor("ready", focusTimeoutMs)) << field.seen.join('\n').toStdString();
        field.send("set-clipboard");
        ASSERT_TRUE(field.waitFor("clipboard-set"));
        ASSERT_TRUE(waitUntil([&] {
            const auto target = TextInjector::Target::capture();
            return target && target->pid == field.pid();
        }, 30000)) << "the field never became reachable through accessibility";
    }

    // Starts the test field, then the application once the field is ready.
    void startWithFocusedField()
    {
        ASSERT_NO_FATAL_FAILURE(startField());
        app.start();
        ASSERT_TRUE(app.waitForLog("[AppDelegate] Status item shown", 1, 60000)) << app.log().toStdString();
        // The key tap starts once every permission dictation needs is there.
        ASSERT_TRUE(app.waitForLog("[Permissions] microphone=Granted speech=Granted accessibility=Granted", 1, 30000))
            << app.log().toStdString();
    }

    // Holds the trigger key while the speech plays into the microphone; beforeRelease runs with the
    // key still held. presses is how many times the key is pressed until the recording starts.
    void dictate(const std::function<void()>& beforeRelease = {}, int presses = 3)
    {
        const int expected = app.log().count(recordingStarted) + 1;
        // A press the key tap missed while the machine was busy is made again, as a person would.
        bool recording = false;
        for (int attempt = 0; attempt < presses && !recording; ++attempt) {
            ASSERT_TRUE(run(helperBinary("xtest_keys"), { "down:Control_L" }, keyHelperTimeoutMs));
            recording = app.waitForLog(recordingStarted, expected, 10000);
            if (!recording) {
                ASSERT_TRUE(run(helperBinary("xtest_keys"), { "up:Control_L" }, keyHelperTimeoutMs));
            }
        }
        ASSERT_TRUE(recording) << app.log().toStdString();
        recordings = app.log().count(recordingStarted);
        ASSERT_TRUE(waitUntil([&] { return app.isRecordingFromMicrophone(); }, 30000))
            << "the microphone never opened\n"
            << app.log().toStdString();

        const auto played = run("paplay", {"-d", qEnvironmentVariable("TOLVANE_TEST_SINK"), speechPath()}, 60000);
        // What is still on its way from the microphone arrives before the key goes up.
        pause(1000);
        if (beforeRelease)
            beforeRelease();
        ASSERT_TRUE(run(helperBinary("xtest_keys"), { "up:Control_L" }, keyHelperTimeoutMs));
        ASSERT_TRUE(played) << "paplay failed";
    }

    // The newest history record, once there is one more than before.
    std::optional<VoiceHistoryRecord> waitForHistoryRecord(int count = 1)
    {
        QList<VoiceHistoryRecord> records;
        waitUntil([&] {
            records = app.history();
            return records.size() >= count;
        }, 60000);
        if (records.size() < count)
            return std::nullopt;
        // Newest first.
        return records.first();
    }

    void expectClipboardAsBefore(PasteTarget& reader)
    {
        QString text, image;
        const bool restored = waitUntil([&] {
            reader.send("dump-clipboard");
            text = reader.waitFor("clipboard-text:", 5000).value_or(QString());
            if (!Field::clipboardImage)
                return text == clipboardBefore;
            image = reader.waitFor("clipboard-image:", 5000).value_or(QString());
            return text == clipboardBefore && image == clipboardImageBefore;
        }, 20000);
        EXPECT_TRUE(restored) << "clipboard text \"" << text.toStdString() << "\", image " << image.toStdString()
                              << "\n" << app.log().right(3000).toStdString();
    }

    // The overlay says where the text went and then leaves; the status menu holds the text, and
    // "Copy Recent Result" (the fourth item from the bottom that can be chosen) copies it.
    void expectRecoveryCopies(PasteTarget& reader, const QString& text)
    {
        ASSERT_TRUE(waitUntil([] { return visibleTolvaneWindows().size() == 1; }, 30000))
            << "the overlay never went away";
        const auto icon = trayIconWindow();
        ASSERT_TRUE(icon) << "the status icon is not in the tray";
        ASSERT_TRUE(run("xdotool", {"mousemove", "--window", *icon, "11", "11", "click", "3"}));
        ASSERT_TRUE(waitUntil([] { return visibleTolvaneWindows().size() > 1; }, 20000))
            << "the status menu did not open";
        ASSERT_TRUE(run("xdotool", {"key", "Up", "Up", "Up", "Up", "Return"}));
        QString copied;
        EXPECT_TRUE(waitUntil([&] {
            reader.send("dump-clipboard");
            copied = reader.waitFor("clipboard-text:", 5000).value_or(QString());
            return copied == text;
        }, 20000)) << "clipboard \"" << copied.toStdString() << "\", expected \"" << text.toStdString() << '"';
        EXPECT_TRUE(app.isRunning());
    }

    void expectRecordOfField(const VoiceHistoryRecord& record, const QString& text)
    {
        EXPECT_EQ(record.text, text);
        EXPECT_EQ(record.sourceAppBundleID.value_or(QString()).toLower(), Field::program);
        EXPECT_EQ(record.language, QString("en-US"));
        EXPECT_EQ(record.sourceKind, VoiceHistoryRecordKind::voiceInput);
        EXPECT_GT(record.durationMs.value_or(0), 2000) << "the key was held for the whole recording";
    }

    // The session ends (SIGTERM) right after the paste keystroke went to the field, busy for busyMs
    // when it arrives; a clipboard manager runs. The user's own contents are put back at once, while
    // Tolvane still holds the clipboard, and the manager keeps those, not the dictation. Returns the
    // dictation, or nothing when a step failed.
    std::optional<VoiceHistoryRecord> endWhileThePasteWaits(int busyMs)
    {
        PasteTarget manager("clipboard_manager", {});
        if (!manager.waitFor("ready")) {
            ADD_FAILURE() << "the clipboard manager did not start";
            return std::nullopt;
        }
        startWithFocusedField();
        field.send(QStringLiteral("stall-on-paste:%1").arg(busyMs));
        if (HasFatalFailure() || !field.waitFor("stall-armed"))
            return std::nullopt;
        dictate();
        const auto record = HasFatalFailure() ? std::nullopt : waitForHistoryRecord();
        if (!record) {
            ADD_FAILURE() << app.log().toStdString();
            return std::nullopt;
        }
        // The dictation is on the clipboard, and the keystroke follows at once.
        EXPECT_TRUE(manager.waitFor("fetched:" + record->text, 30000)) << manager.seen.join('\n').toStdString();

        app.terminate();
        EXPECT_TRUE(app.waitForFinished(60000)) << app.log().toStdString();
        // A manager that keeps each new clipboard got the user's contents while Tolvane still ran,
        // and the one it was handed at the end holds them too.
        EXPECT_TRUE(manager.waitFor("fetched:" + clipboardBefore, 0)) << manager.seen.join('\n').toStdString();
        EXPECT_EQ(run(helperBinary("clipboard_text"), {}, 30000), clipboardBefore)
            << manager.seen.join('\n').toStdString() << '\n'
            << app.log().right(4000).toStdString();
        return record;
    }

    const QString recordingStarted = QStringLiteral("[AppDelegate] Dictation recording");
    // The key helper starts slowly on a machine kept busy (more so built with a sanitizer).
    static constexpr int keyHelperTimeoutMs = 30000;
    static constexpr int focusTimeoutMs = 60000;
    // How many dictations the application had started when the last one was made.
    int recordings = 0;

    static inline QTemporaryDir* audio = nullptr;
    QTemporaryDir home;
    ToolkitAccessibility accessibility;
    PasteTarget field = Field::start();
    Application app{home.path()};
    std::unique_ptr<UserDefaults> defaults;
};

using DictationEndToEnd = DictationEndToEndInto<QtField>;
using GtkDictationEndToEnd = DictationEndToEndInto<GtkField>;

} // namespace

TEST_F(DictationEndToEnd, RecognisedSpeechIsPastedRecordedAndTheClipboardComesBack)
{
    ASSERT_NO_FATAL_FAILURE(startWithFocusedField());
    ASSERT_NO_FATAL_FAILURE(dictate());

    const auto pasted = field.waitFor("text:", 90000);
    ASSERT_TRUE(pasted) << app.log().toStdString();
    EXPECT_GE(SpeechSamples::wordsFound(sentence, *pasted), wordsRequired) << pasted->toStdString();

    const auto record = waitForHistoryRecord();
    ASSERT_TRUE(record) << app.log().toStdString();
    expectRecordOfField(*record, *pasted);
    expectClipboardAsBefore(field);
    EXPECT_EQ(app.log().count(recordingStarted), recordings) << "the paste itself started another dictation";
    EXPECT_TRUE(app.isRunning());
}

// Dictation after dictation, from an empty history, as a user on a busy machine makes them: each
// is pasted once, the clipboard comes back, the application lives on and keeps a record of each.
// TOLVANE_DICTATION_ROUNDS sets how many (a long run under a sanitizer hunts for races).
TEST_F(DictationEndToEnd, DictationsInARowArePastedOnceRecordedAndGiveTheClipboardBack)
{
    const int rounds = qEnvironmentVariableIsSet("TOLVANE_DICTATION_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("TOLVANE_DICTATION_ROUNDS"))
        : 3;
    ASSERT_NO_FATAL_FAILURE(startWithFocusedField());
    // A dictation that is not pasted is a failure, but the run goes on: what it hunts for is a crash.
    QStringList pastedTexts;
    int notPasted = 0;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(QStringLiteral("dictation %1 of %2").arg(round).arg(rounds).toStdString());
        const QString before = field.fieldText();
        const qsizetype changesBefore = field.seen.filter(QRegularExpression("^text:")).size();
        ASSERT_NO_FATAL_FAILURE(dictate());
        const auto pasted = field.waitFor("text:", 90000);
        if (pasted) {
            EXPECT_TRUE(pasted->startsWith(before) && pasted->size() > before.size()) << pasted->toStdString();
            pastedTexts.append(pasted->mid(before.size()));
        } else {
            ++notPasted;
            ADD_FAILURE() << "not pasted\n" << app.log().right(2000).toStdString();
        }
        expectClipboardAsBefore(field);
        ASSERT_TRUE(app.isRunning()) << app.log().toStdString();
        // One change of the field per paste: a second paste would have shown by now.
        EXPECT_EQ(field.seen.filter(QRegularExpression("^text:")).size(), changesBefore + (pasted ? 1 : 0))
            << field.seen.join('\n').toStdString();
    }
    // Every dictation is in the history, pasted or not.
    EXPECT_TRUE(waitUntil([&] { return app.history().size() >= rounds; }, 30000)) << app.log().toStdString();
    QStringList recorded;
    for (const VoiceHistoryRecord& record : app.history())
        recorded.prepend(record.text);
    EXPECT_EQ(recorded.size(), rounds);
    for (const QString& text : pastedTexts)
        EXPECT_TRUE(recorded.removeOne(text)) << text.toStdString() << " was pasted but is not in the history";
    EXPECT_EQ(notPasted, 0);
    EXPECT_TRUE(app.isRunning());
    EXPECT_FALSE(app.log().contains("Sanitizer")) << app.log().toStdString();
}

TEST_F(DictationEndToEnd, WithRefinementOnThePolishedTextArrivesInstead)
{
    const QString key = QStringLiteral("sk-loopback-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString polished = QStringLiteral("Turn off the kitchen lights.");
    LoopbackHttpServer server;
    server.handler = [&](const LoopbackHttpServer::Request& request) {
        if (request.path() != "/v1/chat/completions")
            return LoopbackHttpServer::Response::text("not here", 404);
        return LoopbackHttpServer::Response::json(QJsonObject{
            {"id", "chatcmpl-loopback"},
            {"choices", QJsonArray{QJsonObject{
                            {"index", 0},
                            {"message", QJsonObject{{"role", "assistant"}, {"content", polished}}},
                            {"finish_reason", "stop"},
                        }}},
        });
    };
    // The service as the settings window saves it: the profile in the settings, its key in the
    // desktop's keyring.
    LLMRefiner profiles(settings(), Keychain::shared(), ServiceHTTP::shared().session());
    const LLMRefiner::Configuration service(server.url("/v1/").toString(), key, "loopback-model",
        LLMRefiner::Provider::compatible, {}, {}, false, true, false, 1024,
        LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
    ASSERT_EQ(profiles.saveProfile("loopback", "Loopback", service, true, true), std::nullopt);
    ASSERT_FALSE(contents(app.defaultsPath()).contains(key.toUtf8()));

    ASSERT_NO_FATAL_FAILURE(startWithFocusedField());
    ASSERT_NO_FATAL_FAILURE(dictate());

    const auto pasted = field.waitFor("text:", 90000);
    ASSERT_TRUE(pasted) << app.log().toStdString();
    EXPECT_EQ(*pasted, polished);

    ASSERT_EQ(server.requestCount(), 1);
    const LoopbackHttpServer::Request request = server.requests().first();
    EXPECT_EQ(request.header("Authorization"), "Bearer " + key.toUtf8());
    const QJsonArray messages = QJsonDocument::fromJson(request.body)["messages"].toArray();
    ASSERT_FALSE(messages.isEmpty());
    const QString heard = messages.last()["content"].toString();
    EXPECT_GE(SpeechSamples::wordsFound(sentence, heard), wordsRequired) << heard.toStdString();

    const auto record = waitForHistoryRecord();
    ASSERT_TRUE(record) << app.log().toStdString();
    expectRecordOfField(*record, polished);
    expectClipboardAsBefore(field);
}

TEST_F(DictationEndToEnd, WhenTheFocusMovesAwayTheTextIsKeptForRecovery)
{
    ASSERT_NO_FATAL_FAILURE(startWithFocusedField());
    std::unique_ptr<PasteTarget> elsewhere;
    ASSERT_NO_FATAL_FAILURE(dictate([&] {
        elsewhere = std::make_unique<PasteTarget>();
        ASSERT_TRUE(elsewhere->waitFor("ready", focusTimeoutMs)) << "the other window never took the focus";
    }));

    const auto record = waitForHistoryRecord();
    ASSERT_TRUE(record) << app.log().toStdString();
    EXPECT_GE(SpeechSamples::wordsFound(sentence, record->text), wordsRequired) << record->text.toStdString();
    // Recorded for the program the dictation started in.
    EXPECT_EQ(record->sourceAppBundleID, QString("paste_target"));

    // Enough time for a paste that should not happen to show.
    pause(2000);
    EXPECT_FALSE(field.waitFor("text:", 0)) << field.seen.join('\n').toStdString();
    EXPECT_FALSE(elsewhere->waitFor("text:", 0)) << elsewhere->seen.join('\n').toStdString();
    expectClipboardAsBefore(*elsewhere);

    ASSERT_NO_FATAL_FAILURE(expectRecoveryCopies(*elsewhere, record->text));
}

// A first run on a desktop where no one ever switched assistive technologies on and that has no
// settings program for them: the Permissions page opens, its Accessibility button switches them on,
// and holding the key then dictates.
TEST_F(DictationEndToEnd, WithAssistiveTechnologiesOffTheAccessibilityButtonSwitchesThemOnForDictation)
{
    settings().setString("interfaceLanguage", "en");
    ASSERT_NO_FATAL_FAILURE(startField());
    // Switched back off when the test ends, by the fixture.
    ToolkitAccessibility::set(false);
    app.start([](QProcessEnvironment& environment) {
        // No desktop whose settings program could be opened; the page stays readable for the test.
        environment.remove("XDG_CURRENT_DESKTOP");
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    });
    ASSERT_TRUE(app.waitForLog("[Permissions] microphone=Granted speech=Granted accessibility=Denied", 1, 60000))
        << app.log().toStdString();

    const QString window = QStringLiteral("Tolvane Settings");
    AccessibleApplication ui(app.pid());
    std::optional<QRect> button;
    ASSERT_TRUE(waitUntil(
        [&] { return (button = ui.extents("Open Settings", window, "push button", "Accessibility")).has_value(); },
        30000))
        << "the Permissions page shows no Accessibility button: " << ui.texts(window).join(" | ").toStdString();
    ASSERT_TRUE(run("xdotool",
        { "mousemove", QString::number(button->center().x()), QString::number(button->center().y()), "click", "1" }));

    ASSERT_TRUE(app.waitForLog("[Permissions] microphone=Granted speech=Granted accessibility=Granted"))
        << app.log().toStdString();
    const QString note
        = "Programs that were already running may need a restart before Tolvane can check their text fields.";
    EXPECT_TRUE(waitUntil([&] { return ui.texts(window).contains(note); }, 20000))
        << ui.texts(window).join(" | ").toStdString();

    // Back in the field, as the user would go, the key dictates.
    ASSERT_TRUE(activateWindowOf(field.pid()));
    field.send("focus-field");
    ASSERT_TRUE(field.waitFor("focused-field"));
    ASSERT_NO_FATAL_FAILURE(dictate());
    const auto pasted = field.waitFor("text:", 90000);
    ASSERT_TRUE(pasted) << app.log().toStdString();
    EXPECT_GE(SpeechSamples::wordsFound(sentence, *pasted), wordsRequired) << pasted->toStdString();
}

TEST_F(DictationEndToEnd, ADictationIntoAPasswordFieldIsKeptNowhere)
{
    // One earlier dictation is on file; the spoken password must leave the file as it is.
    {
        QDir().mkpath(QFileInfo(app.historyPath()).path());
        VoiceHistoryStore earlier(app.historyPath());
        ASSERT_TRUE(earlier.recordPersistently("an earlier note", QString("en-US"), 1.0, QString("paste_target"),
            QString("paste_target"), VoiceHistoryRecordKind::voiceInput));
    }
    const QByteArray historyBefore = contents(app.historyPath());
    ASSERT_FALSE(historyBefore.isEmpty());

    ASSERT_NO_FATAL_FAILURE(startWithFocusedField());
    field.send("focus-password");
    ASSERT_TRUE(field.waitFor("focused-password"));
    ASSERT_TRUE(waitUntil([] { return TextInjector::Target::isSecureFieldFocused() == true; }, 30000))
        << "the password field never showed as one through accessibility";
    ASSERT_NO_FATAL_FAILURE(dictate());

    ASSERT_TRUE(app.waitForLog("[InputSession] Dictation into a password field", 1, 90000)) << app.log().toStdString();
    // Enough time for a save, a paste or a copy that should not happen to show.
    pause(2000);
    EXPECT_EQ(contents(app.historyPath()), historyBefore);
    EXPECT_FALSE(field.waitFor("text:", 0)) << field.seen.join('\n').toStdString();
    expectClipboardAsBefore(field);
    EXPECT_TRUE(app.isRunning());
}

// The key is free again as soon as the paste keystroke is out: a second dictation whose key goes
// down the moment the first text appears is recorded and pasted, with one press.
TEST_F(DictationEndToEnd, ASecondDictationRightAfterTheFirstTextAppearsIsRecordedAndPasted)
{
    ASSERT_NO_FATAL_FAILURE(startWithFocusedField());
    ASSERT_NO_FATAL_FAILURE(dictate());
    const auto first = field.waitFor("text:", 90000);
    ASSERT_TRUE(first) << app.log().toStdString();
    ASSERT_NO_FATAL_FAILURE(dictate({}, 1));
    const auto both = field.waitFor("text:", 90000);
    ASSERT_TRUE(both) << app.log().toStdString();
    EXPECT_TRUE(both->startsWith(*first) && both->size() > first->size()) << both->toStdString();

    ASSERT_TRUE(waitForHistoryRecord(2)) << app.log().toStdString();
    // Oldest first, as the file keeps them.
    QStringList recorded;
    for (const VoiceHistoryRecord& record : app.history())
        recorded.append(record.text);
    EXPECT_EQ(recorded, QStringList({ *first, both->mid(first->size()) }));
    expectClipboardAsBefore(field);
}

// A program that lets the paste key go unhandled: while the first text waits for it, a second
// dictation two seconds later is recorded, and pasted once the first one's wait is over; the first
// text is said to be not taken and stays for "Copy Recent Result".
TEST_F(DictationEndToEnd, ADictationWhileAnUntakenTextWaitsIsRecordedAndTheUntakenOneIsHeld)
{
    ASSERT_NO_FATAL_FAILURE(startWithFocusedField());
    field.send("ignore-next-paste");
    ASSERT_TRUE(field.waitFor("ignore-armed"));
    ASSERT_NO_FATAL_FAILURE(dictate());
    const auto first = waitForHistoryRecord();
    ASSERT_TRUE(first) << app.log().toStdString();
    ASSERT_TRUE(field.waitFor("paste-ignored", 30000)) << app.log().toStdString();
    pause(2000);
    ASSERT_NO_FATAL_FAILURE(dictate({}, 1));

    const auto second = field.waitFor("text:", 90000);
    ASSERT_TRUE(second) << app.log().toStdString();
    EXPECT_GE(SpeechSamples::wordsFound(sentence, *second), wordsRequired) << second->toStdString();
    ASSERT_TRUE(waitForHistoryRecord(2)) << app.log().toStdString();
    EXPECT_EQ(app.history().last().text, *second);
    EXPECT_EQ(app.log().count("[InputSession] The target never took the pasted text"), 1) << app.log().toStdString();
    // Read by another program: the field itself is still owed the first text, should it ever ask.
    EXPECT_EQ(run(helperBinary("clipboard_text"), {}, 30000), clipboardBefore);
    ASSERT_NO_FATAL_FAILURE(expectRecoveryCopies(field, first->text));
}

// As on a GTK desktop: the application runs, then a GTK 3 program and the GTK desktop portal backend
// start (both on the accessibility bus, sending it their events); half a minute later a dictation
// into a GTK entry still arrives and the status menu still opens.
TEST_F(GtkDictationEndToEnd, HalfAMinuteAfterGtkProgramsStartADictationArrivesAndTheMenuOpens)
{
    ASSERT_NO_FATAL_FAILURE(startWithFocusedField());
    QProcess program, portal;
    program.start("gtk3-demo", {});
    ASSERT_TRUE(program.waitForStarted()) << "gtk3-demo is missing (scripts/setup installs it)";
    const QString backend = QFile::exists("/usr/libexec/xdg-desktop-portal-gtk") ? "/usr/libexec/xdg-desktop-portal-gtk"
                                                                                : "/usr/lib/xdg-desktop-portal-gtk";
    portal.start(backend, {"--replace"});
    ASSERT_TRUE(portal.waitForStarted()) << "xdg-desktop-portal-gtk is missing (scripts/setup installs it)";
    struct Stop {
        QProcess& process;
        ~Stop()
        {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
        }
    } stopProgram{program}, stopPortal{portal};

    pause(30000);
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(activateWindowOf(field.pid()));
    field.send("focus-field");
    ASSERT_TRUE(field.waitFor("focused-field"));

    ASSERT_NO_FATAL_FAILURE(dictate());
    const auto pasted = field.waitFor("text:", 90000);
    ASSERT_TRUE(pasted) << app.log().toStdString();
    EXPECT_GE(SpeechSamples::wordsFound(sentence, *pasted), wordsRequired) << pasted->toStdString();
    const auto record = waitForHistoryRecord();
    ASSERT_TRUE(record) << app.log().toStdString();
    expectRecordOfField(*record, *pasted);
    expectClipboardAsBefore(field);

    ASSERT_TRUE(waitUntil([] { return visibleTolvaneWindows().size() == 1; }, 30000)) << "the overlay never went away";
    const auto icon = trayIconWindow();
    ASSERT_TRUE(icon) << "the status icon is not in the tray";
    ASSERT_TRUE(run("xdotool", {"mousemove", "--window", *icon, "11", "11", "click", "3"}));
    EXPECT_TRUE(waitUntil([] { return visibleTolvaneWindows().size() > 1; }, 10000)) << "the status menu did not open";
    run("xdotool", {"key", "Escape"});
    EXPECT_TRUE(app.isRunning());
}

// A program that is busy far longer than the paste may wait when the paste key arrives: the user's
// clipboard comes back after the wait, the dictation counts as not delivered, and "Copy Recent
// Result" copies it.
TEST_F(GtkDictationEndToEnd, WhenTheProgramNeverTakesTheTextItIsKeptForRecoveryAndTheClipboardComesBack)
{
    ASSERT_NO_FATAL_FAILURE(startWithFocusedField());
    field.send(QStringLiteral("stall-on-paste:%1").arg(int(PasteboardLoan::fetchDeadline * 1000) + 5000));
    ASSERT_TRUE(field.waitFor("stall-armed"));
    ASSERT_NO_FATAL_FAILURE(dictate());

    const auto record = waitForHistoryRecord();
    ASSERT_TRUE(record) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog("[InputSession] The target never took the pasted text", 1, 60000))
        << app.log().toStdString();
    // Once awake, the program handles the paste key it was sent: it gets the dictation, never the
    // user's earlier contents, which are the clipboard's again afterwards.
    EXPECT_EQ(field.waitFor("text:", 30000), record->text) << field.seen.join('\n').toStdString();
    expectClipboardAsBefore(field);
    EXPECT_FALSE(receivedTheUsersContents(field)) << field.seen.join('\n').toStdString();

    ASSERT_NO_FATAL_FAILURE(expectRecoveryCopies(field, record->text));
}

// Busy far longer than Tolvane takes to end: it asks once the manager holds the clipboard.
TEST_F(GtkDictationEndToEnd, EndingWhileThePasteWaitsLeavesTheUsersClipboardToTheClipboardManager)
{
    ASSERT_TRUE(endWhileThePasteWaits(30000));
    EXPECT_FALSE(receivedTheUsersContents(field)) << field.seen.join('\n').toStdString();
}

// Busy for a second: it asks while Tolvane still quits, and gets the dictation.
TEST_F(GtkDictationEndToEnd, EndingRightAfterThePasteKeyGivesTheLateProgramItsTextAndTheManagerTheUsersContents)
{
    const auto record = endWhileThePasteWaits(1000);
    ASSERT_TRUE(record);
    EXPECT_EQ(field.waitFor("text:", 20000), record->text) << field.seen.join('\n').toStdString();
    pause(1000);
    EXPECT_FALSE(receivedTheUsersContents(field)) << field.seen.join('\n').toStdString();
}
