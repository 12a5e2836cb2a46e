#include "Features/FileTranscription/FileMediaReader.h"

#include "Features/FileTranscription/FileAudioNormalizer.h"
#include "Support/EndedProcess.h"
#include "Support/MediaSamples.h"
#include "Support/SpeechSamples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace {

using Code = FileTranscriptionError::Code;
using Provider = SpeechConfiguration::Provider;

std::optional<FileTranscriptionError> transcriptionError(const AnyError& error)
{
    if (const auto* known = error.as<FileTranscriptionError>())
        return *known;
    return std::nullopt;
}

int mode(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Sets a FLAC file's total sample count to 2^36 - 1, as a damaged or hostile header would.
bool claimEndlessFlac(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(18))
        return false;
    QByteArray field = file.read(8);
    quint64 value = qFromBigEndian<quint64>(field.constData()) | 0xFFFFFFFFFULL;
    qToBigEndian(value, field.data());
    return file.seek(18) && file.write(field) == 8;
}

class FileMediaReaderTest : public ::testing::Test {
protected:
    static inline QTemporaryDir* sources = nullptr;
    static inline QTemporaryDir* temporary = nullptr;
    static inline double firstSentence = 0;
    static inline double secondSentence = 0;

    static QString source(const QString& name) { return sources->filePath(name); }
    static QUrl url(const QString& name) { return QUrl::fromLocalFile(source(name)); }

    static void SetUpTestSuite()
    {
        sources = new QTemporaryDir;
        temporary = new QTemporaryDir;
        qputenv("TMPDIR", QFile::encodeName(temporary->path()));
        ASSERT_TRUE(SpeechSamples::speak("the weather is nice today", source("one.wav")));
        ASSERT_TRUE(SpeechSamples::speak("turn off the lights in the kitchen please", source("two.wav")));
        firstSentence = QFileInfo(source("one.wav")).size() / 32000.0;
        secondSentence = QFileInfo(source("two.wav")).size() / 32000.0;
        using MediaSamples::ffmpeg;
        const QString video = "color=c=blue:s=64x64:d=3";
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5|-0.5:s=44100:d=10", "-c:a", "pcm_s16le", source("lr.wav")}));
        ASSERT_TRUE(ffmpeg({"-i", source("one.wav"), "-c:a", "libmp3lame", "-b:a", "64k", source("cbr.mp3")}));
        ASSERT_TRUE(ffmpeg({"-i", source("one.wav"), "-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0", source("vbr.mp3")}));
        ASSERT_TRUE(ffmpeg({"-i", source("one.wav"), "-c:a", "aac", source("one.m4a")}));
        ASSERT_TRUE(ffmpeg({"-i", source("one.wav"), "-c:a", "flac", source("one.flac")}));
        ASSERT_TRUE(ffmpeg({"-i", source("one.wav"), "-c:a", "libvorbis", source("one.ogg")}));
        ASSERT_TRUE(ffmpeg({"-i", source("one.wav"), "-c:a", "aac", source("audio-only.mp4")}));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", video, "-i", source("one.wav"), "-map", "0:v", "-map", "1:a", "-c:v",
                            "libx264", "-preset", "ultrafast", "-c:a", "aac", source("movie.mp4")}));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", video, "-i", source("one.wav"), "-i", source("two.wav"), "-map", "0:v",
                            "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                            source("two-tracks.mov")}));
        ASSERT_TRUE(MediaSamples::breakTrack(source("two-tracks.mov"), 1));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", video, "-c:v", "libx264", "-preset", "ultrafast", source("silent.mp4")}));
        ASSERT_TRUE(QFile::copy(source("audio-only.mp4"), source("unknown-codec.m4a")));
        ASSERT_TRUE(MediaSamples::breakTrack(source("unknown-codec.m4a"), 0));
        ASSERT_TRUE(QFile::copy(source("one.ogg"), source("ogg-inside.m4a")));
        ASSERT_TRUE(QFile::copy(source("one.flac"), source("endless.flac")) && claimEndlessFlac(source("endless.flac")));
        ASSERT_TRUE(QFile::copy(source("cbr.mp3"), source("LOUD.MP3")));
        ASSERT_TRUE(MediaSamples::sparseFile(source("limit.wav"), FileMediaReader::maximumSourceBytes));
        ASSERT_TRUE(MediaSamples::sparseFile(source("over.wav"), FileMediaReader::maximumSourceBytes + 1));
        QFile text(source("text.mp3"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly) && text.write("hello, this is not audio\n") > 0);
        text.close();
        QFile(source("empty.m4a")).open(QIODevice::WriteOnly);
        QFile movie(source("movie.mp4"));
        ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
        const QByteArray whole = movie.readAll();
        QFile cut(source("cut.mp4"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly) && cut.write(whole.left(whole.size() / 2)) > 0);
        QByteArray noise(20000, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char(i * 131 % 253);
        QFile corrupt(source("corrupt.mp4"));
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly) && corrupt.write(noise) > 0);
    }
    static void TearDownTestSuite()
    {
        delete sources;
        delete temporary;
        qunsetenv("TMPDIR");
    }

    void TearDown() override { QDir(FileMediaReader::temporaryRoot()).removeRecursively(); }

    static QStringList jobFolders()
    {
        return QDir(FileMediaReader::temporaryRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    static Result<FileMediaInfo, AnyError> inspect(const QUrl& file)
    {
        FileTranscriptionCancellation cancellation;
        return FileMediaReader::inspect(file, cancellation);
    }
    Result<PreparedFileAudio, AnyError> prepare(const FileMediaInfo& info)
    {
        FileTranscriptionCancellation cancellation;
        progress.clear();
        return FileMediaReader::prepare(info, FileTranscriptionLimits(Provider::groq), cancellation,
                                        [this](double value) { progress.append(value); });
    }

    QList<double> progress;
};

} // namespace

