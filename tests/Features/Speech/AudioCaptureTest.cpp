#include "Fakes/FakeAudioInput.h"
#include "Features/Speech/AudioCapture.h"
#include "Support/DesktopTools.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

struct CaptureFixture : ::testing::Test {
    std::unique_ptr<FakeAudioInput> owned = std::make_unique<FakeAudioInput>();
    FakeAudioInput* input = owned.get();
    std::shared_ptr<AudioCapture> capture = AudioCapture::make([this] { return std::move(owned); });
    std::atomic<int> errors{0};

    void SetUp() override
    {
        capture->onError = [this] { ++errors; };
    }
    // Lets posted main-queue work run.
    void settle()
    {
        capture->queue->drain();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(CaptureFixture, HandsCopiesToItsQueueInOrderAndStopWaitsForThem)
{
    std::vector<float> firstSamples;
    std::vector<int> lengths;
    capture->onBuffer = [&](const AudioPCMBuffer& buffer) {
        EXPECT_TRUE(capture->queue->isCurrent());
        lengths.push_back(buffer.frameLength());
        firstSamples.push_back(buffer.floatSamples()[0]);
    };
    auto started = capture->start();
    ASSERT_TRUE(started.ok());
    EXPECT_TRUE(started.value());
    EXPECT_EQ(input->tapBufferSize, 1024);

    for (int i = 1; i <= 5; ++i) {
        AudioPCMBuffer buffer = input->constantBuffer(100 + i, float(i) / 10);
        input->deliver(buffer);
        // The tap must have copied: the audio system reuses its buffer.
        std::fill_n(buffer.data(), buffer.byteLength(), char(0));
    }
    EXPECT_TRUE(capture->stop());
    EXPECT_FALSE(input->hasTap());
    EXPECT_EQ(input->stopCount, 1);
    // Nothing is accepted after stop, and a second stop reports that no tap was left.
    EXPECT_FALSE(input->deliver(input->constantBuffer(10)));
    EXPECT_FALSE(capture->stop());

    settle();
    EXPECT_EQ(lengths, (std::vector<int>{101, 102, 103, 104, 105}));
    EXPECT_EQ(firstSamples, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    EXPECT_EQ(errors, 0);
}

TEST_F(CaptureFixture, StoppedBeforeOrWhileOpeningNeverRuns)
{
    EXPECT_FALSE(capture->stop());
    auto started = capture->start();
    ASSERT_TRUE(started.ok());
    EXPECT_FALSE(started.value());
    EXPECT_EQ(input->installCount, 0);

    auto other = std::make_unique<FakeAudioInput>();
    FakeAudioInput* fake = other.get();
    auto racing = AudioCapture::make([&] { return std::move(other); });
    fake->duringPrepare = [&] { racing->stopAccepting(); };
    started = racing->start();
    ASSERT_TRUE(started.ok());
    EXPECT_FALSE(started.value());
    EXPECT_FALSE(fake->hasTap());
    EXPECT_EQ(fake->startCount, 0);
}

TEST_F(CaptureFixture, MicrophoneThatCannotOpenIsUnavailableAndLeavesNoTap)
{
    input->startSucceeds = false;
    auto started = capture->start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), AudioCapture::AudioError::unavailable);
    EXPECT_FALSE(input->hasTap());

    auto silent = AudioCapture::make([] { return std::make_unique<FakeAudioInput>(AudioFormat{0, 0}); });
    started = silent->start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), AudioCapture::AudioError::unavailable);

    EXPECT_EQ(AudioCapture::message(AudioCapture::AudioError::unavailable),
              "Microphone unavailable or audio input changed. Try recording again.");
    EXPECT_EQ(AudioCapture::message(AudioCapture::AudioError::conversion),
              "The microphone audio could not be converted.");
}

TEST_F(CaptureFixture, StalledConsumerStopsTheCaptureWithOneErrorAndKeepsWhatItQueued)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> delivered{0};
    capture->onBuffer = [&](const AudioPCMBuffer&) {
        released.wait();
        ++delivered;
    };
    ASSERT_TRUE(capture->start().value());

    const AudioPCMBuffer buffer = input->constantBuffer(1024);
    for (int i = 0; i < 100; ++i)
        input->deliver(buffer);
    QCoreApplication::processEvents();
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return errors > 0; }, 5000));

    release.set_value();
    capture->stop();
    settle();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(delivered, AudioCapture::maximumPendingBuffers);
}

TEST_F(CaptureFixture, DeviceChangeDuringCaptureIsAnErrorOnTheMainQueue)
{
    ASSERT_TRUE(capture->start().value());
    input->changeConfiguration();
    EXPECT_EQ(errors, 0) << "reported on the main queue, not on the caller's thread";
    settle();
    EXPECT_EQ(errors, 1);

    // After stop the observer is gone.
    capture->stop();
    input->changeConfiguration();
    settle();
    EXPECT_EQ(errors, 1);
}

TEST_F(CaptureFixture, CallerCanRefuseFurtherBuffersAtOnce)
{
    std::atomic<int> delivered{0};
    capture->onBuffer = [&](const AudioPCMBuffer&) { ++delivered; };
    ASSERT_TRUE(capture->start().value());
    input->deliver(input->constantBuffer(8));
    capture->stopAccepting();
    input->deliver(input->constantBuffer(8));
    EXPECT_TRUE(capture->stop());
    settle();
    EXPECT_EQ(delivered, 1);
}
