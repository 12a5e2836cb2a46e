#include "Features/FileTranscription/FileTranscriptionService.h"

#include "Features/FileTranscription/FileAudioSegments.h"
#include "Features/FileTranscription/FileMediaReader.h"
#include "Features/FileTranscription/FileTranscriptionLimits.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/Localization/L10n.h"
#include "Features/Permissions/PermissionManager.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Platform/MainQueue.h"
#include "Platform/PoolWork.h"
#include "Platform/UserDefaults.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace {

using Code = FileTranscriptionError::Code;
using Phase = FileTranscriptionPhase;

constexpr double framesPerSecond = 16'000;
const QString selectedLocaleCodeKey = QStringLiteral("selectedLocaleCode");

AnyError failure(Code code)
{
    return FileTranscriptionError(code);
}

} // namespace

FileTranscriptionService::FileTranscriptionService(SpeechConfigurationStore& store, VoiceHistoryStore& history,
                                                   UserDefaults& defaults,
                                                   FileSegmentRecognizer::SessionMaker makeHTTPSession,
                                                   RecognizerMaker makeSegmentRecognizer,
                                                   AuthorizationRequest requestSpeechAuthorization,
                                                   Scheduler& scheduler)
    : speechStore(store), defaults(defaults), history(history),
      makeSegmentRecognizer(std::move(makeSegmentRecognizer)),
      requestSpeechAuthorization(std::move(requestSpeechAuthorization)), scheduler(scheduler),
      currentOptions(FileTranscriptionOptions::load(defaults))
{
    if (!this->makeSegmentRecognizer) {
        this->makeSegmentRecognizer = [makeHTTPSession = std::move(makeHTTPSession)] {
            return std::shared_ptr<FileSegmentRecognizing>(FileSegmentRecognizer::make(makeHTTPSession));
        };
    }
    workers.setMaxThreadCount(2);
}

FileTranscriptionService::~FileTranscriptionService()
{
    cancellation->cancel();
    timeout.cancel();
    if (auto running = std::exchange(recognizer, nullptr))
        queue->async([running] { running->stop(); });
    if (prepared)
        removeLater(*prepared);
    workers.waitForDone();
    queue->drain();
}

FileTranscriptionService::AuthorizationRequest FileTranscriptionService::defaultAuthorization()
{
    return [](std::function<void(bool)> completion) {
        PermissionManager::requestFileSpeechAuthorization(std::move(completion));
    };
}

double FileTranscriptionService::conversionTimeout(double duration)
{
    return std::clamp(duration * 0.25 + 60, 120.0, 1800.0);
}

// MARK: - Job control

void FileTranscriptionService::setPhase(Phase phase)
{
    const bool wasBusy = isBusy(currentPhase);
    currentPhase = phase;
    if (wasBusy != isBusy(phase) && onBusyChanged)
        onBusyChanged(isBusy(phase));
    changed();
}

void FileTranscriptionService::changed()
{
    if (onChange)
        onChange();
}

void FileTranscriptionService::reset()
{
    id = QUuid::createUuid();
    resetResources();
    cancellation = std::make_shared<FileTranscriptionCancellation>();
    lastError.reset();
    fraction.reset();
    savingHistory = false;
}

void FileTranscriptionService::resetResources()
{
    cancellation->cancel();
    timeout.cancel();
    stopRecognition();
    if (auto audio = std::exchange(prepared, std::nullopt))
        removeLater(*audio);
    fraction.reset();
}

void FileTranscriptionService::stopRecognition()
{
    segmentID = QUuid::createUuid();
    timeout.cancel();
    if (auto running = std::exchange(recognizer, nullptr))
        queue->async([running] { running->stop(); });
}

void FileTranscriptionService::removeLater(const PreparedFileAudio& audio)
{
    // On the queue, so that a recogniser stopped before is done with its segment file.
    queue->async([audio] { audio.remove(); });
}

void FileTranscriptionService::background(std::function<void()> work)
{
    PoolWork::start(workers, std::move(work));
}

