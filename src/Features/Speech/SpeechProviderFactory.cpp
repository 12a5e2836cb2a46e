#include "Features/Speech/SpeechProviderFactory.h"

#include "Features/Speech/Providers/AppleSpeechProvider.h"
#include "Features/Speech/Providers/CloudSpeechProvider.h"
#include "Features/Speech/Providers/FileASRProvider.h"
#include "Features/Speech/Providers/QwenStreamingASRProvider.h"

std::shared_ptr<SpeechProvider> SpeechProviderFactory::make(const SpeechConfiguration& configuration,
                                                            const QLocale& locale, std::shared_ptr<SerialQueue> queue)
{
    std::shared_ptr<CloudASRTransport> transport;
    switch (configuration.provider) {
    case SpeechConfiguration::Provider::apple:
        return AppleSpeechProvider::make(locale, std::move(queue), false);
    case SpeechConfiguration::Provider::appleOnDevice:
        return AppleSpeechProvider::make(locale, std::move(queue), true);
    case SpeechConfiguration::Provider::qwen:
        transport = makeStreamingTransport(configuration, std::move(queue));
        break;
    case SpeechConfiguration::Provider::deepseek:
    case SpeechConfiguration::Provider::groq:
    case SpeechConfiguration::Provider::openAI:
        transport = makeUploadTransport(configuration, std::move(queue));
        break;
    }
    return CloudSpeechProvider::make(std::move(transport));
}

std::shared_ptr<CloudASRTransport> SpeechProviderFactory::makeStreamingTransport(const SpeechConfiguration& configuration,
                                                                                 std::shared_ptr<SerialQueue> queue)
{
    return QwenStreamingASRProvider::make(configuration, std::move(queue));
}

std::shared_ptr<CloudASRTransport> SpeechProviderFactory::makeUploadTransport(const SpeechConfiguration& configuration,
                                                                              std::shared_ptr<SerialQueue> queue)
{
    return FileASRProvider::make(configuration, std::move(queue), ServiceHTTP::shared().session(),
                                 liveUploadMaximumPCMBytes, liveUploadTimeoutSeconds, std::nullopt, false);
}
