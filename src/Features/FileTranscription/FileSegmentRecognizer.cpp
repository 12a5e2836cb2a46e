#include "Features/FileTranscription/FileSegmentRecognizer.h"

#include "Features/FileTranscription/FileAudioFeeder.h"
#include "Features/FileTranscription/FileTranscriptionLimits.h"
#include "Features/Speech/AudioPCMEncoder.h"
#include "Features/Speech/Providers/AppleSpeechProvider.h"
#include "Features/Speech/Providers/FileASRProvider.h"
#include "Platform/AtomicFile.h"

namespace {

constexpr qsizetype wavHeaderBytes = 44;

// The language an upload names: the configuration's only hint, none with several or none.
std::optional<QString> uploadLanguage(const SpeechConfiguration& configuration)
{
    if (configuration.languageHints && configuration.languageHints->size() == 1)
        return configuration.languageHints->first();
    return std::nullopt;
}

} // namespace

std::shared_ptr<FileSegmentRecognizer> FileSegmentRecognizer::make(SessionMaker makeHTTPSession,
                                                                   SystemSpeechRecognizer::Maker makeRecognizer,
                                                                   QwenStreamingASRProvider::Connect connect,
                                                                   Scheduler& scheduler)
{
    return std::shared_ptr<FileSegmentRecognizer>(
        new FileSegmentRecognizer(std::move(makeHTTPSession), std::move(makeRecognizer), std::move(connect), scheduler));
}

FileSegmentRecognizer::FileSegmentRecognizer(SessionMaker makeHTTPSession, SystemSpeechRecognizer::Maker makeRecognizer,
                                             QwenStreamingASRProvider::Connect connect, Scheduler& scheduler)
    : makeHTTPSession(std::move(makeHTTPSession)), makeRecognizer(std::move(makeRecognizer)),
      connect(std::move(connect)), scheduler(scheduler)
{
}

ServiceHTTP::Session FileSegmentRecognizer::defaultSession()
{
    return ServiceHTTP::shared().makeSession({uploadRequestTimeout, 180});
}

std::optional<AnyError> FileSegmentRecognizer::start(const QByteArray& pcm, const QUrl& url,
                                                     const SpeechConfiguration& configuration, const QLocale& locale,
                                                     std::shared_ptr<SerialQueue> queue,
                                                     std::function<void(double)> progress, Completion completion)
{
    using Provider = SpeechConfiguration::Provider;
    const std::weak_ptr<FileSegmentRecognizer> weak = weak_from_this();
    const auto deliver = [weak, completion](const Result<FileSegmentTranscript, AnyError>& outcome) {
        auto self = weak.lock();
        if (!self || self->finished)
            return;
        self->finished = true;
        completion(outcome);
    };
    auto timed = std::make_shared<QList<ASRTranscriptSegment>>();
    const auto onResult = [deliver, timed](const QString& text, bool isFinal) {
        if (isFinal)
            deliver(FileSegmentTranscript{text, *timed});
    };
    const auto onError = [deliver](const AnyError& error) { deliver(error); };

    switch (configuration.provider) {
    case Provider::deepseek:
    case Provider::groq:
    case Provider::openAI: {
        auto upload = FileASRProvider::make(configuration, queue, makeHTTPSession(),
                                            FileTranscriptionLimits(configuration.provider).bytes - wavHeaderBytes,
                                            uploadRequestTimeout, uploadLanguage(configuration),
                                            configuration.provider == Provider::groq);
        upload->onResult = onResult;
        upload->onError = onError;
        upload->onSegments = [timed](const QList<ASRTranscriptSegment>& segments) { *timed = segments; };
        stopRecognition = [upload] { upload->cancel(); };
        if (auto error = upload->start())
            return error;
        upload->append(pcm);
        upload->finish();
        return std::nullopt;
    }
    case Provider::apple:
    case Provider::appleOnDevice: {
        if (!AtomicFile::write(url.toLocalFile(), AudioPCMEncoder::wav(pcm)).isEmpty())
            return AnyError(FileTranscriptionError(FileTranscriptionError::Code::storage));
        auto system = AppleSpeechProvider::make(locale, queue, configuration.provider == Provider::appleOnDevice,
                                                makeRecognizer, scheduler);
        system->onResult = onResult;
        system->onError = onError;
        stopRecognition = [system] { system->cancel(); };
        return system->start(url);
    }
    case Provider::qwen:
        break;
    }
    auto streaming = QwenStreamingASRProvider::make(configuration, queue, connect, scheduler);
    auto feeder = std::make_shared<FileAudioFeeder>(pcm, streaming, queue, scheduler);
    feeder->onProgress = std::move(progress);
    streaming->onResult = onResult;
    streaming->onError = onError;
    stopRecognition = [feeder, streaming] {
        feeder->end();
        streaming->cancel();
    };
    return feeder->start();
}

void FileSegmentRecognizer::stop()
{
    finished = true;
    if (auto stopping = std::exchange(stopRecognition, nullptr))
        stopping();
}
