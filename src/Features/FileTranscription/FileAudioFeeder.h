#pragma once

#include "Features/FileTranscription/FileTranscriptionCancellation.h"
#include "Features/Speech/Providers/QwenStreamingASRProvider.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"

#include <QByteArray>

#include <functional>
#include <memory>

// Paces one segment into the streaming recogniser no faster than real time: the first 3,200-byte
// chunk (0.1 s) when the service accepts audio, each later one 0.1 s after the provider has sent
// everything it was given, so its buffer never holds more than one chunk. Everything runs on queue.
class FileAudioFeeder : public std::enable_shared_from_this<FileAudioFeeder> {
public:
    static constexpr qsizetype chunkBytes = 3200;
    static constexpr double pause = 0.1;

    // The pause is measured by scheduler.
    FileAudioFeeder(QByteArray pcm, std::shared_ptr<QwenStreamingASRProvider> provider,
                    std::shared_ptr<SerialQueue> queue, Scheduler& scheduler = MainScheduler::shared());

    // The fraction of the segment handed to the provider after each chunk.
    std::function<void(double)> onProgress;

    const QByteArray pcm;
    const std::shared_ptr<QwenStreamingASRProvider> provider;
    const std::shared_ptr<SerialQueue> queue;
    // Set to stop feeding; the provider is then not finished.
    FileTranscriptionCancellation cancellation;

    // Takes over the provider's ready and drained callbacks and starts it; its error is returned.
    std::optional<AnyError> start();
    void sendNext();
    void scheduleNext();
    // No more sends, whatever the provider reports.
    void end() { ended = true; }

private:
    Scheduler& scheduler;
    qsizetype offset = 0;
    bool scheduled = false;
    bool ended = false;
};
