#pragma once

#include "Features/Speech/SpeechProvider.h"
#include "Platform/SerialQueue.h"

#include <atomic>
#include <memory>

// A recogniser that counts what it is asked to do and answers when the test says, on its queue.
class FakeSpeechProvider final : public SpeechProvider {
public:
    explicit FakeSpeechProvider(std::shared_ptr<SerialQueue> queue) : queue(std::move(queue)) {}

    const std::shared_ptr<SerialQueue> queue;
    std::optional<AnyError> startError;
    std::optional<AnyError> appendError;

    std::atomic<int> started{0};
    std::atomic<int> appended{0};
    std::atomic<int> finished{0};
    std::atomic<int> cancelled{0};
    // Buffers appended before start, which the queue's order must rule out.
    std::atomic<int> appendedBeforeStart{0};

    std::optional<AnyError> start() override
    {
        ++started;
        return startError;
    }
    std::optional<AnyError> append(const AudioPCMBuffer&) override
    {
        if (started == 0)
            ++appendedBeforeStart;
        ++appended;
        return appendError;
    }
    std::optional<AnyError> finish() override
    {
        ++finished;
        return std::nullopt;
    }
    void cancel() override { ++cancelled; }

    void partial(const QString& text)
    {
        queue->async([this, text] {
            if (onResult)
                onResult(text, false);
        });
    }
    void final(const QString& text)
    {
        queue->async([this, text] {
            if (onResult)
                onResult(text, true);
        });
    }
    void fail(const AnyError& error)
    {
        queue->async([this, error] {
            if (onError)
                onError(error);
        });
    }
};
