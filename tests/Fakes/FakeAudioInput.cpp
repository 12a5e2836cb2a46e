#include "Fakes/FakeAudioInput.h"

#include <algorithm>

void FakeAudioInput::installTap(int bufferSize, AudioFormat, Tap newTap)
{
    std::lock_guard guard(mutex);
    ++installCount;
    tapBufferSize = bufferSize;
    tap = std::move(newTap);
}

void FakeAudioInput::removeTap()
{
    std::lock_guard guard(mutex);
    tap = nullptr;
}

void FakeAudioInput::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard guard(mutex);
    configurationChanged = std::move(handler);
}

void FakeAudioInput::prepare()
{
    if (duringPrepare)
        duringPrepare();
}

bool FakeAudioInput::start()
{
    ++startCount;
    return startSucceeds;
}

void FakeAudioInput::stop()
{
    ++stopCount;
}

bool FakeAudioInput::hasTap() const
{
    std::lock_guard guard(mutex);
    return bool(tap);
}

bool FakeAudioInput::deliver(const AudioPCMBuffer& buffer)
{
    Tap current;
    {
        std::lock_guard guard(mutex);
        current = tap;
    }
    if (!current)
        return false;
    current(buffer);
    return true;
}

AudioPCMBuffer FakeAudioInput::constantBuffer(int frames, float value) const
{
    auto buffer = AudioPCMBuffer::make(format, frames);
    buffer->setFrameLength(frames);
    const int samples = frames * format.channelCount;
    if (format.sampleFormat == AudioFormat::SampleFormat::float32)
        std::fill_n(reinterpret_cast<float*>(buffer->data()), samples, value);
    else
        std::fill_n(reinterpret_cast<qint16*>(buffer->data()), samples, qint16(value * 32767));
    return *buffer;
}

void FakeAudioInput::changeConfiguration()
{
    std::function<void()> handler;
    {
        std::lock_guard guard(mutex);
        handler = configurationChanged;
    }
    if (handler)
        handler();
}
