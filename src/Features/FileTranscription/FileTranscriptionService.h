#pragma once

#include "Features/FileTranscription/FileMediaInfo.h"
#include "Features/FileTranscription/FileSegmentRecognizer.h"
#include "Features/FileTranscription/FileSegmentRecognizing.h"
#include "Features/FileTranscription/FileTranscribing.h"
#include "Features/FileTranscription/FileTranscriptionCancellation.h"
#include "Features/FileTranscription/FileTranscriptionOptions.h"
#include "Features/FileTranscription/FrameRange.h"
#include "Features/FileTranscription/PreparedFileAudio.h"
#include "Features/Speech/ASRTranscriptSegment.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Platform/AnyError.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"
#include "Platform/WorkItem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class SpeechConfigurationStore;
class UserDefaults;
class VoiceHistoryStore;

// Transcribes one chosen media file at a time into the voice history: inspection, an optional
// speech-recognition permission, decoding to temporary 16 kHz audio, planning segments at quiet
// points, recognising them in order (resumable at a failed segment), an optional review of
// doubtful passages, and the history record. All state lives on the main thread; slow work runs on
// worker threads and on the queue "Tolvane.file-asr", and its reports count only while they still
// belong to the current job (and segment).
class FileTranscriptionService final : public QObject, public FileTranscribing {
public:
    using RecognizerMaker = std::function<std::shared_ptr<FileSegmentRecognizing>()>;
    using AuthorizationRequest = std::function<void(std::function<void(bool granted)>)>;

    static constexpr double inspectionTimeout = 60;
    static constexpr double systemSegmentTimeout = 90;
    static constexpr double uploadSegmentTimeout = 180;
    // A streaming segment may take its own length plus this.
    static constexpr double streamingSegmentMargin = 30;
    static inline const QString segmentFileName = QStringLiteral("segment.wav");
    // The recognition language of the system recogniser when none was ever chosen.
    static inline const QString defaultLocaleCode = QStringLiteral("en-US");

    // Without makeSegmentRecognizer, each segment gets a FileSegmentRecognizer with makeHTTPSession.
    // Time-outs are measured by scheduler.
    FileTranscriptionService(SpeechConfigurationStore& store, VoiceHistoryStore& history, UserDefaults& defaults,
                             FileSegmentRecognizer::SessionMaker makeHTTPSession = FileSegmentRecognizer::defaultSession,
                             RecognizerMaker makeSegmentRecognizer = nullptr,
                             AuthorizationRequest requestSpeechAuthorization = defaultAuthorization(),
                             Scheduler& scheduler = MainScheduler::shared());
    // Cancels the job and waits for the workers and the queue.
    ~FileTranscriptionService() override;

    static AuthorizationRequest defaultAuthorization();
    // The conversion time-out of a file of that many seconds.
    static double conversionTimeout(double duration);

    // Called after every visible change.
    std::function<void()> onChange;

    FileTranscriptionPhase phase() const override { return currentPhase; }
    const std::optional<FileMediaInfo>& info() const { return mediaInfo; }
    const std::optional<SpeechConfiguration>& configuration() const { return jobConfiguration; }
    const QString& result() const { return text; }
    const std::optional<AnyError>& error() const { return lastError; }
    std::optional<double> progress() const { return fraction; }
    bool historySaved() const { return saved; }
    const FileTranscriptionOptions& options() const { return currentOptions; }
    const QList<ASRTranscriptSegment>& reviewSegments() const { return doubtful; }
    const QSet<QUuid>& includedReviewIDs() const { return included; }
    int segmentCount() const { return int(segments.size()); }
    int currentSegment() const { return current; }
    SpeechConfigurationStore& store() const { return speechStore; }

    // Chooses the file of a new job and inspects it; anything but one URL only sets singleFile.
    void select(const QList<QUrl>& urls);
    // Transcribes the inspected file, or resumes a failed job at its failed segment when the speech
    // service is unchanged.
    void start();
    void cancel() override;
    void shutdown() override;
    // Stores new options and gives up the current job's results.
    void updateOptions(const FileTranscriptionOptions& options);
    void refreshConfiguration() override;
    // Keeps or drops one doubtful segment while reviewing.
    void includeReviewSegment(const QUuid& id, bool include);
    // Records the result in the voice history (after a review, or again after a failed save).
    void saveHistory();

    bool canResume() const;
    // The status line of the Transcribe File pane.
    QString statusText() const;
    std::optional<QString> errorMessage() const;

private:
    void setPhase(FileTranscriptionPhase phase);
    void changed();
    void reset();
    void resetResources();
    void stopRecognition();
    void scheduleTimeout(double seconds);
    bool pastDeadline() const;
    // Fails the current job; a resumable failure keeps the decoded audio for a retry at the segment.
    void fail(const AnyError& error, const QUuid& job, bool resumable = true);
    void clearResults();
    std::optional<SpeechConfiguration> derivedConfiguration() const;
    void removeLater(const PreparedFileAudio& audio);
    void background(std::function<void()> work);

    void inspected(const QUuid& job, const Result<FileMediaInfo, AnyError>& outcome);
    void convert(const QUuid& job, const FileMediaInfo& facts);
    void decoded(const QUuid& job, const FileMediaInfo& facts, const Result<PreparedFileAudio, AnyError>& outcome);
    void planned(const QUuid& job, const FileMediaInfo& facts, const PreparedFileAudio& audio,
                 const Result<QList<FrameRange>, AnyError>& plan);
    void recognizeNext(const QUuid& job);
    void completeSegment(const QUuid& job, const QUuid& segment, const FrameRange& range,
                         const Result<FileSegmentTranscript, AnyError>& outcome);
    void updateResult();

    SpeechConfigurationStore& speechStore;
    UserDefaults& defaults;
    VoiceHistoryStore& history;
    RecognizerMaker makeSegmentRecognizer;
    AuthorizationRequest requestSpeechAuthorization;
    Scheduler& scheduler;
    const std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("Tolvane.file-asr"));
    QThreadPool workers;

    FileTranscriptionPhase currentPhase = FileTranscriptionPhase::idle;
    std::optional<FileMediaInfo> mediaInfo;
    std::optional<SpeechConfiguration> jobConfiguration;
    QString text;
    std::optional<AnyError> lastError;
    std::optional<double> fraction;
    bool saved = false;
    FileTranscriptionOptions currentOptions;
    QList<ASRTranscriptSegment> doubtful;
    QList<ASRTranscriptSegment> transcriptSegments;
    QSet<QUuid> included;

    QUuid id = QUuid::createUuid();
    std::shared_ptr<FileTranscriptionCancellation> cancellation = std::make_shared<FileTranscriptionCancellation>();
    WorkItem timeout;
    double deadline = 0;
    std::shared_ptr<FileSegmentRecognizing> recognizer;
    QUuid segmentID = QUuid::createUuid();
    QList<FrameRange> segments;
    int nextSegment = 0;
    int current = 0;
    std::optional<PreparedFileAudio> prepared;
    std::optional<QString> language;
    bool savingHistory = false;
    std::optional<double> completedDuration;
};
