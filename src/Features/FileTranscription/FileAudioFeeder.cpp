#include "Features/FileTranscription/FileAudioFeeder.h"

FileAudioFeeder::FileAudioFeeder(QByteArray pcm, std::shared_ptr<QwenStreamingASRProvider> provider,
                                 std::shared_ptr<SerialQueue> queue, Scheduler& scheduler)
    : pcm(std::move(pcm)), provider(std::move(provider)), queue(std::move(queue)), scheduler(scheduler)
{
}

std::optional<AnyError> FileAudioFeeder::start()
{
    const std::weak_ptr<FileAudioFeeder> weak = weak_from_this();
    provider->onReady = [weak] {
        if (auto self = weak.lock())
            self->sendNext();
    };
    provider->onDrained = [weak] {
        if (auto self = weak.lock())
            self->scheduleNext();
    };
    return provider->start();
}

void FileAudioFeeder::sendNext()
{
    if (ended || cancellation.isCancelled())
        return;
    if (offset >= pcm.size()) {
        ended = true;
        provider->finish();
        return;
    }
    const qsizetype size = std::min(chunkBytes, pcm.size() - offset);
    const QByteArray chunk = pcm.mid(offset, size);
    offset += size;
    provider->append(chunk);
    if (onProgress)
        onProgress(double(offset) / double(pcm.size()));
}

void FileAudioFeeder::scheduleNext()
{
    if (scheduled || ended)
        return;
    scheduled = true;
    const std::weak_ptr<FileAudioFeeder> weak = weak_from_this();
    scheduler.after(pause, [weak, queue = queue] {
        queue->async([weak] {
            if (auto self = weak.lock()) {
                self->scheduled = false;
                self->sendNext();
            }
        });
    });
}