TEST_F(FileMediaReaderTest, InspectsAndDecodesEveryAcceptedKindToSixteenKilohertzMono)
{
    struct Case {
        const char* file;
        int trackIndex;
        int audioTracks;
        double decodedSeconds;
    };
    const Case cases[] = {
        {"lr.wav", -1, 1, 10},
        {"cbr.mp3", -1, 1, firstSentence},
        {"vbr.mp3", -1, 1, firstSentence},
        {"LOUD.MP3", -1, 1, firstSentence},
        {"one.m4a", -1, 1, firstSentence},
        {"one.flac", -1, 1, firstSentence},
        {"audio-only.mp4", 0, 1, firstSentence},
        {"movie.mp4", 0, 1, firstSentence},
        // The first audio track names a codec nobody decodes: the second one is read.
        {"two-tracks.mov", 1, 2, secondSentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto info = inspect(url(c.file));
        ASSERT_TRUE(info) << info.error().localizedDescription().toStdString();
        EXPECT_EQ(info.value().trackIndex, c.trackIndex);
        EXPECT_EQ(info.value().audioTracks, c.audioTracks);
        EXPECT_EQ(info.value().size, QFileInfo(source(c.file)).size());

        const auto audio = prepare(info.value());
        ASSERT_TRUE(audio) << audio.error().localizedDescription().toStdString();
        const QString pcm = audio.value().url.toLocalFile();
        EXPECT_EQ(QFileInfo(pcm).fileName(), "audio.pcm");
        EXPECT_EQ(QFileInfo(pcm).size(), audio.value().frames * 2);
        EXPECT_NEAR(audio.value().frames / 16000.0, c.decodedSeconds, 0.1);
        EXPECT_EQ(mode(pcm), 0600);
        EXPECT_EQ(mode(QFileInfo(pcm).absolutePath()), 0700);
        EXPECT_EQ(mode(FileMediaReader::temporaryRoot()), 0700);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(), std::less_equal<double>()))
            << "progress never repeats or falls";
        EXPECT_LE(progress.size(), 101);
        audio.value().remove();
        EXPECT_TRUE(jobFolders().isEmpty());
    }
}

TEST_F(FileMediaReaderTest, OppositeStereoChannelsCancelOutInTenSecondsOfSilence)
{
    const auto info = inspect(url("lr.wav"));
    ASSERT_TRUE(info);
    const auto audio = prepare(info.value());
    ASSERT_TRUE(audio);
    QFile pcm(audio.value().url.toLocalFile());
    ASSERT_TRUE(pcm.open(QIODevice::ReadOnly));
    const QByteArray bytes = pcm.readAll();
    EXPECT_NEAR(double(bytes.size()), 320'000, 3'200);
    EXPECT_EQ(bytes.count('\0'), bytes.size());
    EXPECT_EQ(progress.last(), 1.0);
}

