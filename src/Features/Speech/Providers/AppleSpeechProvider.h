#pragma once

#include "Features/Speech/SpeechProvider.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"
#include "Platform/SystemSpeechRecognizer.h"
#include "Platform/WorkItem.h"

#include <QLocale>
#include <QUrl>

#include <memory>

// Recognises speech with the system recogniser: live buffers for dictation and the recognition
// test, or a whole audio file for file transcription. Every recognition ends with exactly one
// final result or one error; when the recogniser's final answer is late after the audio ended,
// the last partial text stands in for it. Errors are AppleSpeechError values.
class AppleSpeechProvider final : public SpeechProvider, public std::enable_shared_from_this<AppleSpeechProvider> {
public:
    // How long the final answer may take after the audio ended. On-device recognition gets the
    // longer wait, also when it is the only kind the recogniser has.
    static constexpr double finalAnswerWait = 2;
    static constexpr double onDeviceFinalAnswerWait = 10;

    static std::shared_ptr<AppleSpeechProvider>
    make(const QLocale& locale, std::shared_ptr<SerialQueue> queue, bool requiresOnDeviceRecognition,
         SystemSpeechRecognizer::Maker makeRecognizer = SystemSpeechRecognizer::make,
         Scheduler& scheduler = MainScheduler::shared());

    // The recognition language.
    const QLocale locale;
    // Where every answer is handled and every callback made; callers call from here too.
    const std::shared_ptr<SerialQueue> queue;
    // Recognise on this computer only.
    const bool requiresOnDeviceRecognition;

    std::optional<AnyError> start() override;
    std::optional<AnyError> append(const AudioPCMBuffer& buffer) override;
    std::optional<AnyError> finish() override;
    void cancel() override;

    // Recognises a whole audio file; no finish() follows.
    std::optional<AnyError> start(const QUrl& url);
    // Configures a request for a recogniser with these capabilities.
    std::optional<AnyError> prepare(SystemSpeechRecognizer::Request& request, bool isAvailable,
                                    bool supportsOnDeviceRecognition) const;

private:
    using Request = SystemSpeechRecognizer::Request;

    AppleSpeechProvider(const QLocale& locale, std::shared_ptr<SerialQueue> queue, bool requiresOnDeviceRecognition,
                        SystemSpeechRecognizer::Maker makeRecognizer, Scheduler& scheduler);
    std::optional<AnyError> recognize(Request request);
    void handle(const std::shared_ptr<const Request>& answered, std::optional<SystemSpeechRecognizer::Result> result,
                std::optional<SystemSpeechRecognizer::Error> error);
    void deliverFallback();

    const SystemSpeechRecognizer::Maker makeRecognizer;
    Scheduler& scheduler;
    std::shared_ptr<const Request> request;
    std::shared_ptr<SystemSpeechRecognizer::Task> task;
    WorkItem fallback;
    QString latest;
    bool recognizesOnDevice = false;
};
