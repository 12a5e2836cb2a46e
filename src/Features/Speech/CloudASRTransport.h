#pragma once

#include "Platform/AnyError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// A cloud speech service fed with 16 kHz mono little-endian signed 16-bit PCM bytes. A transport
// keeps its state on the queue it was created with and reports there.
class CloudASRTransport {
public:
    virtual ~CloudASRTransport() = default;

    // Text so far and whether it is final.
    std::function<void(const QString& text, bool isFinal)> onResult;
    std::function<void(const AnyError& error)> onError;

    virtual std::optional<AnyError> start() = 0;
    virtual void append(const QByteArray& pcm) = 0;
    // No more audio: the final text or an error follows through the callbacks.
    virtual void finish() = 0;
    virtual void cancel() = 0;
};
