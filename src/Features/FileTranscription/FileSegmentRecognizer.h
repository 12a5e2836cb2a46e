#pragma once

#include "Features/FileTranscription/FileSegmentRecognizing.h"
#include "Features/Speech/Providers/QwenStreamingASRProvider.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Scheduler.h"
#include "Platform/SystemSpeechRecognizer.h"

#include <functional>
#include <memory>

// Recognises one segment with the recognisers of live dictation: one upload of the whole segment
// for the upload services, the system recogniser reading a WAV copy, or the streaming service fed
// at real-time pace. Delivers exactly one outcome unless stopped; nothing after stop().
class FileSegmentRecognizer final : public FileSegmentRecognizing,
                                    public std::enable_shared_from_this<FileSegmentRecognizer> {
public:
    using SessionMaker = std::function<ServiceHTTP::Session()>;

    // Request time-out of an upload, in seconds.
    static constexpr double uploadRequestTimeout = 60;

    // The providers' own time-outs and the feeder's pace are measured by scheduler.
    static std::shared_ptr<FileSegmentRecognizer>
    make(SessionMaker makeHTTPSession, SystemSpeechRecognizer::Maker makeRecognizer = SystemSpeechRecognizer::make,
         QwenStreamingASRProvider::Connect connect = QwenStreamingASRProvider::defaultConnect(),
         Scheduler& scheduler = MainScheduler::shared());
    // The session of the service's uploads: 60 s between data, 180 s in all.
    static ServiceHTTP::Session defaultSession();

    std::optional<AnyError> start(const QByteArray& pcm, const QUrl& url, const SpeechConfiguration& configuration,
                                  const QLocale& locale, std::shared_ptr<SerialQueue> queue,
                                  std::function<void(double)> progress, Completion completion) override;
    void stop() override;

private:
    FileSegmentRecognizer(SessionMaker makeHTTPSession, SystemSpeechRecognizer::Maker makeRecognizer,
                          QwenStreamingASRProvider::Connect connect, Scheduler& scheduler);

    const SessionMaker makeHTTPSession;
    const SystemSpeechRecognizer::Maker makeRecognizer;
    const QwenStreamingASRProvider::Connect connect;
    Scheduler& scheduler;
    std::function<void()> stopRecognition;
    bool finished = false;
};
