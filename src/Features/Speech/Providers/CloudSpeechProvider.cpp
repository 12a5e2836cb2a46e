#include "Features/Speech/Providers/CloudSpeechProvider.h"

std::shared_ptr<CloudSpeechProvider> CloudSpeechProvider::make(std::shared_ptr<CloudASRTransport> transport)
{
    std::shared_ptr<CloudSpeechProvider> provider(new CloudSpeechProvider(std::move(transport)));
    std::weak_ptr<CloudSpeechProvider> weak = provider;
    // The transport's answers pass through unchanged, to whatever callback is set at the time.
    provider->transport->onResult = [weak](const QString& text, bool isFinal) {
        if (auto self = weak.lock(); self && self->onResult)
            self->onResult(text, isFinal);
    };
    provider->transport->onError = [weak](const AnyError& error) {
        if (auto self = weak.lock(); self && self->onError)
            self->onError(error);
    };
    return provider;
}

CloudSpeechProvider::CloudSpeechProvider(std::shared_ptr<CloudASRTransport> transport) : transport(std::move(transport))
{
}

std::optional<AnyError> CloudSpeechProvider::start()
{
    return transport->start();
}

std::optional<AnyError> CloudSpeechProvider::append(const AudioPCMBuffer& buffer)
{
    auto data = encoder.encode(buffer);
    if (!data)
        return data.error();
    if (!data.value().isEmpty())
        transport->append(data.value());
    if (encoder.frames() >= encoder.frameLimit && !limited) {
        limited = true;
        if (onLimit)
            onLimit();
    }
    return std::nullopt;
}

std::optional<AnyError> CloudSpeechProvider::finish()
{
    auto tail = encoder.finish();
    if (!tail)
        return tail.error();
    if (!tail.value().isEmpty())
        transport->append(tail.value());
    if (encoder.frames() > 0) {
        transport->finish();
        return std::nullopt;
    }
    // Nothing was recorded: no request goes to the service.
    transport->cancel();
    if (onResult)
        onResult(QString(), true);
    return std::nullopt;
}

void CloudSpeechProvider::cancel()
{
    transport->cancel();
}
