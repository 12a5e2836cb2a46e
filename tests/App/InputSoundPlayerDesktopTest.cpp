#include "App/InputSoundPlayer.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace {

using Cue = InputSoundPlayer::Cue;

// Listens to what the desktop's audio output plays.
class OutputRecorder
{
public:
    OutputRecorder()
    {
        process.start("parec", {"-d", qEnvironmentVariable("TOLVANE_TEST_SINK") + ".monitor", "--format=s16le",
                                   "--rate=16000", "--channels=1", "--latency-msec=20"});
    }
    ~OutputRecorder()
    {
        process.kill();
        process.waitForFinished();
    }

    bool started() { return process.waitForStarted(); }
    // Drops what was heard so far.
    void reset()
    {
        waitUntil([] { return false; }, 200);
        process.readAllStandardOutput();
        heard.clear();
    }
    int peak()
    {
        heard += process.readAllStandardOutput();
        int loudest = 0;
        for (qsizetype i = 0; i + 1 < heard.size(); i += 2)
            loudest = std::max(loudest, std::abs(int(qFromLittleEndian<qint16>(heard.constData() + i))));
        return loudest;
    }

private:
    QProcess process;
    QByteArray heard;
};

// The streams this process has open on the audio server.
int openStreams()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return -1;
    const QByteArray ours = "application.process.id = \"" + QByteArray::number(QCoreApplication::applicationPid()) + '"';
    return int(pactl.readAllStandardOutput().count(ours));
}

} // namespace

TEST(InputSoundPlayerDesktop, CuesReachTheAudioOutputAtTheirVolume)
{
    for (const InputSoundStyle style :
        {InputSoundStyle::soft, InputSoundStyle::glass, InputSoundStyle::minimal, InputSoundStyle::classic}) {
        for (const Cue cue : {Cue::start, Cue::completion})
            EXPECT_TRUE(InputSoundPlayer::makeSound(style, cue))
                << InputSoundSettings::rawValue(style).toStdString() << "." << InputSoundPlayer::rawValue(cue).toStdString();
    }

    OutputRecorder output;
    ASSERT_TRUE(output.started());
    output.reset();
    EXPECT_LT(output.peak(), 50) << "the output is not silent before any cue";

    UserDefaults defaults;
    InputSoundPlayer player(defaults);
    // The soft start tone peaks at about 39% of full scale.
    player.play(Cue::start, {InputSoundStyle::soft, 1.0f});
    int loud = 0;
    EXPECT_TRUE(waitUntil([&] { return (loud = output.peak()) > 8000; }, 15000)) << "peak " << loud;
    waitUntil([&] { return false; }, 500);
    loud = output.peak();

    output.reset();
    player.play(Cue::start, {InputSoundStyle::soft, 0.25f});
    int quiet = 0;
    EXPECT_TRUE(waitUntil([&] { return (quiet = output.peak()) > 500; }, 15000)) << "peak " << quiet;
    waitUntil([&] { return false; }, 500);
    quiet = output.peak();
    EXPECT_LT(quiet, loud * 0.4) << quiet << " against " << loud;
    EXPECT_GT(quiet, loud * 0.1) << quiet << " against " << loud;

    // A silent cue cuts off the one playing.
    output.reset();
    player.play(Cue::completion, {InputSoundStyle::classic, 1.0f});
    player.play(Cue::completion, {InputSoundStyle::silent, 1.0f});
    waitUntil([&] { return false; }, 800);
    EXPECT_LT(output.peak(), 50);
}

TEST(InputSoundPlayerDesktop, StreamsCloseAfterTheCue)
{
    ASSERT_EQ(openStreams(), 0);
    UserDefaults defaults;
    InputSoundPlayer player(defaults);
    for (const InputSoundStyle style : {InputSoundStyle::glass, InputSoundStyle::classic}) {
        SCOPED_TRACE(InputSoundSettings::rawValue(style).toStdString());
        player.play(Cue::completion, {style, 1.0f});
        EXPECT_TRUE(waitUntil([] { return openStreams() == 1; }, 15000, 100)) << openStreams();
        // An open stream keeps a timer feeding it on the main thread for as long as it is open.
        EXPECT_TRUE(waitUntil([] { return openStreams() == 0; }, 15000, 100)) << openStreams();
    }
}