void FileTranscriptionService::scheduleTimeout(double seconds)
{
    timeout.cancel();
    deadline = scheduler.uptime() + seconds;
    const QPointer<FileTranscriptionService> self(this);
    const QUuid job = id;
    timeout = scheduler.after(seconds, [self, job] {
        if (self)
            self->fail(ServiceError::timeout(), job);
    });
}

bool FileTranscriptionService::pastDeadline() const
{
    return scheduler.uptime() > deadline;
}

void FileTranscriptionService::fail(const AnyError& error, const QUuid& job, bool resumable)
{
    if (job != id || !isBusy(currentPhase))
        return;
    id = QUuid::createUuid();
    cancellation->cancel();
    stopRecognition();
    lastError = error;
    // Audio kept for resuming is the only reason to keep it; a job that cannot resume (no speech in
    // the whole file, a failure before recognition, audio that can no longer be read) gives it back
    // before the failure is shown, so that the pane never offers to resume it.
    if (prepared && (!resumable || nextSegment >= segments.size())) {
        removeLater(*prepared);
        prepared.reset();
    }
    setPhase(Phase::failed);
}

void FileTranscriptionService::clearResults()
{
    text.clear();
    saved = false;
    completedDuration.reset();
    transcriptSegments.clear();
    doubtful.clear();
    included.clear();
}

std::optional<SpeechConfiguration> FileTranscriptionService::derivedConfiguration() const
{
    return currentOptions.configuration(speechStore);
}

void FileTranscriptionService::select(const QList<QUrl>& urls)
{
    if (isBusy(currentPhase) || savingHistory)
        return;
    if (urls.size() != 1) {
        lastError = failure(Code::singleFile);
        changed();
        return;
    }
    reset();
    mediaInfo.reset();
    clearResults();
    segments.clear();
    nextSegment = 0;
    current = 0;
    jobConfiguration = derivedConfiguration();
    setPhase(Phase::inspecting);

    const QPointer<FileTranscriptionService> self(this);
    const QUuid job = id;
    const auto jobCancellation = cancellation;
    const QUrl url = urls.first();
    scheduleTimeout(inspectionTimeout);
    background([self, job, jobCancellation, url] {
        const auto outcome = FileMediaReader::inspect(url, *jobCancellation);
        MainQueue::async([self, job, outcome] {
            if (self)
                self->inspected(job, outcome);
        });
    });
}

void FileTranscriptionService::inspected(const QUuid& job, const Result<FileMediaInfo, AnyError>& outcome)
{
    if (!outcome) {
        fail(outcome.error(), job);
        return;
    }
    if (job != id)
        return;
    if (pastDeadline()) {
        fail(ServiceError::timeout(), job);
        return;
    }
    timeout.cancel();
    mediaInfo = outcome.value();
    if (!jobConfiguration) {
        fail(failure(Code::configuration), job);
        return;
    }
    if (const auto invalid = FileTranscriptionLimits::validate(mediaInfo->duration)) {
        fail(*invalid, job);
        return;
    }
    setPhase(Phase::ready);
}

void FileTranscriptionService::start()
{
    if (isBusy(currentPhase) || savingHistory || !mediaInfo)
        return;
    if (canResume() && jobConfiguration == derivedConfiguration()) {
        id = QUuid::createUuid();
        cancellation = std::make_shared<FileTranscriptionCancellation>();
        lastError.reset();
        if (onWillStart)
            onWillStart();
        recognizeNext(id);
        return;
    }
    reset();
    clearResults();
    segments.clear();
    nextSegment = 0;
    current = 0;
    jobConfiguration = derivedConfiguration();
    const auto refuse = [this](const AnyError& error) {
        lastError = error;
        setPhase(Phase::failed);
    };
    if (!jobConfiguration)
        return refuse(failure(Code::configuration));
    if (const auto invalid = jobConfiguration->validate())
        return refuse(*invalid);
    if (const auto invalid = FileTranscriptionLimits::validate(mediaInfo->duration))
        return refuse(*invalid);
    language.reset();
    if (SpeechConfiguration::usesAppleSpeech(jobConfiguration->provider)) {
        const QString code = defaults.string(selectedLocaleCodeKey).value_or(defaultLocaleCode);
        if (!code.isEmpty())
            language = code;
    }
    if (onWillStart)
        onWillStart();

    const QUuid job = id;
    const FileMediaInfo facts = *mediaInfo;
    if (!SpeechConfiguration::usesAppleSpeech(jobConfiguration->provider)) {
        convert(job, facts);
        return;
    }
    setPhase(Phase::authorizing);
    const QPointer<FileTranscriptionService> self(this);
    requestSpeechAuthorization([self, job, facts](bool granted) {
        if (!self || job != self->id || self->currentPhase != Phase::authorizing)
            return;
        if (!granted)
            self->fail(failure(Code::permission), job);
        else
            self->convert(job, facts);
    });
}

