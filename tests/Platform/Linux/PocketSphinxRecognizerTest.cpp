#include "Features/Speech/AudioPCMEncoder.h"
#include "Platform/AudioConverter.h"
#include "Platform/AudioFile.h"
#include "Platform/Linux/PocketSphinxRecognizer.h"
#include "Support/SpeechSamples.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

const QStringList phrases = {"the weather is nice today", "turn off the lights in the kitchen",
                             "please send me an email tomorrow morning", "open the file and save it"};

// Collects a task's answers, which arrive on the recogniser's thread.
class Answers {
public:
    SystemSpeechRecognizer::ResultHandler handler()
    {
        return [this](std::optional<SystemSpeechRecognizer::Result> result,
                      std::optional<SystemSpeechRecognizer::Error> error) {
            std::lock_guard guard(mutex);
            if (result && !result->isFinal)
                partials.append(result->formattedText);
            if (result && result->isFinal)
                finalText = result->formattedText;
            if (error)
                this->error = error;
            ++count;
            changed.notify_all();
        };
    }
    // Waits for the final text or an error.
    bool waitForEnd()
    {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(120), [this] { return finalText || error; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    QStringList partials;
    std::optional<QString> finalText;
    std::optional<SystemSpeechRecognizer::Error> error;
    int count = 0;
};

struct RecognizerFixture : ::testing::Test {
    static inline QTemporaryDir* folder = nullptr;
    static inline PocketSphinxRecognizer::Model grammarModel;

    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        for (int i = 0; i < phrases.size(); ++i)
            ASSERT_TRUE(SpeechSamples::speak(phrases[i], sample(i)));
        auto model = PocketSphinxRecognizer::installedModel(QLocale("en_US"));
        ASSERT_TRUE(model);
        grammarModel = *model;
        grammarModel.grammar = folder->filePath("phrases.gram");
        ASSERT_TRUE(SpeechSamples::writeGrammar(phrases, grammarModel.grammar));
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    static QString sample(int index) { return folder->filePath(QStringLiteral("phrase%1.wav").arg(index)); }

    static SystemSpeechRecognizer::Request fileRequest(const QString& path)
    {
        return {SystemSpeechRecognizer::Request::Source::file, QUrl::fromLocalFile(path)};
    }
};

} // namespace

TEST_F(RecognizerFixture, InstalledModelsAreTheLocales)
{
    EXPECT_TRUE(SystemSpeechRecognizer::installedLocales().contains(QLocale("en_US")));
    EXPECT_TRUE(SystemSpeechRecognizer::make(QLocale("en-US")));
    EXPECT_FALSE(SystemSpeechRecognizer::make(QLocale("en_GB")));
    EXPECT_FALSE(SystemSpeechRecognizer::make(QLocale("zh_CN")));
    auto recognizer = SystemSpeechRecognizer::make(QLocale("en_US"));
    EXPECT_TRUE(recognizer->isAvailable());
    EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());
}

TEST_F(RecognizerFixture, PhraseGrammarRecognisesEveryPhraseOfAFileExactly)
{
    PocketSphinxRecognizer recognizer(grammarModel);
    for (int i = 0; i < phrases.size(); ++i) {
        Answers answers;
        auto task = recognizer.recognize(fileRequest(sample(i)), answers.handler());
        ASSERT_TRUE(answers.waitForEnd());
        EXPECT_FALSE(answers.error);
        EXPECT_EQ(answers.finalText, phrases[i]);
    }
}

TEST_F(RecognizerFixture, LiveAudioInTheMicrophoneFormatGivesGrowingPartialsThenTheFinalText)
{
    // A microphone delivers 44.1 kHz stereo float: convert the recording to that first.
    auto file = AudioFile::open(sample(1));
    ASSERT_TRUE(file);
    const AudioFormat microphone{44100, 2, AudioFormat::SampleFormat::float32};
    auto toMicrophone = AudioConverter::make(file->processingFormat(), microphone);
    ASSERT_TRUE(toMicrophone);

    PocketSphinxRecognizer recognizer(grammarModel);
    Answers answers;
    auto task = recognizer.recognize({}, answers.handler());
    auto block = AudioPCMBuffer::make(file->processingFormat(), 372);
    for (;;) {
        ASSERT_TRUE(file->read(*block));
        if (block->frameLength() == 0)
            break;
        auto converted = AudioPCMBuffer::make(microphone, 1024 + 256);
        ASSERT_TRUE(toMicrophone->convert(&*block, *converted));
        task->append(*converted);
    }
    task->endAudio();
    ASSERT_TRUE(answers.waitForEnd());
    EXPECT_EQ(answers.finalText, phrases[1]);
    EXPECT_GT(answers.partials.size(), 1) << "partials follow the audio as it arrives";
}

TEST_F(RecognizerFixture, SilenceUnreadableFilesAndCancelledTasks)
{
    PocketSphinxRecognizer recognizer(grammarModel);

    // One second of silence holds no words: the final text is empty.
    const QString silence = folder->filePath("silence.wav");
    {
        QFile out(silence);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(AudioPCMEncoder::wav(QByteArray(32000, '\0')));
    }
    Answers quiet;
    auto task = recognizer.recognize(fileRequest(silence), quiet.handler());
    ASSERT_TRUE(quiet.waitForEnd());
    EXPECT_EQ(quiet.finalText, QString());

    const QString text = folder->filePath("not-audio.wav");
    {
        QFile out(text);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("this is not a recording");
    }
    Answers unreadable;
    task = recognizer.recognize(fileRequest(text), unreadable.handler());
    ASSERT_TRUE(unreadable.waitForEnd());
    EXPECT_EQ(unreadable.error, (SystemSpeechRecognizer::Error{SystemSpeechRecognizer::errorDomain,
                                                               SystemSpeechRecognizer::audioFailed}));

    // A cancelled task answers nothing, not even its final text.
    Answers cancelled;
    task = recognizer.recognize({}, cancelled.handler());
    task->cancel();
    task->endAudio();
    Answers after;
    auto next = recognizer.recognize(fileRequest(sample(3)), after.handler());
    ASSERT_TRUE(after.waitForEnd());
    std::lock_guard guard(cancelled.mutex);
    EXPECT_EQ(cancelled.count, 0);
}

TEST_F(RecognizerFixture, GeneralModelHearsMostWordsOfPlainSentencesWithEveryChoiceOfPasses)
{
    using Passes = PocketSphinxRecognizer::Model::Passes;
    const auto installed = PocketSphinxRecognizer::installedModel(QLocale("en_US"));
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->passes, Passes{}) << "the installed model decodes with the default passes";
    // Every choice of passes loads a decoder of its own and still hears the words.
    for (const Passes passes : {Passes{}, Passes{true, true}, Passes{true, false}, Passes{false, false}}) {
        auto model = *installed;
        model.passes = passes;
        PocketSphinxRecognizer recognizer(model);
        for (int i : {0, 1}) {
            Answers answers;
            auto task = recognizer.recognize(fileRequest(sample(i)), answers.handler());
            ASSERT_TRUE(answers.waitForEnd());
            ASSERT_TRUE(answers.finalText) << "flat " << passes.flatLexicon << " best path " << passes.bestPath;
            const int words = int(phrases[i].count(' ')) + 1;
            EXPECT_GE(SpeechSamples::wordsFound(phrases[i], *answers.finalText), words - 1)
                << "heard \"" << answers.finalText->toStdString() << "\" with flat " << passes.flatLexicon
                << " best path " << passes.bestPath;
        }
    }
}
