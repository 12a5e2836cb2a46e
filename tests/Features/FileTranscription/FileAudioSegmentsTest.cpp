#include "Features/FileTranscription/FileAudioSegments.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using Code = FileTranscriptionError::Code;

// Synthetic 16 kHz PCM: loud everywhere except the quiet stretches given as frame ranges.
QByteArray pcm(qint64 frames, const QList<FrameRange>& quiet = {}, bool loud = true)
{
    QByteArray bytes(qsizetype(frames * 2), '\0');
    if (!loud)
        return bytes;
    for (qint64 i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(i % 2 ? 8000 : -8000, bytes.data() + 2 * i);
    for (const FrameRange& range : quiet)
        std::fill(bytes.begin() + 2 * range.lowerBound, bytes.begin() + 2 * range.upperBound, '\0');
    return bytes;
}

class FileAudioSegmentsTest : public ::testing::Test {
protected:
    PreparedFileAudio write(const QByteArray& bytes)
    {
        const QString path = folder.filePath(QString("audio%1.pcm").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return {QUrl::fromLocalFile(path), bytes.size() / 2};
    }

    QTemporaryDir folder;
    FileTranscriptionCancellation cancellation;
    int files = 0;
};

} // namespace

TEST_F(FileAudioSegmentsTest, CutsInTheLatestPauseNearEachSegmentsEnd)
{
    const FileTranscriptionLimits apple(50, 20'971'520);
    const FileTranscriptionLimits eightSeconds(8, 20'971'520);
    const FileTranscriptionLimits deepseek(540, 8'388'608);
    const qint64 byteBound = 4'194'282;
    struct Case {
        const char* name;
        QByteArray audio;
        FileTranscriptionLimits limits;
        QList<FrameRange> expected;
    };
    const Case cases[] = {
        {"no audio", {}, apple, {}},
        {"silence cuts 2,240 frames before each span's end", pcm(2'000'000, {}, false), apple,
         {{0, 797'760}, {797'760, 1'595'520}, {1'595'520, 2'000'000}}},
        {"loud throughout: hard cuts", pcm(2'000'000), apple, {{0, 800'000}, {800'000, 1'600'000}, {1'600'000, 2'000'000}}},
        // With S = 128,000 the span is the segment's second half, from frame 64,000 (window aligned).
        {"14 quiet windows are not a pause", pcm(200'000, {{99'840, 99'840 + 14 * 320}}), eightSeconds,
         {{0, 128'000}, {128'000, 200'000}}},
        {"15 are", pcm(200'000, {{99'840, 99'840 + 15 * 320}}), eightSeconds,
         {{0, 102'400}, {102'400, 200'000}}},
        {"a pause not on the window grid needs 15 whole windows", pcm(200'000, {{100'000, 100'000 + 15 * 320}}),
         eightSeconds, {{0, 128'000}, {128'000, 200'000}}},
        {"the later of two pauses wins, at its end", pcm(200'000, {{70'400, 76'800}, {112'000, 118'400}}), eightSeconds,
         {{0, 116'160}, {116'160, 200'000}}},
        {"the byte limit wins over 540 s", pcm(byteBound + 1), deepseek, {{0, byteBound}, {byteBound, byteBound + 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreparedFileAudio audio = write(c.audio);
        const auto plan = FileAudioSegments::plan(audio, c.limits, cancellation);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan.value(), c.expected);

        const qint64 segment = std::min((c.limits.bytes - 44) / 2, qint64(c.limits.seconds) * 16000);
        qint64 start = 0;
        for (qsizetype i = 0; i < plan.value().size(); ++i) {
            const FrameRange& range = plan.value()[i];
            EXPECT_EQ(range.lowerBound, start);
            EXPECT_LE(range.count(), segment);
            if (i + 1 < plan.value().size()) {
                EXPECT_GT(range.count(), segment / 2);
            }
            start = range.upperBound;
        }
        EXPECT_EQ(start, audio.frames);
    }
}

TEST_F(FileAudioSegmentsTest, ReadsNothingForASingleSegmentAndStopsOnEveryFailure)
{
    const FileTranscriptionLimits apple(50, 20'971'520);
    // No file behind it: any read would fail.
    const PreparedFileAudio absent{QUrl::fromLocalFile(folder.filePath("absent.pcm")), 800'000};
    const auto single = FileAudioSegments::plan(absent, apple, cancellation);
    ASSERT_TRUE(single);
    EXPECT_EQ(single.value(), (QList<FrameRange>{{0, 800'000}}));

    const PreparedFileAudio longer{absent.url, 800'001};
    EXPECT_EQ(FileAudioSegments::plan(longer, apple, cancellation).error(), AnyError(FileTranscriptionError(Code::incomplete)));
    const PreparedFileAudio shorterThanClaimed = {write(pcm(900'000)).url, 1'000'000};
    EXPECT_TRUE(FileAudioSegments::plan(shorterThanClaimed, apple, cancellation).ok());
    const PreparedFileAudio cutShort = {write(pcm(790'000)).url, 1'000'000};
    EXPECT_EQ(FileAudioSegments::plan(cutShort, apple, cancellation).error(), AnyError(FileTranscriptionError(Code::incomplete)));

    // Limits that allow no audio per request would never advance.
    EXPECT_EQ(FileAudioSegments::plan(write(pcm(10)), FileTranscriptionLimits(0, 20'971'520), cancellation).error(),
              AnyError(FileTranscriptionError(Code::configuration)));
    EXPECT_EQ(FileAudioSegments::plan(write(pcm(10)), FileTranscriptionLimits(50, 45), cancellation).error(),
              AnyError(FileTranscriptionError(Code::configuration)));

    cancellation.cancel();
    EXPECT_TRUE(FileAudioSegments::plan(write(pcm(10)), apple, cancellation).error().is<FileTranscriptionCancellation::Cancelled>());
}
