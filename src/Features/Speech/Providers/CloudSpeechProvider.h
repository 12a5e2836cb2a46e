#pragma once

#include "Features/Speech/AudioPCMEncoder.h"
#include "Features/Speech/CloudASRTransport.h"
#include "Features/Speech/SpeechProvider.h"

#include <memory>

// Drives a cloud transport as a recogniser: every buffer is encoded to 16 kHz PCM and forwarded,
// and a recording is bounded at 120 s of audio (what comes after is dropped). The transport
// reports straight to this provider's callbacks. Called on the transport's queue only.
class CloudSpeechProvider final : public SpeechProvider, public std::enable_shared_from_this<CloudSpeechProvider> {
public:
    // 120 s of 16 kHz audio: 3,840,000 PCM bytes.
    static constexpr qint64 frameLimit = 1'920'000;

    static std::shared_ptr<CloudSpeechProvider> make(std::shared_ptr<CloudASRTransport> transport);

    // Called once, when the recording reaches the frame limit.
    std::function<void()> onLimit;

    const std::shared_ptr<CloudASRTransport> transport;

    std::optional<AnyError> start() override;
    std::optional<AnyError> append(const AudioPCMBuffer& buffer) override;
    std::optional<AnyError> finish() override;
    void cancel() override;

private:
    explicit CloudSpeechProvider(std::shared_ptr<CloudASRTransport> transport);

    AudioPCMEncoder encoder{frameLimit, false};
    bool limited = false;
};
