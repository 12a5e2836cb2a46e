#include "Fakes/FakeSystemSpeechRecognizer.h"
#include "Fakes/ManualScheduler.h"
#include "Features/Speech/Providers/AppleSpeechError.h"
#include "Features/Speech/Providers/AppleSpeechProvider.h"
#include "Platform/AudioFile.h"
#include "Platform/Linux/PocketSphinxRecognizer.h"
#include "Support/DesktopTools.h"
#include "Support/SpeechSamples.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Answer {
    QString text;
    bool isFinal = false;
    std::optional<AppleSpeechError> error;
    friend bool operator==(const Answer&, const Answer&) = default;
};

void PrintTo(const Answer& answer, std::ostream* os)
{
    if (answer.error)
        *os << "error " << answer.error->localizedDescription().toStdString();
    else
        *os << '"' << answer.text.toStdString() << '"' << (answer.isFinal ? " final" : " partial");
}

Answer partial(const QString& text)
{
    return {text, false, {}};
}
Answer final(const QString& text)
{
    return {text, true, {}};
}
Answer failed(AppleSpeechError error)
{
    return {{}, false, error};
}

struct ProviderFixture : ::testing::Test {
    ManualScheduler scheduler;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.recognizer");
    std::shared_ptr<FakeSystemSpeechRecognizer> recognizer = std::make_shared<FakeSystemSpeechRecognizer>();
    std::vector<Answer> answers;

    std::shared_ptr<AppleSpeechProvider> make(bool onDevice = false,
                                              SystemSpeechRecognizer::Maker maker = {})
    {
        auto provider = AppleSpeechProvider::make(QLocale("en_US"), queue, onDevice,
                                                  maker ? maker : recognizer->maker(), scheduler);
        provider->onResult = [this](const QString& text, bool isFinal) { answers.push_back({text, isFinal, {}}); };
        provider->onError = [this](const AnyError& error) {
            ASSERT_TRUE(error.is<AppleSpeechError>());
            answers.push_back(failed(*error.as<AppleSpeechError>()));
        };
        return provider;
    }
    // Runs an operation on the provider's queue, as its owner does.
    std::optional<AnyError> on(const std::function<std::optional<AnyError>()>& operation)
    {
        std::optional<AnyError> error;
        queue->sync([&] { error = operation(); });
        return error;
    }
    FakeSystemSpeechRecognizer::FakeTask& task() { return *recognizer->tasks.back(); }
    void advance(double seconds)
    {
        queue->drain();
        scheduler.advance(seconds);
        queue->drain();
    }
};

} // namespace

