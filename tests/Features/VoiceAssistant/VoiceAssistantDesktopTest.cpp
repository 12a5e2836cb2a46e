// One spoken question from a held key to the answer card, with the real application: its key tap,
// the desktop session's virtual microphone, the on-device recogniser and a loopback chat service.
#include "Features/Chat/ChatHistory.h"
#include "Features/Hotkey/TriggerKey.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/AppPaths.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "Support/AccessibleApplication.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/LoopbackLLMService.h"
#include "Support/Screenshots.h"
#include "Support/SpeechSamples.h"
#include "Support/TolvaneProcess.h"
#include "Support/ToolkitAccessibility.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>


#include <gtest/gtest.h>

using namespace DesktopTools;

namespace {

// The general English model gets this sentence, as flite says it, right.
const QString question = QStringLiteral("turn off the lights in the kitchen");
constexpr int wordsRequired = 5;

void pause(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

std::optional<QRect> windowGeometry(const QString& window)
{
    const auto shell = run("xdotool", {"getwindowgeometry", "--shell", window});
    if (!shell)
        return std::nullopt;
    const auto value = [&](const char* name) {
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(name)).match(*shell);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

std::optional<QString> questionWindow()
{
    const auto found = run("xdotool", {"search", "--onlyvisible", "--name", "^Tolvane Voice Questions$"});
    if (!found || found->isEmpty())
        return std::nullopt;
    return found->split('\n').last();
}

QString focusedWindow()
{
    return run("xdotool", {"getwindowfocus"}).value_or(QString());
}

// Every name and every text the accessibility tree of the program with this process id shows.
QStringList accessibleTexts(qint64 pid)
{
    return AccessibleApplication(pid).allTexts();
}

bool showsText(qint64 pid, const QString& wanted)
{
    for (const QString& text : accessibleTexts(pid))
        if (text.contains(wanted))
            return true;
    return false;
}

// The focus_probe helper: a window over the whole screen that holds the keyboard focus and reports
// every press it gets and every loss of the focus.
class FocusProbe
{
public:
    FocusProbe() { process.start(helperBinary("focus_probe"), {}); }
    ~FocusProbe()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    bool said(const QByteArray& line)
    {
        output += process.readAllStandardOutput();
        return output.contains(line);
    }
    QByteArray output;
    QProcess process;
};

class VoiceAssistantDesktop : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        audio = new QTemporaryDir;
        const QString spoken = audio->filePath("spoken.wav");
        if (SpeechSamples::speak(question, spoken))
            run("sox", {spoken, speechPath(), "pad", "0.4", "0.4"});
    }
    static void TearDownTestSuite()
    {
        delete audio;
        audio = nullptr;
    }
    static QString speechPath() { return audio->filePath("speech.wav"); }

    // The held question key until released, however the test ends.
    struct HeldKey {
        ~HeldKey()
        {
            if (held)
                run(helperBinary("xtest_keys"), {"up:F5"});
        }
        bool held = false;
    };

    bool waitForLog(const QString& line, int count, int timeoutMs)
    {
        return waitUntil([&] { return app.log().count(line) >= count; }, timeoutMs);
    }

    static inline QTemporaryDir* audio = nullptr;
    ToolkitAccessibility accessibility;
    QTemporaryDir home;
    TolvaneProcess app {home.path()};
};

} // namespace