TEST_F(FileMediaReaderTest, RefusesWhatItCannotReadWithTheMatchingError)
{
    struct Case {
        const char* name;
        QUrl url;
        FileTranscriptionError expected;
    };
    const Case cases[] = {
        {"not a local file", QUrl("https://example.com/a.mp3"), Code::singleFile},
        {"Ogg Vorbis", url("one.ogg"), Code::unsupported},
        {"missing", url("missing.mp3"), Code::unreadable},
        {"a folder", QUrl::fromLocalFile(sources->filePath("folder.mp4")), Code::unreadable},
        {"one byte over 500 MiB", url("over.wav"), Code::sourceTooLarge},
        {"exactly 500 MiB is not too large, but holds no audio", url("limit.wav"), Code::invalidMedia},
        {"text named .mp3", url("text.mp3"), Code::invalidMedia},
        {"zero-length", url("empty.m4a"), Code::invalidMedia},
        {"corrupt", url("corrupt.mp4"), Code::invalidMedia},
        {"cut off before its index", url("cut.mp4"), Code::invalidMedia},
        {"an Ogg container under an accepted name", url("ogg-inside.m4a"), Code::invalidMedia},
        {"an audio codec nobody decodes", url("unknown-codec.m4a"), Code::noAudio},
        {"video without audio", url("silent.mp4"), Code::noAudio},
    };
    QDir(sources->path()).mkdir("folder.mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = inspect(c.url);
        ASSERT_FALSE(info);
        EXPECT_EQ(transcriptionError(info.error()), c.expected);
    }
    EXPECT_EQ(FileTranscriptionError(Code::unsupported).errorDescription(),
              "Supported formats: MP3, WAV, M4A, FLAC, MP4, MOV, M4V.");
    EXPECT_EQ(FileTranscriptionError(Code::sourceTooLarge).errorDescription(),
              "The source file exceeds 500 MiB. Choose a smaller file.");
    EXPECT_EQ(FileTranscriptionError(Code::noAudio).errorDescription(), "The video has no decodable audio track.");
}

TEST_F(FileMediaReaderTest, ReadsFilesWhoseNamesLookLikeOptionsOrProtocols)
{
    const QStringList names = {"with space.mp3", "quote\"and'apostrophe.mp3", "-leading-dash.mp3", "new\nline.mp3",
                               "pipe:0.mp3", "concat:a.mp3|b.mp3", "file:other.mp3"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFile::copy(source("cbr.mp3"), source(name)));
        const auto info = inspect(url(name));
        ASSERT_TRUE(info);
        const auto audio = prepare(info.value());
        ASSERT_TRUE(audio);
        EXPECT_NEAR(audio.value().frames / 16000.0, firstSentence, 0.1);
        audio.value().remove();
    }
}

TEST_F(FileMediaReaderTest, FailedDecodingLeavesNoJobFolder)
{
    // Decoded size refused from the header alone, before anything is written.
    const auto endless = inspect(url("endless.flac"));
    ASSERT_TRUE(endless);
    EXPECT_GT(endless.value().duration, 67'109);
    auto audio = prepare(endless.value());
    ASSERT_FALSE(audio);
    EXPECT_EQ(transcriptionError(audio.error()), FileTranscriptionError(Code::decodedTooLarge));
    EXPECT_TRUE(progress.isEmpty());

    // The source deleted, or cut short, after it was inspected.
    ASSERT_TRUE(QFile::copy(source("movie.mp4"), source("deleted.mp4")));
    ASSERT_TRUE(QFile::copy(source("cbr.mp3"), source("shortened.mp3")));
    const auto deleted = inspect(url("deleted.mp4"));
    const auto shortened = inspect(url("shortened.mp3"));
    ASSERT_TRUE(deleted && shortened);
    ASSERT_TRUE(QFile::remove(source("deleted.mp4")));
    ASSERT_TRUE(QFile::resize(source("shortened.mp3"), QFileInfo(source("shortened.mp3")).size() / 2));
    audio = prepare(deleted.value());
    ASSERT_FALSE(audio);
    EXPECT_EQ(transcriptionError(audio.error()), FileTranscriptionError(Code::unreadable));
    audio = prepare(shortened.value());
    ASSERT_FALSE(audio);
    EXPECT_EQ(transcriptionError(audio.error()), FileTranscriptionError(Code::incomplete));

    // Cancelled while decoding: the next poll throws the cancellation.
    const auto info = inspect(url("lr.wav"));
    ASSERT_TRUE(info);
    FileTranscriptionCancellation cancellation;
    audio = FileMediaReader::prepare(info.value(), FileTranscriptionLimits(Provider::groq), cancellation,
                                     [&](double value) {
                                         if (value >= 0.5)
                                             cancellation.cancel();
                                     });
    ASSERT_FALSE(audio);
    EXPECT_TRUE(audio.error().is<FileTranscriptionCancellation::Cancelled>());
    EXPECT_TRUE(FileMediaReader::inspect(url("lr.wav"), cancellation).error().is<FileTranscriptionCancellation::Cancelled>());

    EXPECT_TRUE(jobFolders().isEmpty());
}

TEST_F(FileMediaReaderTest, NeverUsesOrCleansATemporaryRootThatIsALink)
{
    QTemporaryDir elsewhere;
    QFile keep(elsewhere.filePath("keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly) && keep.write("mine") == 4);
    keep.close();
    QDir(FileMediaReader::temporaryRoot()).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere.path(), FileMediaReader::temporaryRoot()));

    const auto info = inspect(url("cbr.mp3"));
    ASSERT_TRUE(info);
    const auto audio = prepare(info.value());
    ASSERT_FALSE(audio);
    EXPECT_EQ(transcriptionError(audio.error()), FileTranscriptionError(Code::storage));
    FileMediaReader::cleanTemporaryFiles();
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"keep.txt"});
    QFile::remove(FileMediaReader::temporaryRoot());
}

