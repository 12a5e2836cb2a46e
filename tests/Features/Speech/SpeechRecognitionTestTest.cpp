#include "Fakes/FakeCloudASRTransport.h"
#include "Fakes/FakeSpeechProvider.h"
#include "Fakes/ManualScheduler.h"
#include "Features/Speech/Providers/AppleSpeechError.h"
#include "Features/Speech/Providers/AppleSpeechProvider.h"
#include "Features/Speech/Providers/CloudSpeechProvider.h"
#include "Features/Speech/SpeechRecognitionTest.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Support/DesktopTools.h"
#include "Support/SpeechSamples.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

SpeechConfiguration builtIn(SpeechConfiguration::Provider provider)
{
    for (const auto& configuration : SpeechConfiguration::builtIns())
        if (configuration.provider == provider)
            return configuration;
    return {};
}

struct RecognitionTestFixture : ::testing::Test {
    ManualScheduler scheduler;
    std::vector<std::shared_ptr<FakeSpeechProvider>> providers;
    SpeechRecognitionTest::ProviderMaker fakeMaker = [this](const SpeechConfiguration&, const QLocale&,
                                                            std::shared_ptr<SerialQueue> queue) {
        providers.push_back(std::make_shared<FakeSpeechProvider>(queue));
        return providers.back();
    };
    std::shared_ptr<SpeechRecognitionTest> test = SpeechRecognitionTest::make(fakeMaker, scheduler);
    std::vector<Result<QString, AnyError>> outcomes;

    void start(const SpeechConfiguration& configuration = builtIn(SpeechConfiguration::Provider::apple))
    {
        test->start(configuration, QLocale("en_US"),
                    [this](const Result<QString, AnyError>& result) { outcomes.push_back(result); });
        test->queue->drain();
    }
    void settle()
    {
        test->queue->drain();
        QCoreApplication::processEvents();
    }
    AnyError error() const { return outcomes.at(0).error(); }
};

} // namespace

TEST_F(RecognitionTestFixture, WholeSampleIsFedAtOnceThenThirtySecondsAllowed)
{
    start();
    ASSERT_EQ(providers.size(), 1u);
    // The three-second sample in 1024-frame buffers, and the end of the audio.
    EXPECT_EQ(providers[0]->appended, 48);
    EXPECT_EQ(providers[0]->appendedBeforeStart, 0);
    EXPECT_EQ(providers[0]->finished, 1);
    providers[0]->partial("hello");
    scheduler.advance(29.9);
    settle();
    EXPECT_TRUE(outcomes.empty()) << "partial text is not an answer";
    scheduler.advance(0.1);
    settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(error(), AnyError(ServiceError::timeout()));
    EXPECT_EQ(providers[0]->cancelled, 1);
}

TEST_F(RecognitionTestFixture, FinalTextIsGivenAsReceivedUnlessItIsBlank)
{
    start();
    providers[0]->final(" \n\t ");
    settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(error(), AnyError(ServiceError::invalidResponse()));

    outcomes.clear();
    test = SpeechRecognitionTest::make(fakeMaker, scheduler);
    start();
    providers.back()->final("  hello there\n");
    providers.back()->final("second");
    settle();
    scheduler.advance(60);
    settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].value(), "  hello there\n");
}

TEST_F(RecognitionTestFixture, CancelSuppressesAnAnswerStillOnItsWay)
{
    start();
    test->cancel();
    providers[0]->final("too late");
    providers[0]->fail(ServiceError::transport());
    scheduler.advance(60);
    settle();
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(providers[0]->cancelled, 1);
}