void FileTranscriptionService::convert(const QUuid& job, const FileMediaInfo& facts)
{
    if (!jobConfiguration)
        return;
    setPhase(Phase::converting);
    scheduleTimeout(conversionTimeout(facts.duration));
    const QPointer<FileTranscriptionService> self(this);
    const auto jobCancellation = cancellation;
    const FileTranscriptionLimits limits(jobConfiguration->provider);
    const std::function<void(double)> progress = [self, job](double value) {
        MainQueue::async([self, job, value] {
            if (!self || job != self->id || self->currentPhase != Phase::converting)
                return;
            self->fraction = value;
            self->changed();
        });
    };
    background([self, job, jobCancellation, limits, progress, url = facts.url] {
        auto reinspected = FileMediaReader::inspect(url, *jobCancellation);
        if (!reinspected) {
            MainQueue::async([self, job, error = reinspected.error()] {
                if (self)
                    self->fail(error, job);
            });
            return;
        }
        const auto outcome = FileMediaReader::prepare(reinspected.value(), limits, *jobCancellation, progress);
        // A job given up meanwhile never sees this audio: it goes before the worker is done, so
        // that nothing is left behind once the workers have finished.
        if (outcome && jobCancellation->isCancelled()) {
            outcome.value().remove();
            return;
        }
        MainQueue::async([self, job, facts = reinspected.value(), outcome] {
            if (self)
                self->decoded(job, facts, outcome);
            else if (outcome)
                outcome.value().remove();
        });
    });
}

void FileTranscriptionService::decoded(const QUuid& job, const FileMediaInfo& facts,
                                       const Result<PreparedFileAudio, AnyError>& outcome)
{
    if (!outcome) {
        fail(outcome.error(), job);
        return;
    }
    const PreparedFileAudio audio = outcome.value();
    if (job != id) {
        removeLater(audio);
        return;
    }
    if (pastDeadline()) {
        removeLater(audio);
        fail(ServiceError::timeout(), job);
        return;
    }
    const QPointer<FileTranscriptionService> self(this);
    const auto jobCancellation = cancellation;
    const FileTranscriptionLimits limits(jobConfiguration->provider);
    background([self, job, facts, audio, limits, jobCancellation] {
        const auto plan = FileAudioSegments::plan(audio, limits, *jobCancellation);
        if (jobCancellation->isCancelled()) {
            audio.remove();
            return;
        }
        MainQueue::async([self, job, facts, audio, plan] {
            if (self)
                self->planned(job, facts, audio, plan);
            else
                audio.remove();
        });
    });
}

void FileTranscriptionService::planned(const QUuid& job, const FileMediaInfo& facts, const PreparedFileAudio& audio,
                                       const Result<QList<FrameRange>, AnyError>& plan)
{
    if (!plan || job != id || pastDeadline()) {
        removeLater(audio);
        if (!plan)
            fail(plan.error(), job);
        else if (job == id)
            fail(ServiceError::timeout(), job);
        return;
    }
    mediaInfo = facts;
    prepared = audio;
    segments = plan.value();
    nextSegment = 0;
    recognizeNext(job);
}

// MARK: - Recognition

