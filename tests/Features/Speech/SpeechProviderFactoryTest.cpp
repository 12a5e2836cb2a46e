#include "Features/Speech/SpeechProviderFactory.h"

#include "Features/Speech/Providers/AppleSpeechProvider.h"
#include "Features/Speech/Providers/CloudSpeechProvider.h"
#include "Features/Speech/Providers/FileASRProvider.h"
#include "Features/Speech/Providers/QwenStreamingASRProvider.h"
#include "Support/TransportRecorder.h"

#include <gtest/gtest.h>

namespace {

SpeechConfiguration builtIn(const QString& id)
{
    for (SpeechConfiguration configuration : SpeechConfiguration::builtIns()) {
        if (configuration.id == id) {
            configuration.apiKey = "key";
            return configuration;
        }
    }
    return {};
}

} // namespace

TEST(SpeechProviderFactoryTest, CloudKindsGetTheAdapterOverTheirTransport)
{
    const auto queue = std::make_shared<SerialQueue>("Tolvane.audio");
    SpeechConfiguration streaming = builtIn("qwen");
    streaming.endpoint = "wss://ws.cn-beijing.example/api-ws/v1/inference";
    const auto provider = SpeechProviderFactory::make(streaming, QLocale("en-US"), queue);
    const auto* cloud = dynamic_cast<CloudSpeechProvider*>(provider.get());
    ASSERT_TRUE(cloud);
    const auto* qwen = dynamic_cast<QwenStreamingASRProvider*>(cloud->transport.get());
    ASSERT_TRUE(qwen);
    EXPECT_EQ(qwen->configuration, streaming);
    EXPECT_EQ(qwen->queue, queue);

    SpeechConfiguration custom = builtIn("groq");
    custom.id = "custom";
    custom.provider = SpeechConfiguration::Provider::openAI;
    for (const SpeechConfiguration& configuration : {builtIn("deepseek"), builtIn("groq"), custom}) {
        SCOPED_TRACE(configuration.id.toStdString());
        const auto made = SpeechProviderFactory::make(configuration, QLocale("en-US"), queue);
        const auto* adapter = dynamic_cast<CloudSpeechProvider*>(made.get());
        ASSERT_TRUE(adapter);
        const auto* upload = dynamic_cast<FileASRProvider*>(adapter->transport.get());
        ASSERT_TRUE(upload);
        EXPECT_EQ(upload->configuration, configuration);
        EXPECT_EQ(upload->queue, queue);
        EXPECT_EQ(upload->maximumPCMBytes, 3'840'000);
        EXPECT_EQ(upload->requestTimeout, 30);
        EXPECT_EQ(upload->language, std::nullopt);
        EXPECT_FALSE(upload->detailed);
        EXPECT_EQ(upload->session.timeouts().request, ServiceHTTP::shared().session().timeouts().request);
        EXPECT_EQ(upload->session.timeouts().resource, ServiceHTTP::shared().session().timeouts().resource);
    }
}

TEST(SpeechProviderFactoryTest, ALiveUploadHoldsTwoMinutesOfAudio)
{
    const auto queue = std::make_shared<SerialQueue>("Tolvane.audio");
    const auto transport = SpeechProviderFactory::makeUploadTransport(builtIn("groq"), queue);
    TransportRecorder recorder;
    recorder.attach(*transport);
    queue->sync([&] {
        ASSERT_EQ(transport->start(), std::nullopt);
        transport->append(QByteArray(3'840'000, '\x01'));
        EXPECT_EQ(recorder.reports(), 0);
        transport->append(QByteArray(1, '\x01'));
        EXPECT_EQ(recorder.errors(), QList<AnyError>{ServiceError::http(413)});
        transport->finish();
    });
    EXPECT_EQ(recorder.reports(), 1);
}

TEST(SpeechProviderFactoryTest, SystemRecognizerKindsDifferOnlyInTheOnDeviceRequirement)
{
    auto queue = std::make_shared<SerialQueue>("test.factory");
    for (const auto& configuration : SpeechConfiguration::builtIns()) {
        if (!SpeechConfiguration::usesAppleSpeech(configuration.provider))
            continue;
        auto provider = std::dynamic_pointer_cast<AppleSpeechProvider>(
            SpeechProviderFactory::make(configuration, QLocale("en_GB"), queue));
        ASSERT_TRUE(provider) << configuration.id.toStdString();
        EXPECT_EQ(provider->locale, QLocale("en_GB"));
        EXPECT_EQ(provider->queue, queue);
        EXPECT_EQ(provider->requiresOnDeviceRecognition,
                  configuration.provider == SpeechConfiguration::Provider::appleOnDevice);
    }
}