TEST_F(RecognitionTestFixture, ErrorsReachTheCompletionByKind)
{
    // A configuration without its key: the configuration's own error, before any recogniser.
    start(builtIn(SpeechConfiguration::Provider::groq));
    settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(error(), AnyError(SpeechConfigurationError(SpeechConfigurationError::Code::missingKey)));
    EXPECT_TRUE(providers.empty());

    // A thrown recogniser error passes unchanged; any other thrown error is an invalid result.
    struct Case {
        const char* name;
        AnyError thrown;
        AnyError expected;
    };
    const Case cases[] = {
        {"system recogniser", AppleSpeechError::unavailable(), AppleSpeechError::unavailable()},
        {"transport start", ServiceError::transport(), ServiceError::invalidResponse()},
    };
    for (const Case& c : cases) {
        outcomes.clear();
        test = SpeechRecognitionTest::make(
            [&](const SpeechConfiguration& configuration, const QLocale& locale, std::shared_ptr<SerialQueue> queue) {
                auto provider = std::static_pointer_cast<FakeSpeechProvider>(fakeMaker(configuration, locale, queue));
                provider->startError = c.thrown;
                return provider;
            },
            scheduler);
        start();
        settle();
        ASSERT_EQ(outcomes.size(), 1u) << c.name;
        EXPECT_EQ(error(), c.expected) << c.name;
        EXPECT_EQ(providers.back()->appended, 0) << c.name;
    }

    // A missing sample.
    outcomes.clear();
    test = SpeechRecognitionTest::make(fakeMaker, scheduler, "/nonexistent/recognition-test.wav");
    start();
    settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(error(), AnyError(ServiceError::invalidResponse()));
}

TEST_F(RecognitionTestFixture, CloudServiceRefusalPassesThroughUnchanged)
{
    auto transport = std::make_shared<FakeCloudASRTransport>();
    transport->errorOnFinish = ServiceError::http(401);
    test = SpeechRecognitionTest::make(
        [&](const SpeechConfiguration&, const QLocale&, std::shared_ptr<SerialQueue>) {
            return CloudSpeechProvider::make(transport);
        },
        scheduler);
    SpeechConfiguration groq = builtIn(SpeechConfiguration::Provider::groq);
    groq.apiKey = "test-key";
    start(groq);
    scheduler.advance(60);
    settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(error(), AnyError(ServiceError::http(401)));
    EXPECT_EQ(transport->pcm.size(), 48160 * 2) << "the whole sample, as 16 kHz PCM";
}

// The real recogniser under sanitizers on a busy machine can take longer than the application waits
// for its final answer; this test is about what it recognises, so its waits are stretched.
class PatientScheduler final : public Scheduler {
public:
    double uptime() const override { return MainScheduler::shared().uptime(); }
    void async(std::function<void()> work) override { MainScheduler::shared().async(std::move(work)); }
    WorkItem after(double seconds, std::function<void()> work) override
    {
        return MainScheduler::shared().after(seconds * 6, std::move(work));
    }
};

TEST(SpeechRecognitionTestInstalled, BundledRecordingThroughTheSystemRecognizer)
{
    PatientScheduler patient;
    const SpeechRecognitionTest::ProviderMaker patientProvider
        = [&](const SpeechConfiguration&, const QLocale& locale, std::shared_ptr<SerialQueue> queue) {
              return AppleSpeechProvider::make(locale, std::move(queue), false, SystemSpeechRecognizer::make, patient);
          };
    auto test = SpeechRecognitionTest::make(patientProvider, patient);
    std::optional<Result<QString, AnyError>> outcome;
    test->start(builtIn(SpeechConfiguration::Provider::apple), QLocale("en_US"),
                [&](const Result<QString, AnyError>& result) { outcome = result; });
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return outcome.has_value(); }, 240000));
    ASSERT_TRUE(outcome->ok()) << outcome->error().localizedDescription().toStdString();
    const QString expected = "hello this is a test of speech recognition";
    EXPECT_GE(SpeechSamples::wordsFound(expected, outcome->value()), 6) << outcome->value().toStdString();

    // A language without an installed model.
    outcome.reset();
    test = SpeechRecognitionTest::make();
    test->start(builtIn(SpeechConfiguration::Provider::apple), QLocale("zh_CN"),
                [&](const Result<QString, AnyError>& result) { outcome = result; });
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->error(), AnyError(AppleSpeechError::unavailable()));
}
