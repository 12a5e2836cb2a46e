#pragma once

#include "Platform/AudioInput.h"
#include "Platform/AudioPCMBuffer.h"
#include "Platform/Result.h"
#include "Platform/SerialQueue.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// One recording's microphone capture. The tap copies each microphone buffer off the audio thread
// and hands the copies, in order, to a serial queue; at most 32 copies may wait there, so a
// stalled consumer becomes an error instead of growing memory. A capture records once.
class AudioCapture : public std::enable_shared_from_this<AudioCapture> {
public:
    enum class AudioError { unavailable, conversion };
    // Fixed English text, translated where it is shown.
    static QString message(AudioError error);

    using InputMaker = std::function<std::unique_ptr<AudioInput>()>;

    static constexpr int tapBufferSize = 1024;
    static constexpr int maximumPendingBuffers = 32;

    static std::shared_ptr<AudioCapture> make(InputMaker makeInput = AudioInput::makeDefault);
    ~AudioCapture();

    // Receives every copied buffer; the speech engine also gives it to the recogniser.
    const std::shared_ptr<SerialQueue> queue;
    // Called on queue with each copied buffer, in capture order. Set before start.
    std::function<void(const AudioPCMBuffer& buffer)> onBuffer;
    // Called on the main queue when the capture can no longer be trusted. Set before start.
    std::function<void()> onError;

    // Opens the microphone: true when the tap runs, false when the capture was stopped before or
    // while opening. Called on the microphone queue.
    Result<bool, AudioError> start();
    // Stops taking buffers, removes the tap and waits until every accepted buffer is on queue.
    // Returns whether a tap had been installed. Called on the microphone queue, never on queue.
    bool stop();
    // Refuses every further buffer at once, without waiting; final.
    void stopAccepting();

private:
    explicit AudioCapture(InputMaker makeInput);
    void tap(const AudioPCMBuffer& input);
    void reportError();

    InputMaker makeInput;
    std::unique_ptr<AudioInput> engine;
    std::mutex lock;
    std::condition_variable copiesDone;
    int copyingBuffers = 0;
    int pending = 0;
    bool accepting = true;
    bool hasTap = false;
    bool observing = false;
};

// The message in the interface language.
QString localizedDescription(AudioCapture::AudioError error);
