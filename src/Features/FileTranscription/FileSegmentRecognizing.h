#pragma once

#include "Features/FileTranscription/FileSegmentTranscript.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Platform/AnyError.h"
#include "Platform/Result.h"
#include "Platform/SerialQueue.h"

#include <QByteArray>
#include <QLocale>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// How the file-transcription service recognises one segment; a recogniser serves one segment.
class FileSegmentRecognizing {
public:
    using Completion = std::function<void(const Result<FileSegmentTranscript, AnyError>& outcome)>;

    virtual ~FileSegmentRecognizing() = default;

    // Recognises pcm (16 kHz mono 16-bit little-endian, no header) with the configured service.
    // url is where a WAV copy may be written. Called on queue, where progress (the fraction of the
    // segment handed over) and the one completion are called. A returned error ends the segment
    // and no completion follows.
    virtual std::optional<AnyError> start(const QByteArray& pcm, const QUrl& url, const SpeechConfiguration& configuration,
                                          const QLocale& locale, std::shared_ptr<SerialQueue> queue,
                                          std::function<void(double)> progress, Completion completion)
        = 0;
    // Abandons the recognition; no completion follows. Called on the queue.
    virtual void stop() = 0;
};
