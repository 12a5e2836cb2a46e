#pragma once

#include "Platform/AudioInput.h"

#include <functional>
#include <mutex>

// A microphone driven by the test: deliver() plays the audio thread and calls the tap at once.
class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(AudioFormat format = {48000, 1, AudioFormat::SampleFormat::float32}) : format(format) {}

    AudioFormat format;
    bool startSucceeds = true;
    // Runs inside prepare(), where a real device takes time to open.
    std::function<void()> duringPrepare;

    int installCount = 0;
    int startCount = 0;
    int stopCount = 0;
    int tapBufferSize = 0;

    AudioFormat inputFormat() override { return format; }
    void installTap(int bufferSize, AudioFormat, Tap newTap) override;
    void removeTap() override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;
    void prepare() override;
    bool start() override;
    void stop() override;

    bool hasTap() const;
    // Calls the tap with the buffer, as the audio thread would; false when no tap is installed.
    bool deliver(const AudioPCMBuffer& buffer);
    // A buffer of the input format holding frames of a constant sample value.
    AudioPCMBuffer constantBuffer(int frames, float value = 0.f) const;
    // The system reports that the device changed.
    void changeConfiguration();

private:
    mutable std::mutex mutex;
    Tap tap;
    std::function<void()> configurationChanged;
};
