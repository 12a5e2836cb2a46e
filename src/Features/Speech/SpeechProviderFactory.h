#pragma once

#include "Features/Speech/CloudASRTransport.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Features/Speech/SpeechProvider.h"
#include "Platform/SerialQueue.h"

#include <QLocale>

#include <memory>

// Picks the recogniser for a speech configuration. It neither validates nor starts anything.
class SpeechProviderFactory {
public:
    SpeechProviderFactory() = delete;

    // The recogniser works and reports on queue. The locale matters to the system recogniser only;
    // the cloud services take their language settings from the configuration.
    static std::shared_ptr<SpeechProvider> make(const SpeechConfiguration& configuration, const QLocale& locale,
                                                std::shared_ptr<SerialQueue> queue);

    // A live upload holds at most 120 s of audio and may take 30 s between data.
    static constexpr qsizetype liveUploadMaximumPCMBytes = 3'840'000;
    static constexpr double liveUploadTimeoutSeconds = 30;

    // The transports of the cloud kinds, made on queue: the streaming service for qwen over the
    // default socket, the upload service for the others over the shared service session, with
    // no language and plain (not timed) answers.
    static std::shared_ptr<CloudASRTransport> makeStreamingTransport(const SpeechConfiguration& configuration,
                                                                     std::shared_ptr<SerialQueue> queue);
    static std::shared_ptr<CloudASRTransport> makeUploadTransport(const SpeechConfiguration& configuration,
                                                                  std::shared_ptr<SerialQueue> queue);
};
