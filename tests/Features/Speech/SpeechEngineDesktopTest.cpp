#include "Features/Speech/SpeechConfiguration.h"
#include "Features/Speech/SpeechEngine.h"
#include "Support/DesktopTools.h"
#include "Support/SpeechSamples.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace DesktopTools;

namespace {

void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

} // namespace

// The virtual microphone of the desktop session plays what is sent to its sink: the engine
// records a spoken sentence from it and recognises it with the installed English model.
TEST(SpeechEngineOnTheDesktop, RecordsTheMicrophoneAndYieldsPartialAndFinalText)
{
    const QString sentence = "please turn off the lights in the kitchen";
    QTemporaryDir folder;
    const QString recording = folder.filePath("sentence.wav");
    ASSERT_TRUE(SpeechSamples::speak(sentence, recording));
    const QString sink = qEnvironmentVariable("TOLVANE_TEST_SINK");
    ASSERT_FALSE(sink.isEmpty()) << "run inside scripts/desktop-session";

    SpeechEngine engine;
    engine.locale = QLocale("en_US");
    bool started = false;
    QStringList partials;
    std::optional<QString> finalText;
    std::optional<QString> error;
    std::vector<float> levels;
    engine.onRecordingStarted = [&] { started = true; };
    engine.onPartialResult = [&](const QString& text) { partials << text; };
    engine.onFinalResult = [&](const QString& text) { finalText = text; };
    engine.onError = [&](const QString& message) { error = message; };
    engine.onAudioLevel = [&](float level) { levels.push_back(level); };

    // The system recogniser on this computer only.
    engine.startRecording(SpeechConfiguration::builtIns().at(1));
    ASSERT_TRUE(waitUntil([&] { return started || error; }, 15000));
    ASSERT_FALSE(error) << error->toStdString();
    pause(500);
    ASSERT_TRUE(run("paplay", {"--latency-msec=20", "-d", sink, recording}, 30000));
    pause(800);
    engine.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return finalText || error; }, 60000));
    ASSERT_FALSE(error) << error->toStdString();

    EXPECT_FALSE(partials.isEmpty());
    const int words = int(sentence.count(' ')) + 1;
    EXPECT_GE(SpeechSamples::wordsFound(sentence, *finalText), words - 2) << finalText->toStdString();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(*std::min_element(levels.begin(), levels.end()), 0.f) << "silence before the speech";
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.5f) << "the speech itself";
    EXPECT_FALSE(engine.isRecording());
}
