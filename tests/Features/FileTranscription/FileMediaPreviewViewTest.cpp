#include "Features/FileTranscription/FileMediaPreviewView.h"

#include "Support/DesktopTools.h"
#include "Support/MediaSamples.h"
#include "Support/SpeechSamples.h"

#include <QFile>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using DesktopTools::waitUntil;

TEST(FileMediaPreviewViewFormat, TheDurationPicksTheFormat)
{
    const struct {
        double value;
        double duration;
        const char* text;
    } cases[] = {
        {0, 7.3, "00:00.0"},
        {7.3, 7.3, "00:07.3"},
        {7.24, 9.99, "00:07.2"},
        {59.5, 61, "00:59"},
        {0, 10, "00:00"},
        {42.9, 65, "00:42"},
        {65, 65, "01:05"},
        {-3, 65, "00:00"},
        {3599.99, 4000, "59:59"},
        {3600, 4000, "1:00:00"},
        {7384, 7384, "2:03:04"},
        {36000, 40000, "10:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileMediaPreviewView::formatTime(c.value, c.duration), c.text) << c.value << " of " << c.duration;
}

class FileMediaPreviewViewTest : public ::testing::Test {
protected:
    static inline QTemporaryDir* media = nullptr;
    static QString source(const QString& name) { return media->filePath(name); }

    static void SetUpTestSuite()
    {
        media = new QTemporaryDir;
        using MediaSamples::ffmpeg;
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=7.3", "-c:a", "aac",
                            source("tone.m4a")}));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x64:d=65", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=65", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                            "-shortest", source("film.mp4")}));
        QFile corrupt(source("corrupt.mp4"));
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        QByteArray noise(64 * 1024, '\0');
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919) % 251);
        corrupt.write(noise);
        corrupt.close();
        QFile empty(source("empty.mp3"));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
    }
    static void TearDownTestSuite() { delete media; }

    void SetUp() override { view.resize(600, 260); }

    static FileMediaInfo info(const QString& name, double duration, int tracks = 1, int track = -1)
    {
        return {QUrl::fromLocalFile(source(name)), duration, QFile(source(name)).size(), tracks, track};
    }
    bool controlsEnabled() const { return view.playButton().isEnabled() && view.slider().isEnabled(); }
    bool unavailable() const
    {
        return view.timeLabel().text() == "Preview unavailable" && !view.playButton().isEnabled()
            && !view.slider().isEnabled();
    }

    FileMediaPreviewView view;
};

} // namespace

TEST_F(FileMediaPreviewViewTest, ShowsAFilePausedAtItsStartAndClears)
{
    EXPECT_TRUE(view.isHidden());
    view.show(info("tone.m4a", 7.3));
    EXPECT_FALSE(view.isHidden());
    EXPECT_TRUE(view.video().isHidden()) << "audio has no picture";
    EXPECT_EQ(view.timeLabel().text(), "00:00.0 / 00:07.3");
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(view.playButton().accessibleName(), "Play Preview");
    EXPECT_EQ(view.slider().accessibleName(), "Playback Position");
    EXPECT_EQ(view.slider().maximum(), 7300);
    ASSERT_TRUE(waitUntil([&] { return view.player().mediaStatus() == QMediaPlayer::LoadedMedia; }));
    EXPECT_FALSE(view.isPlaying());

    view.show(info("film.mp4", 65));
    EXPECT_FALSE(view.video().isHidden());
    EXPECT_EQ(view.timeLabel().text(), "00:00 / 01:05");
    ASSERT_TRUE(waitUntil([&] { return view.player().mediaStatus() == QMediaPlayer::LoadedMedia; }));
    view.slider().setValue(42'900);
    EXPECT_EQ(view.timeLabel().text(), "00:42 / 01:05");
    EXPECT_TRUE(waitUntil([&] { return view.player().position() == 42'900; }, 3000));
    // The same file again keeps its place.
    view.show(info("film.mp4", 65));
    EXPECT_EQ(view.slider().value(), 42'900);
    EXPECT_EQ(view.player().source(), QUrl::fromLocalFile(source("film.mp4")));

    view.clear();
    EXPECT_TRUE(view.isHidden());
    EXPECT_EQ(view.currentURL(), std::nullopt);
    EXPECT_EQ(view.slider().value(), 0);
    EXPECT_TRUE(view.player().source().isEmpty());
}

TEST_F(FileMediaPreviewViewTest, WhatCannotBePlayedShowsPreviewUnavailable)
{
    QFile::copy(source("tone.m4a"), source("deleted.m4a"));
    const FileMediaInfo deleted = info("deleted.m4a", 7.3);
    QFile::remove(source("deleted.m4a"));
    const struct {
        const char* name;
        FileMediaInfo info;
    } cases[] = {
        {"corrupt film", info("corrupt.mp4", 12)},
        {"zero-length file", info("empty.mp3", 3)},
        {"deleted file", deleted},
        {"a track the player does not list", info("film.mp4", 65, 3, 2)},
        {"no such track", info("film.mp4", 65, 2, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.clear();
        view.show(c.info);
        EXPECT_TRUE(waitUntil([&] { return unavailable(); }, 15000)) << view.timeLabel().text().toStdString();
        view.playButton().click();
        EXPECT_FALSE(view.isPlaying());
    }
    // The next file plays again.
    view.show(info("tone.m4a", 7.3));
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(view.timeLabel().text(), "00:00.0 / 00:07.3");
}