TEST_F(VoiceAssistantDesktop, AHeldQuestionIsAnsweredInACardThatTakesTheFocusOnlyWhenClicked)
{
    ASSERT_TRUE(QFile::exists(speechPath())) << "flite or sox could not make the speech recording";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("TOLVANE_TEST_SINK")) << "run under scripts/desktop-session";

    const QString answer = QStringLiteral("The kitchen lights are **off** now.");
    LoopbackHttpServer server;
    QList<QByteArray> asked;
    server.handler = [&](const LoopbackHttpServer::Request& request) {
        if (!request.path().endsWith("/chat/completions"))
            return LoopbackHttpServer::Response::json(QJsonObject {{"data", QJsonArray()}});
        asked.append(request.body);
        return LoopbackHttpServer::Response::stream(
            {LoopbackLLMService::event("The kitchen lights "), LoopbackLLMService::event("are **off** now."),
                "data: [DONE]\n\n"},
            100);
    };
    {
        AppPaths::makePrivateFolder(QFileInfo(app.defaultsPath()).path());
        UserDefaults settings(app.defaultsPath());
        settings.setString("interfaceLanguage", "en");
        settings.setString("selectedLocaleCode", "en-US");
        // F5 asks a question; Control stays the dictation key.
        TriggerKey {TriggerKey::Kind::keyCode, std::nullopt, 96, "F5", 0}.save(
            settings, TriggerKey::voiceAssistantPrefix);
        LLMRefiner refiner(settings, Keychain::shared(), ServiceHTTP::shared().session());
        const LLMRefiner::Configuration service(server.url("/v1").toString(), "sk-desktop", "loopback-model",
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 1024,
            LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
        ASSERT_EQ(refiner.saveProfile("loopback", "Loopback", service, true, true), std::nullopt);
    }

    FocusProbe probe;
    ASSERT_TRUE(waitUntil([&] { return probe.said("ready"); }, 20000)) << probe.output.toStdString();
    const auto probeWindow = run("xdotool", {"search", "--name", "^focus probe$"});
    ASSERT_TRUE(probeWindow && !probeWindow->isEmpty());

    app.start();
    ASSERT_TRUE(waitForLog("[AppDelegate] Status item shown", 1, 60000)) << app.log().toStdString();
    ASSERT_TRUE(waitForLog("[Permissions] microphone=Granted speech=Granted accessibility=Granted", 1, 30000))
        << app.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return focusedWindow() == *probeWindow; }, 20000));
    const int focusLossesBefore = probe.output.count("focus-lost");

    // Holding the key shows the strip while the focused window keeps the focus.
    HeldKey key;
    std::optional<QString> strip;
    for (int attempt = 0; attempt < 3 && !strip; ++attempt) {
        ASSERT_TRUE(run(helperBinary("xtest_keys"), {"down:F5"}));
        key.held = true;
        if (!waitUntil([&] { return (strip = questionWindow()).has_value(); }, 10000)) {
            run(helperBinary("xtest_keys"), {"up:F5"});
            key.held = false;
            pause(500);
        }
    }
    ASSERT_TRUE(strip) << "the strip never showed\n" << app.log().toStdString();
    ASSERT_TRUE(waitForLog("[AppDelegate] Dictation recording", 1, 10000)) << app.log().toStdString();
    pause(500);
    const std::optional<QRect> stripFrame = windowGeometry(*strip);
    ASSERT_TRUE(stripFrame);
    EXPECT_EQ(stripFrame->height(), 38);
    EXPECT_EQ(focusedWindow(), *probeWindow);

    // A click on the strip reaches the window beneath it.
    const QPoint centre = stripFrame->center();
    ASSERT_TRUE(run("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"}));
    const QByteArray press = QStringLiteral("press:%1,%2").arg(centre.x()).arg(centre.y()).toUtf8();
    EXPECT_TRUE(waitUntil([&] { return probe.said(press); })) << probe.output.toStdString();
    EXPECT_EQ(focusedWindow(), *probeWindow);

    // The question is spoken and the key released: the answer streams into the card.
    const auto played = run("paplay", {"-d", qEnvironmentVariable("TOLVANE_TEST_SINK"), speechPath()}, 60000);
    pause(1000);
    ASSERT_TRUE(run(helperBinary("xtest_keys"), {"up:F5"}));
    key.held = false;
    ASSERT_TRUE(played) << "paplay failed";

    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 90000)) << app.log().toStdString();
    const QJsonArray messages = QJsonDocument::fromJson(asked.first())["messages"].toArray();
    ASSERT_FALSE(messages.isEmpty());
    const QString heard = messages.last()["content"].toString();
    EXPECT_GE(SpeechSamples::wordsFound(question, heard), wordsRequired) << heard.toStdString();

    std::optional<QString> card;
    ASSERT_TRUE(waitUntil([&] {
        card = questionWindow();
        const auto frame = card ? windowGeometry(*card) : std::nullopt;
        return frame && frame->size() == QSize(560, 360);
    }, 20000)) << "the card never opened\n" << app.log().toStdString();
    // The answer reads as text, its Markdown rendered; the status tells how to go on.
    EXPECT_TRUE(waitUntil([&] { return showsText(app.pid(), "The kitchen lights are off now."); }, 20000))
        << accessibleTexts(app.pid()).join(" | ").toStdString();
    EXPECT_TRUE(waitUntil([&] { return showsText(app.pid(), "Hold F5 to ask a follow-up"); }, 10000))
        << accessibleTexts(app.pid()).join(" | ").toStdString();
    const QRect cardFrame = windowGeometry(*card).value_or(QRect());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, cardFrame.x(), cardFrame.y(), cardFrame.width(), cardFrame.height())
        .save(Screenshots::folder() + "/voice-assistant-desktop-card.png");

    // The window the user works in still has the focus.
    pause(1000);
    EXPECT_EQ(focusedWindow(), *probeWindow);
    EXPECT_EQ(probe.output.count("focus-lost"), focusLossesBefore) << probe.output.toStdString();

    // The conversation is in the chat history.
    const QString historyFolder = home.path() + "/data/Tolvane/chat-history";
    std::optional<ChatRecord> saved;
    EXPECT_TRUE(waitUntil([&] {
        ChatHistory history(historyFolder + "/index.json", home.path() + "/no-legacy.json");
        const QList<ChatRecordSummary> summaries = history.summaries();
        if (summaries.size() == 1)
            saved = history.record(summaries.first().id);
        return saved && saved->messages.size() == 2 && saved->messages.last().text == answer;
    }, 20000));

    // A click into the card gives it the focus, and Escape then closes it.
    ASSERT_TRUE(run("xdotool", {"mousemove", QString::number(cardFrame.center().x()),
                                   QString::number(cardFrame.center().y()), "click", "1"}));
    EXPECT_TRUE(waitUntil([&] { return focusedWindow() == *card; }, 10000))
        << "focus is on " << focusedWindow().toStdString() << ", the card is " << card->toStdString();
    EXPECT_FALSE(probe.said(QStringLiteral("press:%1,%2").arg(cardFrame.center().x()).arg(cardFrame.center().y()).toUtf8()))
        << "the card takes its own clicks";
    ASSERT_TRUE(run(helperBinary("xtest_keys"), {"down:Escape", "up:Escape"}));
    EXPECT_TRUE(waitUntil([] { return !questionWindow().has_value(); }, 10000)) << "Escape did not close the card";
    EXPECT_EQ(asked.size(), 1);
}
