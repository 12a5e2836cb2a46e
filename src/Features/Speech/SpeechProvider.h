#pragma once

#include "Platform/AnyError.h"
#include "Platform/AudioPCMBuffer.h"

#include <QString>

#include <functional>
#include <optional>

// A recogniser of one recording: fed audio buffers as they are captured, it answers with partial
// and final text or an error. Every operation and every answer happens on the recogniser's queue.
class SpeechProvider {
public:
    virtual ~SpeechProvider() = default;

    // Text so far and whether it is final.
    std::function<void(const QString& text, bool isFinal)> onResult;
    std::function<void(const AnyError& error)> onError;

    // Each returns the error it failed with, if any.
    virtual std::optional<AnyError> start() = 0;
    // Audio in capture order.
    virtual std::optional<AnyError> append(const AudioPCMBuffer& buffer) = 0;
    // No more audio; the final result follows through onResult or onError.
    virtual std::optional<AnyError> finish() = 0;
    // Abandons the recognition; no further answer is needed.
    virtual void cancel() = 0;
};
