#include "Features/Speech/SpeechRecognitionTest.h"

#include "Features/Localization/L10n.h"
#include "Features/Speech/AudioCapture.h"
#include "Features/Speech/Providers/AppleSpeechError.h"
#include "Features/Speech/SpeechProviderFactory.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Platform/AudioFile.h"
#include "Platform/MainQueue.h"

#include <QFileInfo>

namespace {

// Configuration and recogniser errors explain themselves; anything else that goes wrong while
// playing the sample reads as a service that gave no usable result.
AnyError passedOn(const AnyError& error)
{
    if (error.is<SpeechConfigurationError>() || error.is<AppleSpeechError>())
        return error;
    return ServiceError::invalidResponse();
}

} // namespace

QString SpeechRecognitionTest::samplePath()
{
    return L10n::resources().rootPath() + QStringLiteral("/recognition-test.wav");
}

std::shared_ptr<SpeechRecognitionTest> SpeechRecognitionTest::make(ProviderMaker makeProvider, Scheduler& scheduler,
                                                                   QString sample)
{
    return std::shared_ptr<SpeechRecognitionTest>(
        new SpeechRecognitionTest(std::move(makeProvider), scheduler, std::move(sample)));
}

SpeechRecognitionTest::SpeechRecognitionTest(ProviderMaker makeProvider, Scheduler& scheduler, QString sample)
    : queue(std::make_shared<SerialQueue>(QStringLiteral("Tolvane.speech-test"))),
      makeProvider(makeProvider ? std::move(makeProvider) : ProviderMaker(&SpeechProviderFactory::make)),
      scheduler(scheduler), sample(std::move(sample))
{
}

void SpeechRecognitionTest::start(const SpeechConfiguration& configuration, const QLocale& locale,
                                  Completion completion)
{
    queue->async([weak = weak_from_this(), configuration, locale, completion = std::move(completion)] {
        if (auto self = weak.lock())
            self->run(configuration, locale, completion);
    });
}

void SpeechRecognitionTest::cancel()
{
    // The caller usually lets go of the test right after cancelling it: the cancel keeps it alive
    // until its recogniser and request are stopped.
    queue->async([self = shared_from_this()] {
        self->active = false;
        self->stop();
    });
}

void SpeechRecognitionTest::stop()
{
    timeout.cancel();
    timeout = WorkItem();
    if (provider) {
        provider->cancel();
        provider = nullptr;
    }
}

void SpeechRecognitionTest::end(const Result<QString, AnyError>& result, const Completion& completion)
{
    if (!active)
        return;
    active = false;
    stop();
    MainQueue::async([completion, result] {
        if (completion)
            completion(result);
    });
}

void SpeechRecognitionTest::run(const SpeechConfiguration& configuration, const QLocale& locale,
                                Completion completion)
{
    active = true;
    const std::weak_ptr<SpeechRecognitionTest> weak = weak_from_this();
    const auto finish = [weak, completion](const Result<QString, AnyError>& result) {
        if (auto self = weak.lock())
            self->end(result, completion);
    };

    if (auto invalid = configuration.validate())
        return finish(AnyError(*invalid));
    if (!QFileInfo::exists(sample))
        return finish(AnyError(ServiceError::invalidResponse()));
    provider = makeProvider(configuration, locale, queue);
    if (!provider)
        return finish(AnyError(ServiceError::invalidResponse()));
    // This test's own recogniser: a later outcome may already have dropped the field.
    const auto recognizer = provider;
    recognizer->onResult = [finish](const QString& text, bool isFinal) {
        if (!isFinal)
            return;
        if (text.trimmed().isEmpty())
            finish(AnyError(ServiceError::invalidResponse()));
        else
            finish(text);
    };
    recognizer->onError = [finish](const AnyError& error) { finish(error); };

    if (auto error = recognizer->start())
        return finish(passedOn(*error));
    auto file = AudioFile::open(sample);
    if (!file)
        return finish(AnyError(ServiceError::invalidResponse()));
    auto buffer = AudioPCMBuffer::make(file->processingFormat(), 1024);
    if (!buffer)
        return finish(passedOn(AudioCapture::AudioError::conversion));
    // The whole sample goes in at once, not paced like a microphone.
    while (active && file->framePosition() < file->length()) {
        if (!file->read(*buffer))
            return finish(AnyError(ServiceError::invalidResponse()));
        if (auto error = recognizer->append(*buffer))
            return finish(passedOn(*error));
    }
    if (!active)
        return;
    if (auto error = recognizer->finish())
        return finish(passedOn(*error));
    if (!active)
        return;

    timeout = WorkItem([finish] { finish(AnyError(ServiceError::timeout())); });
    scheduler.after(timeoutSeconds, [item = timeout, weakQueue = std::weak_ptr<SerialQueue>(queue)]() mutable {
        if (auto target = weakQueue.lock())
            target->async([item]() mutable { item.perform(); });
    });
}
