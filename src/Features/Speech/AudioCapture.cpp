#include "Features/Speech/AudioCapture.h"

#include "Features/Localization/L10n.h"
#include "Platform/MainQueue.h"

#include <algorithm>

QString AudioCapture::message(AudioError error)
{
    switch (error) {
    case AudioError::unavailable:
        return L10n::key("Microphone unavailable or audio input changed. Try recording again.");
    case AudioError::conversion:
        return L10n::key("The microphone audio could not be converted.");
    }
    return {};
}

QString localizedDescription(AudioCapture::AudioError error)
{
    return L10n::string(AudioCapture::message(error));
}

std::shared_ptr<AudioCapture> AudioCapture::make(InputMaker makeInput)
{
    return std::shared_ptr<AudioCapture>(new AudioCapture(std::move(makeInput)));
}

AudioCapture::AudioCapture(InputMaker makeInput)
    : queue(std::make_shared<SerialQueue>(QStringLiteral("Tolvane.audio"))), makeInput(std::move(makeInput))
{
}

AudioCapture::~AudioCapture()
{
    stop();
}

Result<bool, AudioCapture::AudioError> AudioCapture::start()
{
    {
        std::lock_guard guard(lock);
        if (!accepting)
            return false;
    }
    if (!engine && makeInput)
        engine = makeInput();
    if (!engine)
        return AudioError::unavailable;
    const AudioFormat format = engine->inputFormat();
    if (!format.isUsable())
        return AudioError::unavailable;

    // The tap never outlives the capture: stop(), also run by the destructor, removes it first.
    engine->installTap(tapBufferSize, format, [this](const AudioPCMBuffer& buffer) { tap(buffer); });
    hasTap = true;
    engine->setConfigurationChangeHandler([weak = weak_from_this()] {
        // The device or its format changed under the recording.
        MainQueue::async([weak] {
            if (auto self = weak.lock(); self && self->onError)
                self->onError();
        });
    });
    observing = true;

    engine->prepare();
    {
        std::unique_lock guard(lock);
        if (!accepting) {
            guard.unlock();
            stop();
            return false;
        }
    }
    if (engine->start())
        return true;
    stop();
    return AudioError::unavailable;
}

bool AudioCapture::stop()
{
    stopAccepting();
    if (!hasTap)
        return false;
    engine->stop();
    engine->removeTap();
    hasTap = false;
    if (observing) {
        engine->setConfigurationChangeHandler(nullptr);
        observing = false;
    }
    std::unique_lock guard(lock);
    copiesDone.wait(guard, [this] { return copyingBuffers == 0; });
    return true;
}

void AudioCapture::stopAccepting()
{
    std::lock_guard guard(lock);
    accepting = false;
}

void AudioCapture::reportError()
{
    MainQueue::async([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->onError)
            self->onError();
    });
}

void AudioCapture::tap(const AudioPCMBuffer& input)
{
    {
        std::unique_lock guard(lock);
        if (!accepting)
            return;
        if (pending == maximumPendingBuffers) {
            // The consumer has stalled: stop for good rather than let buffers pile up.
            accepting = false;
            guard.unlock();
            reportError();
            return;
        }
        ++pending;
        ++copyingBuffers;
    }

    auto copy = AudioPCMBuffer::make(input.format(), std::max(input.frameLength(), 1));
    if (copy) {
        copy->setFrameLength(input.frameLength());
        std::copy_n(input.data(), input.byteLength(), copy->data());
        queue->async([weak = weak_from_this(), buffer = std::move(*copy)] {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->onBuffer)
                self->onBuffer(buffer);
            std::lock_guard guard(self->lock);
            --self->pending;
        });
    } else {
        {
            std::lock_guard guard(lock);
            --pending;
        }
        reportError();
    }

    std::lock_guard guard(lock);
    if (--copyingBuffers == 0)
        copiesDone.notify_all();
}
