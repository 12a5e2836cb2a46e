#include "Fakes/FakeAudioInput.h"
#include "Fakes/FakeCloudASRTransport.h"
#include "Fakes/FakeSpeechProvider.h"
#include "Features/Speech/Providers/CloudSpeechProvider.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Features/Speech/SpeechEngine.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Support/DesktopTools.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <future>

using DesktopTools::waitUntil;

namespace {

AudioPCMBuffer floatBuffer(int frames, int channels, const std::function<float(int frame, int channel)>& sample)
{
    auto buffer = AudioPCMBuffer::make({48000, channels, AudioFormat::SampleFormat::float32}, frames);
    buffer->setFrameLength(frames);
    auto* samples = reinterpret_cast<float*>(buffer->data());
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * channels + c] = sample(f, c);
    return *buffer;
}

SpeechConfiguration systemSpeech()
{
    return SpeechConfiguration::builtIns().first();
}

// The engine with a fake microphone and fake recognisers; every report is logged in order.
struct EngineFixture : ::testing::Test {
    std::vector<FakeAudioInput*> inputs;
    std::vector<std::shared_ptr<FakeSpeechProvider>> providers;
    std::function<void(FakeAudioInput&)> prepareInput;
    SpeechEngine engine{[this] {
                            auto input = std::make_unique<FakeAudioInput>();
                            if (prepareInput)
                                prepareInput(*input);
                            inputs.push_back(input.get());
                            return input;
                        },
                        [this](const SpeechConfiguration&, const QLocale&, std::shared_ptr<SerialQueue> queue) {
                            providers.push_back(std::make_shared<FakeSpeechProvider>(queue));
                            return providers.back();
                        }};
    QStringList events;
    std::vector<float> levels;

    void SetUp() override
    {
        engine.onRecordingStarted = [this] { events << "started"; };
        engine.onPartialResult = [this](const QString& text) { events << "partial " + text; };
        engine.onFinalResult = [this](const QString& text) { events << "final " + text; };
        engine.onError = [this](const QString& message) { events << "error " + message; };
        engine.onAudioLevel = [this](float level) { levels.push_back(level); };
        engine.onAutomaticFinish = [this] { events << "automatic finish"; };
    }

    FakeSpeechProvider& provider() { return *providers.back(); }
    // The microphone of the current recording; it goes with its capture when the recording ends.
    FakeAudioInput& input() { return *inputs.back(); }
    // Starts a recording and waits until its microphone is open.
    void record()
    {
        engine.startRecording(systemSpeech());
        ASSERT_TRUE(waitUntil([&] { return events.contains("started"); }));
    }
    // Lets everything already posted by the recogniser's queue reach the main thread.
    void settle()
    {
        for (auto& p : providers)
            p->queue->drain();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(SpeechEngineLevel, LinearInDecibelsFromMinus50To10)
{
    const auto level = [](const AudioPCMBuffer& buffer) { return SpeechEngine::level(buffer); };
    EXPECT_EQ(level(floatBuffer(1024, 1, [](int, int) { return 0.f; })), 0.f);
    EXPECT_EQ(level(floatBuffer(1024, 1, [](int f, int) { return std::sin(f * 2 * float(M_PI) / 64); })), 1.f);
    EXPECT_NEAR(*level(floatBuffer(1024, 1, [](int, int) { return 0.01f; })), 0.25f, 1e-5);
    // -30 dBFS is halfway.
    EXPECT_NEAR(*level(floatBuffer(1000, 1, [](int, int) { return std::pow(10.f, -1.5f); })), 0.5f, 1e-5);
    // Only the first channel counts.
    EXPECT_EQ(level(floatBuffer(1024, 2, [](int, int c) { return c == 0 ? 0.f : 1.f; })), 0.f);
    EXPECT_EQ(level(floatBuffer(1024, 1, [](int, int) { return NAN; })), 0.f);
    auto empty = floatBuffer(16, 1, [](int, int) { return 1.f; });
    empty.setFrameLength(0);
    EXPECT_EQ(level(empty), 0.f);
    EXPECT_EQ(level(*AudioPCMBuffer::make(AudioFormat::speech(), 16)), std::nullopt) << "integer samples get none";
}

TEST_F(EngineFixture, RecordsFeedsAndDeliversTheFinalTextOnce)
{
    record();
    input().deliver(floatBuffer(1024, 1, [](int, int) { return 0.01f; }));
    input().deliver(floatBuffer(1024, 1, [](int, int) { return 0.f; }));
    provider().partial("the weather");
    ASSERT_TRUE(waitUntil([&] { return levels.size() == 2 && events.size() == 2; }));
    EXPECT_NEAR(levels[0], 0.25f, 1e-5);
    EXPECT_EQ(levels[1], 0.f);

    engine.stopRecording();
    engine.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return provider().finished == 1; }));
    EXPECT_FALSE(input().hasTap());
    EXPECT_EQ(provider().appended, 2);
    EXPECT_EQ(provider().appendedBeforeStart, 0);
    // Partial text after the stop still counts.
    provider().partial("the weather is");
    provider().final("the weather is nice ");
    provider().final("twice");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 4; }));
    settle();
    EXPECT_EQ(events, QStringList({"started", "partial the weather", "partial the weather is",
                                   "final the weather is nice "}));
    EXPECT_FALSE(engine.isRecording());
    EXPECT_EQ(provider().finished, 1);
}