TEST_F(ProviderFixture, StartRefusesWhatTheRecognizerCannotDo)
{
    const auto none = [](const QLocale&) { return std::shared_ptr<SystemSpeechRecognizer>(); };
    struct Case {
        const char* name;
        bool noRecognizer;
        bool available;
        bool supportsOnDevice;
        bool requiresOnDevice;
        std::optional<AppleSpeechError> expected;
    };
    const Case cases[] = {
        {"no recogniser", true, true, true, false, AppleSpeechError::unavailable()},
        {"no recogniser, on device", true, true, true, true, AppleSpeechError::onDeviceUnavailable()},
        {"not available", false, false, true, false, AppleSpeechError::unavailable()},
        {"on device unsupported", false, true, false, true, AppleSpeechError::onDeviceUnavailable()},
        {"on device ignores availability", false, false, true, true, std::nullopt},
        {"server allowed", false, true, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        recognizer->tasks.clear();
        recognizer->available = c.available;
        recognizer->onDevice = c.supportsOnDevice;
        auto provider = c.noRecognizer ? make(c.requiresOnDevice, none) : make(c.requiresOnDevice);
        const auto error = on([&] { return provider->start(); });
        if (c.expected) {
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(*error->as<AppleSpeechError>(), *c.expected) << c.name;
            EXPECT_TRUE(recognizer->tasks.empty()) << c.name << ": no audio is taken";
        } else {
            EXPECT_FALSE(error) << c.name;
            ASSERT_EQ(recognizer->tasks.size(), 1u) << c.name;
            EXPECT_EQ(task().request.requiresOnDeviceRecognition, c.requiresOnDevice) << c.name;
            EXPECT_TRUE(task().request.shouldReportPartialResults);
        }
    }
}

TEST_F(ProviderFixture, PartialsThenOneFinalResultThatDisarmsTheFallback)
{
    auto provider = make();
    ASSERT_FALSE(on([&] { return provider->start(); }));
    on([&] { return provider->append(*AudioPCMBuffer::make(AudioFormat::speech(), 160)); });
    task().partial("the");
    task().partial("the weather");
    on([&] { return provider->finish(); });
    EXPECT_TRUE(task().ended);
    task().final("the weather is nice");
    task().final("again");
    task().fail(1);
    advance(30);
    EXPECT_EQ(answers, (std::vector<Answer>{partial("the"), partial("the weather"), final("the weather is nice")}));
    EXPECT_TRUE(task().cancelled);
}

TEST_F(ProviderFixture, LateFinalAnswerFallsBackToTheLastPartialText)
{
    auto provider = make();
    on([&] { return provider->start(); });
    task().partial("turn off");
    on([&] { return provider->finish(); });
    advance(1.9);
    EXPECT_EQ(answers.size(), 1u);
    advance(0.1);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers.back(), final("turn off"));
    // The recogniser's answer after the fallback belongs to a request that is no longer current.
    task().final("turn off the lights");
    advance(1);
    EXPECT_EQ(answers.size(), 2u);

    // Without any partial text the fallback is the empty text. On-device recognition, required or
    // the recogniser's only kind, waits 10 s.
    for (bool required : {true, false}) {
        answers.clear();
        recognizer->onDeviceOnly = !required;
        auto onDevice = make(required);
        on([&] { return onDevice->start(); });
        on([&] { return onDevice->finish(); });
        advance(9.9);
        EXPECT_TRUE(answers.empty());
        advance(0.1);
        EXPECT_EQ(answers, (std::vector<Answer>{final("")}));
    }
}

TEST_F(ProviderFixture, RecognizerErrorsOnLiveAndFileRequests)
{
    const QString domain = SystemSpeechRecognizer::errorDomain;
    auto provider = make();
    on([&] { return provider->start(); });
    task().fail(SystemSpeechRecognizer::cancelledCode);
    queue->drain();
    EXPECT_TRUE(answers.empty()) << "the recogniser's own cancellation is not an error";
    task().fail(SystemSpeechRecognizer::noSpeechCode);
    task().final("late");
    queue->drain();
    EXPECT_EQ(answers, (std::vector<Answer>{failed(AppleSpeechError::recognitionFailed(domain, 1110))}));

    answers.clear();
    on([&] { return provider->start(QUrl::fromLocalFile("/tmp/silence.wav")); });
    EXPECT_EQ(task().request.source, SystemSpeechRecognizer::Request::Source::file);
    EXPECT_EQ(task().request.url, QUrl::fromLocalFile("/tmp/silence.wav"));
    task().fail(SystemSpeechRecognizer::noSpeechCode);
    queue->drain();
    EXPECT_EQ(answers, (std::vector<Answer>{final("")})) << "a file without speech is an empty text";

    answers.clear();
    on([&] { return provider->start(QUrl::fromLocalFile("/tmp/noise.wav")); });
    task().fail(1110, "Other.Domain");
    queue->drain();
    EXPECT_EQ(answers, (std::vector<Answer>{failed(AppleSpeechError::recognitionFailed("Other.Domain", 1110))}));
}

