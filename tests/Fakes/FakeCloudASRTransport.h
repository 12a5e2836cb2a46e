#pragma once

#include "Features/Speech/CloudASRTransport.h"

#include <QByteArray>

// A cloud transport that keeps the PCM it is sent.
class FakeCloudASRTransport final : public CloudASRTransport {
public:
    std::optional<AnyError> startError;
    // Reported through onError as soon as the audio ends, as a service refusing it would.
    std::optional<AnyError> errorOnFinish;
    int started = 0;
    int appends = 0;
    QByteArray pcm;
    int finished = 0;
    int cancelled = 0;

    std::optional<AnyError> start() override
    {
        ++started;
        return startError;
    }
    void append(const QByteArray& data) override
    {
        ++appends;
        pcm += data;
    }
    void finish() override
    {
        ++finished;
        if (errorOnFinish && onError)
            onError(*errorOnFinish);
    }
    void cancel() override { ++cancelled; }
};
