#include "Features/FileTranscription/FileMediaPreviewView.h"

#include "Features/FileTranscription/FileMediaReader.h"
#include "Features/FileTranscription/FileTranscriptionCancellation.h"
#include "Platform/MediaReader.h"
#include "Support/DesktopTools.h"
#include "Support/MediaSamples.h"

#include <QFile>
#include <QLabel>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using DesktopTools::waitUntil;

// The three tracks' tones, in the file's order, far enough apart to tell in a short recording.
const QList<double> tones = {440, 1000, 2200};

// The strength of one frequency in 16-bit samples (Goertzel).
double strength(const QList<float>& samples, double frequency, double rate)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0;
    double beforePrevious = 0;
    for (const float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// Which of the tones the samples hold most of.
int loudestTone(const QList<float>& samples, double rate)
{
    int best = 0;
    for (int index = 1; index < tones.size(); ++index) {
        if (strength(samples, tones[index], rate) > strength(samples, tones[best], rate))
            best = index;
    }
    return best;
}

class FileMediaPreviewViewDesktopTest : public ::testing::Test {
protected:
    static inline QTemporaryDir* media = nullptr;
    static QString source(const QString& name) { return media->filePath(name); }

    static void SetUpTestSuite()
    {
        media = new QTemporaryDir;
        using MediaSamples::ffmpeg;
        QStringList three;
        for (const double tone : tones)
            three << "-f" << "lavfi" << "-i" << QString("sine=frequency=%1:sample_rate=44100:duration=6").arg(tone);
        three << "-map" << "0:a" << "-map" << "1:a" << "-map" << "2:a" << "-c:a" << "aac";
        three << source("three.mov");
        ASSERT_TRUE(ffmpeg(three));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:a", "aac", source("tone.m4a")}));
        QFile corrupt(source("corrupt.mp4"));
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        corrupt.write(QByteArray(32 * 1024, '\x5a'));
        corrupt.close();
    }
    static void TearDownTestSuite() { delete media; }

    void SetUp() override
    {
        view.resize(600, 260);
        view.show();
    }

    // What the sink plays for a while, as 16 kHz mono samples.
    static QList<float> recordSink(int milliseconds)
    {
        QProcess recorder;
        recorder.start("parec", {"-d", qEnvironmentVariable("TOLVANE_TEST_SINK", "vsink") + ".monitor", "--rate=16000",
                                 "--channels=1", "--format=s16le", "--latency-msec=20"});
        if (!recorder.waitForStarted(5000))
            return {};
        waitUntil([] { return false; }, milliseconds);
        recorder.terminate();
        recorder.waitForFinished(5000);
        const QByteArray bytes = recorder.readAllStandardOutput();
        QList<float> samples;
        for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
            samples.append(float(qint16(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8))));
        return samples;
    }

    FileMediaPreviewView view;
};

} // namespace

TEST_F(FileMediaPreviewViewDesktopTest, AFilmWithThreeTracksPlaysTheOneTheDecoderCountsAsChosen)
{
    // The decoder's second audio track is the 1000 Hz tone.
    auto reader = MediaReader::open(source("three.mov"), 1);
    ASSERT_TRUE(reader);
    QList<float> decoded;
    int channels = 1;
    double rate = 0;
    while (decoded.size() < 44100) {
        auto block = reader.value()->read();
        ASSERT_TRUE(block && block.value());
        const AudioPCMBuffer& buffer = *block.value();
        channels = buffer.format().channelCount;
        rate = buffer.format().sampleRate;
        for (int frame = 0; frame < buffer.frameLength(); ++frame)
            decoded.append(buffer.floatSamples()[frame * channels]);
    }
    ASSERT_EQ(loudestTone(decoded, rate), 1);

    FileTranscriptionCancellation cancellation;
    auto inspected = FileMediaReader::inspect(QUrl::fromLocalFile(source("three.mov")), cancellation);
    ASSERT_TRUE(inspected);
    ASSERT_EQ(inspected.value().audioTracks, 3);
    FileMediaInfo info = inspected.value();
    info.trackIndex = 1;
    view.show(info);
    EXPECT_FALSE(view.playButton().isEnabled()) << "off until the track is chosen";
    ASSERT_TRUE(waitUntil([&] { return view.playButton().isEnabled(); }, 15000)) << view.timeLabel().text().toStdString();
    EXPECT_EQ(view.player().audioTracks().size(), 3);
    EXPECT_EQ(view.player().activeAudioTrack(), 1);

    view.togglePlayback();
    ASSERT_TRUE(waitUntil([&] { return view.player().position() > 300; }, 10000));
    EXPECT_EQ(view.playButton().accessibleName(), "Pause Preview");
    // A loaded machine can keep the sink silent for a moment after the position moves; the tone
    // lasts six seconds, so listening again stays inside it.
    QList<float> heard;
    for (int attempt = 0; attempt < 4; ++attempt) {
        heard = recordSink(1200);
        if (strength(heard, tones[loudestTone(heard, 16000)], 16000) > 0)
            break;
    }
    view.pause();
    ASSERT_GT(heard.size(), 8000);
    EXPECT_EQ(loudestTone(heard, 16000), 1);
    EXPECT_GT(strength(heard, tones[1], 16000), 100 * strength(heard, tones[0], 16000)) << "the other tracks are silent";
    EXPECT_EQ(view.playButton().accessibleName(), "Play Preview");
}

TEST_F(FileMediaPreviewViewDesktopTest, AudioShowsNoPictureAndPlaysToTheEndThenFromTheStart)
{
    view.show(FileMediaInfo{QUrl::fromLocalFile(source("tone.m4a")), 4, QFile(source("tone.m4a")).size(), 1, -1});
    EXPECT_TRUE(view.video().isHidden());
    EXPECT_TRUE(view.playButton().isEnabled());
    view.slider().setValue(3'900);
    view.togglePlayback();
    ASSERT_TRUE(waitUntil([&] { return view.player().mediaStatus() == QMediaPlayer::EndOfMedia; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return view.slider().value() == 4'000; }, 10000));
    EXPECT_FALSE(view.isPlaying());
    EXPECT_EQ(view.timeLabel().text(), "00:04.0 / 00:04.0");
    view.togglePlayback();
    EXPECT_TRUE(view.isPlaying());
    EXPECT_LT(view.player().position(), 1000) << "play at the end starts again";
    view.clear();
}

TEST_F(FileMediaPreviewViewDesktopTest, ACorruptFilmShowsPreviewUnavailable)
{
    view.show(FileMediaInfo{QUrl::fromLocalFile(source("corrupt.mp4")), 10, 32 * 1024, 1, 0});
    EXPECT_FALSE(view.video().isHidden());
    ASSERT_TRUE(waitUntil([&] { return view.timeLabel().text() == "Preview unavailable"; }, 15000));
    EXPECT_FALSE(view.playButton().isEnabled());
    EXPECT_FALSE(view.slider().isEnabled());
}