TEST_F(EngineFixture, InvalidConfigurationIsReportedBeforeStartReturns)
{
    SpeechConfiguration groq = SpeechConfiguration::builtIns().last();
    ASSERT_EQ(groq.provider, SpeechConfiguration::Provider::groq);
    engine.startRecording(groq);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], "error " + groq.validate()->errorDescription());
    EXPECT_TRUE(providers.empty());
    EXPECT_FALSE(engine.isRecording());

    // A configuration the maker has no recogniser for does not start either.
    SpeechEngine factoryEngine([] { return std::make_unique<FakeAudioInput>(); },
                               [](const SpeechConfiguration&, const QLocale&, std::shared_ptr<SerialQueue>) {
                                   return std::shared_ptr<SpeechProvider>();
                               });
    QStringList errors;
    factoryEngine.onError = [&](const QString& message) { errors << message; };
    groq.apiKey = "key";
    factoryEngine.startRecording(groq);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(factoryEngine.isRecording());
}

TEST_F(EngineFixture, NewRecordingOrCancelSilencesTheOldOne)
{
    record();
    auto first = providers.back();
    engine.startRecording(systemSpeech());
    ASSERT_TRUE(waitUntil([&] { return providers.size() == 2 && first->cancelled == 1; }));
    first->partial("old");
    first->final("old text");
    first->fail(ServiceError::timeout());
    ASSERT_TRUE(waitUntil([&] { return events.count("started") == 2; }));

    input().deliver(floatBuffer(64, 1, [](int, int) { return 0.f; }));
    ASSERT_TRUE(waitUntil([&] { return levels.size() == 1; }));
    // Reports already on their way to the main thread are dropped once the recording is cancelled.
    input().deliver(floatBuffer(64, 1, [](int, int) { return 0.f; }));
    provider().partial("late");
    provider().final("late final");
    provider().queue->drain();
    engine.cancel();
    settle();
    EXPECT_EQ(events, QStringList({"started", "started"}));
    EXPECT_EQ(levels.size(), 1u);
    EXPECT_EQ(provider().cancelled, 1);
}

TEST_F(EngineFixture, StopBeforeTheMicrophoneOpenedGivesAnEmptyText)
{
    std::promise<void> entered;
    std::promise<void> proceed;
    std::shared_future<void> gate = proceed.get_future().share();
    prepareInput = [&](FakeAudioInput& input) {
        input.duringPrepare = [&, gate] {
            entered.set_value();
            gate.wait();
        };
    };
    engine.startRecording(systemSpeech());
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    engine.stopRecording();
    proceed.set_value();
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
    settle();
    EXPECT_EQ(events, QStringList({"final "}));
    EXPECT_EQ(provider().finished, 0);
}

TEST_F(EngineFixture, FailuresEndTheRecordingWithTheirMessage)
{
    const QString microphone = AudioCapture::message(AudioCapture::AudioError::unavailable);

    record();
    input().changeConfiguration();
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1], "error " + microphone);
    EXPECT_FALSE(engine.isRecording());
    EXPECT_TRUE(waitUntil([&] { return providers.back()->cancelled == 1; }));

    events.clear();
    prepareInput = [](FakeAudioInput& input) { input.startSucceeds = false; };
    engine.startRecording(systemSpeech());
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList({"error " + microphone}));
    prepareInput = nullptr;

    events.clear();
    engine.startRecording(systemSpeech());
    provider().fail(ServiceError::http(401));
    ASSERT_TRUE(waitUntil([&] { return events.contains("error " + ServiceError::http(401).errorDescription()); }));

    events.clear();
    levels.clear();
    record();
    provider().appendError = AnyError(AudioCapture::AudioError::conversion);
    input().deliver(floatBuffer(64, 1, [](int, int) { return 0.f; }));
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    settle();
    EXPECT_EQ(events[1], "error " + AudioCapture::message(AudioCapture::AudioError::conversion));
    EXPECT_TRUE(levels.empty()) << "a buffer the recogniser refused gets no level";
}

TEST(SpeechEngineCloud, LengthLimitIsReportedOnceAndLaterAudioIsNotSent)
{
    FakeAudioInput* input = nullptr;
    std::shared_ptr<SerialQueue> queue;
    auto transport = std::make_shared<FakeCloudASRTransport>();
    SpeechEngine engine(
        [&] {
            auto fake = std::make_unique<FakeAudioInput>(AudioFormat::speech());
            input = fake.get();
            return fake;
        },
        [&](const SpeechConfiguration&, const QLocale&, std::shared_ptr<SerialQueue> recognizerQueue) {
            queue = recognizerQueue;
            return CloudSpeechProvider::make(transport);
        });
    int started = 0;
    int automatic = 0;
    engine.onRecordingStarted = [&] { ++started; };
    engine.onAutomaticFinish = [&] { ++automatic; };
    engine.startRecording(systemSpeech());
    ASSERT_TRUE(waitUntil([&] { return started == 1; }));

    // 121 seconds of 16 kHz audio in one-second buffers, in batches the capture's queue can hold.
    auto second = AudioPCMBuffer::make(AudioFormat::speech(), 16000);
    second->setFrameLength(16000);
    std::fill_n(second->data(), second->byteLength(), char(1));
    for (int i = 0; i < 121; ++i) {
        input->deliver(*second);
        if (i % 16 == 15)
            queue->drain();
    }
    ASSERT_TRUE(waitUntil([&] { return automatic == 1; }));
    engine.stopRecording();
    // Read on the queue, which may still be about to finish the transport when a drain returns.
    ASSERT_TRUE(waitUntil([&] {
        bool finished = false;
        queue->sync([&] { finished = transport->finished == 1; });
        return finished;
    }));
    EXPECT_EQ(transport->pcm.size(), 3'840'000);
    EXPECT_EQ(automatic, 1);
}
