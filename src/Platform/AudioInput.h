#pragma once

#include "Platform/AudioFormat.h"
#include "Platform/AudioPCMBuffer.h"

#include <functional>
#include <memory>

// The default microphone. One tap receives the captured audio in buffers of the input format,
// on the audio system's own thread, while the input runs.
class AudioInput {
public:
    using Tap = std::function<void(const AudioPCMBuffer& buffer)>;

    virtual ~AudioInput() = default;

    // The microphone of this system.
    static std::unique_ptr<AudioInput> makeDefault();

    // The format buffers arrive in; unusable when there is no microphone.
    virtual AudioFormat inputFormat() = 0;
    // Buffers hold at most bufferSize frames. The tap must return quickly and never wait.
    virtual void installTap(int bufferSize, AudioFormat format, Tap tap) = 0;
    // Once this returns the tap is not called again.
    virtual void removeTap() = 0;
    // Called, on any thread, when the microphone or its format changed under a running input.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
    // Opens the device; audio flows after start.
    virtual void prepare() = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
};