void FileTranscriptionService::recognizeNext(const QUuid& job)
{
    if (!jobConfiguration || !prepared || nextSegment >= segments.size())
        return;
    const FrameRange range = segments[nextSegment];
    current = nextSegment + 1;
    const PreparedFileAudio audio = *prepared;
    fraction = double(range.lowerBound) / double(audio.frames);
    setPhase(Phase::recognizing);

    switch (jobConfiguration->provider) {
    case SpeechConfiguration::Provider::apple:
    case SpeechConfiguration::Provider::appleOnDevice:
        scheduleTimeout(systemSegmentTimeout);
        break;
    case SpeechConfiguration::Provider::qwen:
        scheduleTimeout(double(range.count()) / framesPerSecond + streamingSegmentMargin);
        break;
    case SpeechConfiguration::Provider::deepseek:
    case SpeechConfiguration::Provider::groq:
    case SpeechConfiguration::Provider::openAI:
        scheduleTimeout(uploadSegmentTimeout);
        break;
    }
    segmentID = QUuid::createUuid();
    recognizer = makeSegmentRecognizer();
    const QLocale locale = language ? QLocale(*language) : QLocale::system();
    const QUrl url = QUrl::fromLocalFile(QFileInfo(audio.url.toLocalFile()).absolutePath() + QLatin1Char('/') + segmentFileName);

    const QPointer<FileTranscriptionService> self(this);
    const QUuid segment = segmentID;
    const auto progress = [self, job, segment, range, frames = audio.frames](double value) {
        MainQueue::async([self, job, segment, range, frames, value] {
            if (!self || job != self->id || segment != self->segmentID || self->currentPhase != Phase::recognizing)
                return;
            self->fraction = (double(range.lowerBound) + double(range.count()) * value) / double(frames);
            self->changed();
        });
    };
    const auto completion = [self, job, segment, range](const Result<FileSegmentTranscript, AnyError>& outcome) {
        MainQueue::async([self, job, segment, range, outcome] {
            if (self)
                self->completeSegment(job, segment, range, outcome);
        });
    };
    const auto refuse = [self, job, segment](const AnyError& error) {
        MainQueue::async([self, job, segment, error] {
            if (self && segment == self->segmentID)
                self->fail(error, job);
        });
    };
    // Decoded audio that can no longer be read (removed or cut while the job ran) cannot serve a
    // retry either: the job fails without keeping it.
    const auto unreadable = [self, job, segment](const FileTranscriptionError& error) {
        MainQueue::async([self, job, segment, error] {
            if (self && segment == self->segmentID)
                self->fail(error, job, false);
        });
    };
    queue->async([jobCancellation = cancellation, audio, range, running = recognizer, url,
                  configuration = *jobConfiguration, locale, queue = queue, progress, completion, refuse, unreadable] {
        if (jobCancellation->isCancelled())
            return refuse(FileTranscriptionCancellation::Cancelled{});
        const auto pcm = audio.read(range);
        if (!pcm)
            return unreadable(pcm.error());
        if (jobCancellation->isCancelled())
            return refuse(FileTranscriptionCancellation::Cancelled{});
        if (auto error = running->start(pcm.value(), url, configuration, locale, queue, progress, completion))
            refuse(*error);
    });
}

void FileTranscriptionService::completeSegment(const QUuid& job, const QUuid& segment, const FrameRange& range,
                                               const Result<FileSegmentTranscript, AnyError>& outcome)
{
    if (job != id || segment != segmentID || currentPhase != Phase::recognizing)
        return;
    if (pastDeadline()) {
        fail(ServiceError::timeout(), job);
        return;
    }
    stopRecognition();
    if (!outcome) {
        fail(outcome.error(), job);
        return;
    }
    QList<ASRTranscriptSegment> recognised = outcome.value().segments;
    if (recognised.isEmpty()) {
        const QString trimmed = outcome.value().text.trimmed();
        if (!trimmed.isEmpty())
            recognised.append({QUuid::createUuid(), 0, double(range.count()) / framesPerSecond, trimmed, false});
    }
    const double offset = double(range.lowerBound) / framesPerSecond;
    for (ASRTranscriptSegment& piece : recognised) {
        piece.start += offset;
        piece.end += offset;
        transcriptSegments.append(piece);
        if (piece.needsReview)
            doubtful.append(piece);
    }
    updateResult();

    ++nextSegment;
    if (nextSegment < segments.size()) {
        recognizeNext(job);
        return;
    }
    if (transcriptSegments.isEmpty()) {
        fail(failure(Code::empty), job);
        return;
    }
    completedDuration = double(prepared ? prepared->frames : 0) / framesPerSecond;
    resetResources();
    if (!doubtful.isEmpty())
        setPhase(Phase::review);
    else
        saveHistory();
}

