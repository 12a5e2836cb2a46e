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
    // the cloud services take their language settings from the configuration. No recogniser when
    // the configuration's kind has no transport in this build.
    static std::shared_ptr<SpeechProvider> make(const SpeechConfiguration& configuration, const QLocale& locale,
                                                std::shared_ptr<SerialQueue> queue);

    // The transports of the cloud kinds, made on queue: the streaming service for qwen, the
    // upload service for the others.
    static std::shared_ptr<CloudASRTransport> makeStreamingTransport(const SpeechConfiguration& configuration,
                                                                     std::shared_ptr<SerialQueue> queue);
    static std::shared_ptr<CloudASRTransport> makeUploadTransport(const SpeechConfiguration& configuration,
                                                                  std::shared_ptr<SerialQueue> queue);
};