TEST_F(ProviderFixture, NothingIsFedOrReportedAfterCancel)
{
    auto provider = make();
    on([&] { return provider->start(); });
    const auto buffer = *AudioPCMBuffer::make(AudioFormat::speech(), 160);
    on([&] { return provider->append(buffer); });
    queue->sync([&] { provider->cancel(); });
    on([&] { return provider->append(buffer); });
    on([&] { return provider->finish(); });
    task().partial("ignored");
    advance(30);
    EXPECT_EQ(task().appended, 1);
    EXPECT_TRUE(task().cancelled);
    EXPECT_FALSE(task().ended);
    EXPECT_TRUE(answers.empty());

    // A provider that went idle can be started again.
    on([&] { return provider->start(); });
    task().final("again");
    queue->drain();
    EXPECT_EQ(answers, (std::vector<Answer>{final("again")}));
}

TEST(AppleSpeechError, DescriptionsNameTheRecognizerError)
{
    EXPECT_EQ(AppleSpeechError::recognitionFailed("Tolvane.SpeechRecognition", 1110).localizedDescription(),
              "System Speech could not transcribe this segment. Retry or choose another saved speech service. "
              "(Tolvane.SpeechRecognition, 1110)");
    EXPECT_TRUE(AppleSpeechError::unavailable().localizedDescription().startsWith("System Speech is unavailable"));
    EXPECT_TRUE(AppleSpeechError::onDeviceUnavailable().localizedDescription().contains(
        "Audio was not sent to a cloud service."));
}

namespace {

// The provider on the installed English model, with a grammar of the spoken phrases so that the
// expected words are exact.
struct InstalledRecognizerFixture : ProviderFixture {
    static inline QTemporaryDir* folder = nullptr;
    static inline const QStringList phrases = {"call my mother", "what time is it", "open the window please",
                                               "turn the music down"};
    static inline PocketSphinxRecognizer::Model model;

    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        for (int i = 0; i < phrases.size(); ++i)
            ASSERT_TRUE(SpeechSamples::speak(phrases[i], folder->filePath(QString::number(i) + ".wav")));
        model = *PocketSphinxRecognizer::installedModel(QLocale("en_US"));
        model.grammar = folder->filePath("phrases.gram");
        ASSERT_TRUE(SpeechSamples::writeGrammar(phrases, model.grammar));
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    std::shared_ptr<AppleSpeechProvider> makeInstalled()
    {
        return make(false, [](const QLocale&) { return std::make_shared<PocketSphinxRecognizer>(model); });
    }
    // The answers are read on the queue: the recogniser's thread keeps handing partial answers there
    // while this one looks.
    bool waitForFinal()
    {
        return DesktopTools::waitUntil([&] {
            bool ended = false;
            queue->sync([&] { ended = !answers.empty() && (answers.back().isFinal || answers.back().error); });
            return ended;
        }, 60000);
    }
};

} // namespace

TEST_F(InstalledRecognizerFixture, RecognisesSpokenFilesAndLiveBuffers)
{
    auto provider = makeInstalled();
    for (int i = 0; i < phrases.size(); ++i) {
        answers.clear();
        ASSERT_FALSE(on([&] { return provider->start(QUrl::fromLocalFile(folder->filePath(QString::number(i) + ".wav"))); }));
        ASSERT_TRUE(waitForFinal());
        EXPECT_EQ(answers.back(), final(phrases[i]));
    }

    // Live: the recording fed in 1024-frame buffers as a microphone would, then finished.
    answers.clear();
    ASSERT_FALSE(on([&] { return provider->start(); }));
    auto file = AudioFile::open(folder->filePath("2.wav"));
    auto block = AudioPCMBuffer::make(file->processingFormat(), 1024);
    while (file->read(*block) && block->frameLength() > 0)
        on([&] { return provider->append(*block); });
    on([&] { return provider->finish(); });
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(answers.back(), final(phrases[2]));
    EXPECT_GT(answers.size(), 1u) << "partial text comes before the final text";
}