// Every start cleans up at launch, also a second one while a job runs: the running job's audio must
// survive it, while what jobs whose process is gone (a crash, a kill) left behind goes.
TEST_F(FileMediaReaderTest, CleaningAtLaunchLeavesRunningJobsAndRemovesTheRest)
{
    const auto info = inspect(url("one.flac"));
    ASSERT_TRUE(info);
    const auto running = prepare(info.value());
    ASSERT_TRUE(running);
    const QDir root(FileMediaReader::temporaryRoot());
    const QString job = QFileInfo(running.value().url.toLocalFile()).absoluteDir().dirName();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    for (const QString& left : { uuid + "." + QString::number(endedProcessId()), uuid + ".1x", uuid }) {
        ASSERT_TRUE(root.mkpath(left + "/nested"));
        QFile audio(root.filePath(left + "/audio.pcm"));
        ASSERT_TRUE(audio.open(QIODevice::WriteOnly) && audio.write(QByteArray(64, 0)) == 64);
    }
    QFile stray(root.filePath("stray.pcm"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    FileMediaReader::cleanTemporaryFiles();
    EXPECT_EQ(root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{job});
    EXPECT_TRUE(running.value().read({0, running.value().frames}));
    running.value().remove();
}

TEST_F(FileMediaReaderTest, PreparedAudioReadsRangesUntilItIsRemoved)
{
    const auto info = inspect(url("one.flac"));
    ASSERT_TRUE(info);
    const auto audio = prepare(info.value());
    ASSERT_TRUE(audio);
    const PreparedFileAudio& pcm = audio.value();
    QFile file(pcm.url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();

    EXPECT_EQ(pcm.read({100, 600}).value(), whole.mid(200, 1000));
    EXPECT_EQ(pcm.read({pcm.frames, pcm.frames}).value(), QByteArray());
    EXPECT_EQ(pcm.read({0, pcm.frames + 1}).error(), FileTranscriptionError(Code::incomplete));
    EXPECT_EQ(pcm.read({-1, 10}).error(), FileTranscriptionError(Code::incomplete));
    ASSERT_TRUE(QFile::remove(pcm.url.toLocalFile()));
    EXPECT_EQ(pcm.read({0, 10}).error(), FileTranscriptionError(Code::incomplete)) << "the audio was removed mid-job";
    pcm.remove();
    EXPECT_TRUE(jobFolders().isEmpty());
}

TEST(FileAudioNormalizer, AveragesChannelsAndRefusesWhatIsNotFiniteFloat)
{
    const AudioFormat stereo{44100, 2, AudioFormat::SampleFormat::float32};
    const AudioFormat mono{44100, 1, AudioFormat::SampleFormat::float32};
    const auto floats = [](const AudioFormat& format, std::initializer_list<float> samples) {
        return *AudioPCMBuffer::fromBytes(format, QByteArray(reinterpret_cast<const char*>(samples.begin()),
                                                             qsizetype(samples.size() * sizeof(float))));
    };

    const auto mixed = FileAudioNormalizer::mono(floats(stereo, {0.5f, -0.5f, 1.0f, 0.5f}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed.value().format(), mono);
    EXPECT_EQ(mixed.value().frameLength(), 2);
    EXPECT_EQ(mixed.value().floatSamples()[0], 0.0f);
    EXPECT_EQ(mixed.value().floatSamples()[1], 0.75f);

    const AudioPCMBuffer single = floats(mono, {0.25f, -0.25f});
    const auto same = FileAudioNormalizer::mono(single);
    ASSERT_TRUE(same);
    EXPECT_EQ(same.value().data(), single.data()) << "one channel comes back as it is";

    const float nan = std::nanf("");
    const float infinity = INFINITY;
    EXPECT_EQ(FileAudioNormalizer::mono(floats(mono, {0.1f, nan})).error(), FileTranscriptionError(Code::invalidMedia));
    EXPECT_EQ(FileAudioNormalizer::mono(floats(stereo, {0.1f, infinity})).error(),
              FileTranscriptionError(Code::invalidMedia));
    const auto integers = AudioPCMBuffer::fromBytes({16000, 1, AudioFormat::SampleFormat::int16}, QByteArray(4, '\0'));
    EXPECT_EQ(FileAudioNormalizer::mono(*integers).error(), FileTranscriptionError(Code::invalidMedia));
}