void FileTranscriptionService::updateResult()
{
    QStringList texts;
    for (const ASRTranscriptSegment& piece : transcriptSegments) {
        if (!piece.needsReview || included.contains(piece.id))
            texts.append(piece.text);
    }
    text = texts.join(QStringLiteral("\n\n"));
}

void FileTranscriptionService::includeReviewSegment(const QUuid& segment, bool include)
{
    if (currentPhase != Phase::review)
        return;
    const bool known = std::any_of(doubtful.cbegin(), doubtful.cend(),
                                   [&](const ASRTranscriptSegment& piece) { return piece.id == segment; });
    if (!known)
        return;
    if (include)
        included.insert(segment);
    else
        included.remove(segment);
    updateResult();
    changed();
}

void FileTranscriptionService::saveHistory()
{
    if (text.isEmpty() || saved || savingHistory || !completedDuration)
        return;
    savingHistory = true;
    setPhase(Phase::saving);
    const QPointer<FileTranscriptionService> self(this);
    VoiceHistoryStore* store = &history;
    queue->async([self, store, job = id, words = text, code = language, seconds = *completedDuration] {
        const bool written = store->recordPersistently(words, code, seconds, std::nullopt, std::nullopt,
                                                       VoiceHistoryRecordKind::fileTranscription);
        MainQueue::async([self, job, written] {
            if (!self || job != self->id)
                return;
            self->savingHistory = false;
            self->saved = written;
            self->lastError = written ? std::nullopt : std::optional<AnyError>(failure(Code::history));
            self->setPhase(Phase::succeeded);
        });
    });
}

// MARK: - Cancel, options, configuration

void FileTranscriptionService::cancel()
{
    if (savingHistory || (!isBusy(currentPhase) && !prepared))
        return;
    reset();
    setPhase(Phase::cancelled);
}

void FileTranscriptionService::shutdown()
{
    cancel();
    queue->drain();
}

void FileTranscriptionService::updateOptions(const FileTranscriptionOptions& options)
{
    if (isBusy(currentPhase))
        return;
    reset();
    currentOptions = options;
    options.save(defaults);
    jobConfiguration = derivedConfiguration();
    clearResults();
    setPhase(mediaInfo ? Phase::ready : Phase::idle);
}

void FileTranscriptionService::refreshConfiguration()
{
    if (isBusy(currentPhase) || prepared)
        return;
    jobConfiguration = derivedConfiguration();
    changed();
}

// MARK: - Texts

bool FileTranscriptionService::canResume() const
{
    return currentPhase == Phase::failed && prepared && nextSegment < segments.size();
}

QString FileTranscriptionService::statusText() const
{
    if (currentPhase == Phase::review)
        return displayText(currentPhase);
    if (currentPhase == Phase::recognizing)
        return L10n::format(L10n::key("Transcribing segment %ld of %ld…"), qint64(current), qint64(segments.size()));
    if (canResume())
        return L10n::format(L10n::key("Segment %ld of %ld failed. Retry continues from this segment."), qint64(current),
                            qint64(segments.size()));
    if (!text.isEmpty() && currentPhase != Phase::succeeded && currentPhase != Phase::saving)
        return L10n::string(L10n::key("Incomplete transcription · Not saved to history"));
    return displayText(currentPhase);
}

std::optional<QString> FileTranscriptionService::errorMessage() const
{
    if (!lastError)
        return std::nullopt;
    if (const auto* service = lastError->as<ServiceError>(); service && service->kind == ServiceError::Kind::http) {
        const int status = service->statusCode;
        if (status == 401 || status == 403)
            return L10n::format(L10n::key("Service access denied (HTTP %ld). Check the key and model permissions."),
                                qint64(status));
        if (status != 413 && status != 429)
            return L10n::format(L10n::key("Service request failed (HTTP %ld)."), qint64(status));
    }
    return lastError->localizedDescription();
}
