#include "Fakes/FakeCloudASRTransport.h"
#include "Features/Speech/Providers/CloudSpeechProvider.h"
#include "Infrastructure/Networking/ServiceError.h"

#include <gtest/gtest.h>

namespace {

AudioPCMBuffer speech(int frames)
{
    auto buffer = AudioPCMBuffer::make(AudioFormat::speech(), frames);
    buffer->setFrameLength(frames);
    std::fill_n(buffer->data(), buffer->byteLength(), char(3));
    return *buffer;
}

} // namespace

TEST(CloudSpeechProvider, EmptyRecordingNeverReachesTheService)
{
    auto transport = std::make_shared<FakeCloudASRTransport>();
    auto provider = CloudSpeechProvider::make(transport);
    std::vector<std::pair<QString, bool>> results;
    provider->onResult = [&](const QString& text, bool isFinal) { results.emplace_back(text, isFinal); };
    ASSERT_FALSE(provider->start());
    ASSERT_FALSE(provider->finish());
    EXPECT_EQ(results, (std::vector<std::pair<QString, bool>>{{"", true}}));
    EXPECT_EQ(transport->cancelled, 1);
    EXPECT_EQ(transport->finished, 0);
    EXPECT_EQ(transport->appends, 0);
}

TEST(CloudSpeechProvider, TransportAnswersReachTheProvidersCallbacksUnchanged)
{
    auto transport = std::make_shared<FakeCloudASRTransport>();
    transport->startError = AnyError(ServiceError::transport());
    auto provider = CloudSpeechProvider::make(transport);
    EXPECT_EQ(provider->start(), AnyError(ServiceError::transport()));

    QStringList seen;
    provider->onResult = [&](const QString& text, bool isFinal) { seen << text + (isFinal ? "!" : "?"); };
    provider->onError = [&](const AnyError& error) { seen << error.localizedDescription(); };
    transport->onResult(" partial ", false);
    transport->onResult("", true);
    transport->onError(ServiceError::http(401));
    EXPECT_EQ(seen, QStringList({" partial ?", "!", ServiceError::http(401).errorDescription()}));

    ASSERT_FALSE(provider->append(speech(320)));
    ASSERT_FALSE(provider->finish());
    EXPECT_EQ(transport->pcm.size(), 640);
    EXPECT_EQ(transport->finished, 1);
}

TEST(CloudSpeechProvider, LimitIsReachedOnceOnTheBufferThatReachesIt)
{
    auto transport = std::make_shared<FakeCloudASRTransport>();
    auto provider = CloudSpeechProvider::make(transport);
    int limits = 0;
    int appendsAtLimit = 0;
    provider->onLimit = [&] {
        ++limits;
        appendsAtLimit = transport->appends;
    };
    ASSERT_FALSE(provider->start());
    // 1,920,000 frames exactly: 119 buffers of 16,000 and one of 16,000 more.
    for (int i = 0; i < 120; ++i)
        ASSERT_FALSE(provider->append(speech(16000)));
    EXPECT_EQ(limits, 1);
    EXPECT_EQ(appendsAtLimit, 120);
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(provider->append(speech(16000)));
    ASSERT_FALSE(provider->finish());
    EXPECT_EQ(limits, 1);
    EXPECT_EQ(transport->appends, 120);
    EXPECT_EQ(transport->pcm.size(), 3'840'000);
    EXPECT_EQ(transport->finished, 1);
}
