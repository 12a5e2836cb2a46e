#pragma once

#include "Features/Speech/CloudASRTransport.h"
#include "Features/Speech/Providers/SpeechWebSocket.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Features/Speech/TranscriptAccumulator.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"
#include "Platform/WorkItem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>

#include <memory>

// Streaming recognition over a WebSocket: one recognition task per instance. A "run-task" control
// message opens the task, the audio follows as binary frames of at most 3200 bytes (100 ms) with
// one frame in flight at a time, and "finish-task" follows the last frame. The merged transcript
// is reported after every result and as final when the service ends the task.
// Every operation, completion, time-out and callback runs on queue; socket completions and
// time-outs hold the transport weakly, so a released transport hears nothing more.
class QwenStreamingASRProvider final : public CloudASRTransport,
                                       public std::enable_shared_from_this<QwenStreamingASRProvider> {
public:
    using Connect = std::function<std::shared_ptr<SpeechWebSocket>(const QNetworkRequest& request)>;

    static constexpr qsizetype frameBytes = 3200;
    // 5 s of audio may wait unsent; more fails the task.
    static constexpr qsizetype maximumBufferedBytes = 160'000;
    static constexpr double startupTimeoutSeconds = 5;
    static constexpr double finalTimeoutSeconds = 15;
    static constexpr qint64 maximumMessageBytes = 1'048'576;

    // Time-outs are measured by scheduler.
    static std::shared_ptr<QwenStreamingASRProvider> make(SpeechConfiguration configuration,
                                                          std::shared_ptr<SerialQueue> queue,
                                                          Connect connect = defaultConnect(),
                                                          Scheduler& scheduler = MainScheduler::shared());
    // A URLSpeechWebSocket that accepts messages up to maximumMessageBytes.
    static Connect defaultConnect();

    // The service accepted the task. When set, the owner begins feeding; otherwise audio
    // buffered so far starts flowing by itself.
    std::function<void()> onReady;
    // Every buffered byte has been sent and no finish is pending: the owner may feed more.
    std::function<void()> onDrained;

    const SpeechConfiguration configuration;
    const std::shared_ptr<SerialQueue> queue;
    // New for every instance: upper-case hexadecimal with hyphens.
    const QString taskID;

    // Throws only the configuration's validation error.
    std::optional<AnyError> start() override;
    // Ignored once finished; unsent audio past maximumBufferedBytes fails with the backlog error.
    void append(const QByteArray& pcm) override;
    // Sends what is buffered, then "finish-task", and waits at most 15 s for the end of the task.
    void finish() override;
    // Closes the socket as going away; nothing is reported afterwards.
    void cancel() override;

private:
    QwenStreamingASRProvider(SpeechConfiguration configuration, std::shared_ptr<SerialQueue> queue, Connect connect,
                             Scheduler& scheduler);

    enum class Timeout { startup, final };

    void sendControl(const QString& action, const QJsonObject& payload);
    void drain();
    void receive();
    std::optional<AnyError> handle(const QByteArray& bytes);
    void fail(const AnyError& error);
    WorkItem arm(Timeout timeout, double seconds);
    void expire(Timeout timeout);

    Connect connect;
    Scheduler& scheduler;
    std::shared_ptr<SpeechWebSocket> socket;
    bool started = false;
    bool active = false;
    bool ending = false;
    bool finishSent = false;
    bool sending = false;
    QByteArray buffered;
    TranscriptAccumulator accumulator;
    WorkItem startupTimeout;
    WorkItem finalTimeout;
};
