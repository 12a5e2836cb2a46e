#include "Features/Speech/Providers/AppleSpeechProvider.h"

#include "Features/Speech/Providers/AppleSpeechError.h"

std::shared_ptr<AppleSpeechProvider> AppleSpeechProvider::make(const QLocale& locale, std::shared_ptr<SerialQueue> queue,
                                                               bool requiresOnDeviceRecognition,
                                                               SystemSpeechRecognizer::Maker makeRecognizer,
                                                               Scheduler& scheduler)
{
    return std::shared_ptr<AppleSpeechProvider>(new AppleSpeechProvider(
        locale, std::move(queue), requiresOnDeviceRecognition, std::move(makeRecognizer), scheduler));
}

AppleSpeechProvider::AppleSpeechProvider(const QLocale& locale, std::shared_ptr<SerialQueue> queue,
                                         bool requiresOnDeviceRecognition,
                                         SystemSpeechRecognizer::Maker makeRecognizer, Scheduler& scheduler)
    : locale(locale), queue(std::move(queue)), requiresOnDeviceRecognition(requiresOnDeviceRecognition),
      makeRecognizer(std::move(makeRecognizer)), scheduler(scheduler)
{
}

std::optional<AnyError> AppleSpeechProvider::start()
{
    return recognize(Request{Request::Source::liveAudio, {}});
}

std::optional<AnyError> AppleSpeechProvider::start(const QUrl& url)
{
    return recognize(Request{Request::Source::file, url});
}

std::optional<AnyError> AppleSpeechProvider::prepare(Request& configured, bool isAvailable,
                                                     bool supportsOnDeviceRecognition) const
{
    if (requiresOnDeviceRecognition) {
        if (!supportsOnDeviceRecognition)
            return AppleSpeechError::onDeviceUnavailable();
        configured.requiresOnDeviceRecognition = true;
    } else if (!isAvailable) {
        return AppleSpeechError::unavailable();
    }
    configured.shouldReportPartialResults = true;
    configured.addsPunctuation = true;
    return std::nullopt;
}

std::optional<AnyError> AppleSpeechProvider::recognize(Request configured)
{
    // A provider restarted while busy leaves no recognition running in the background.
    if (request)
        cancel();
    const auto recognizer = makeRecognizer ? makeRecognizer(locale) : nullptr;
    if (!recognizer) {
        if (requiresOnDeviceRecognition)
            return AppleSpeechError::onDeviceUnavailable();
        return AppleSpeechError::unavailable();
    }
    if (auto error = prepare(configured, recognizer->isAvailable(), recognizer->supportsOnDeviceRecognition()))
        return error;

    auto current = std::make_shared<const Request>(std::move(configured));
    request = current;
    recognizesOnDevice = current->requiresOnDeviceRecognition || recognizer->recognizesOnDeviceOnly();
    // The recogniser answers on its own thread; the answer is handled on queue, and only while
    // its request is still the current one.
    task = recognizer->recognize(
        *current, [weak = weak_from_this(), current, queue = queue](std::optional<SystemSpeechRecognizer::Result> result,
                                                                    std::optional<SystemSpeechRecognizer::Error> error) {
            queue->async([weak, current, result = std::move(result), error = std::move(error)] {
                if (auto self = weak.lock())
                    self->handle(current, result, error);
            });
        });
    return std::nullopt;
}

void AppleSpeechProvider::handle(const std::shared_ptr<const Request>& answered,
                                 std::optional<SystemSpeechRecognizer::Result> result,
                                 std::optional<SystemSpeechRecognizer::Error> error)
{
    if (!answered || answered != request)
        return;
    if (result) {
        latest = result->formattedText;
        if (result->isFinal) {
            const QString text = latest;
            cancel();
            if (onResult)
                onResult(text, true);
        } else if (onResult) {
            onResult(latest, false);
        }
    }
    if (!error || answered != request)
        return;
    if (answered->source == Request::Source::liveAudio) {
        // The recogniser's own answer to a cancelled task.
        if (error->code == SystemSpeechRecognizer::cancelledCode)
            return;
        cancel();
        if (onError)
            onError(AppleSpeechError::recognitionFailed(error->domain, error->code));
        return;
    }
    cancel();
    if (error->domain == SystemSpeechRecognizer::errorDomain && error->code == SystemSpeechRecognizer::noSpeechCode) {
        if (onResult)
            onResult(QString(), true);
    } else if (onError) {
        onError(AppleSpeechError::recognitionFailed(error->domain, error->code));
    }
}

std::optional<AnyError> AppleSpeechProvider::append(const AudioPCMBuffer& buffer)
{
    if (request && request->source == Request::Source::liveAudio && task)
        task->append(buffer);
    return std::nullopt;
}

std::optional<AnyError> AppleSpeechProvider::finish()
{
    if (!request || request->source != Request::Source::liveAudio)
        return std::nullopt;
    if (task)
        task->endAudio();
    fallback.cancel();
    fallback = WorkItem([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->deliverFallback();
    });
    const double wait = recognizesOnDevice ? onDeviceFinalAnswerWait : finalAnswerWait;
    scheduler.after(wait, [item = fallback, weakQueue = std::weak_ptr<SerialQueue>(queue)]() mutable {
        if (auto target = weakQueue.lock())
            target->async([item]() mutable { item.perform(); });
    });
    return std::nullopt;
}

void AppleSpeechProvider::deliverFallback()
{
    if (!request)
        return;
    const QString text = latest;
    cancel();
    if (onResult)
        onResult(text, true);
}

void AppleSpeechProvider::cancel()
{
    fallback.cancel();
    fallback = WorkItem();
    auto ending = std::move(task);
    request = nullptr;
    task = nullptr;
    if (ending)
        ending->cancel();
    latest.clear();
}
