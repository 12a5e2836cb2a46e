#include "Features/FileTranscription/FileTranscriptionService.h"

#include "Fakes/FakeKeychain.h"
#include "Fakes/ManualScheduler.h"
#include "Features/FileTranscription/FileMediaReader.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Platform/Linux/PocketSphinxRecognizer.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/LoopbackWebSocketServer.h"
#include "Support/MediaSamples.h"
#include "Support/SpeechSamples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace {

using Phase = FileTranscriptionPhase;
using Provider = SpeechConfiguration::Provider;
using Outcome = Result<FileSegmentTranscript, AnyError>;
using DesktopTools::waitUntil;

// A recogniser driven by the test: it records every segment it is given and answers when told (or
// at once with the script's automatic answer).
struct Script {
    struct Segment {
        QByteArray pcm;
        QLocale locale;
        std::shared_ptr<SerialQueue> queue;
        FileSegmentRecognizing::Completion completion;
        bool stopped = false;
    };

    class Recognizer final : public FileSegmentRecognizing {
    public:
        explicit Recognizer(Script& script) : script(script) {}
        std::optional<AnyError> start(const QByteArray& pcm, const QUrl&, const SpeechConfiguration&, const QLocale& locale,
                                      std::shared_ptr<SerialQueue> queue, std::function<void(double)>,
                                      Completion completion) override
        {
            segment = std::make_shared<Segment>(Segment{pcm, locale, queue, completion});
            std::optional<Outcome> answer;
            {
                const std::lock_guard guard(script.lock);
                script.segments.append(segment);
                if (script.automatic)
                    answer = script.automatic(int(script.segments.size()));
            }
            if (answer)
                completion(*answer);
            return std::nullopt;
        }
        void stop() override
        {
            if (segment)
                segment->stopped = true;
        }

    private:
        Script& script;
        std::shared_ptr<Segment> segment;
    };

    FileTranscriptionService::RecognizerMaker maker()
    {
        return [this] { return std::make_shared<Recognizer>(*this); };
    }
    qsizetype count()
    {
        const std::lock_guard guard(lock);
        return segments.size();
    }
    // Answers the segment with that one-based number on its queue, unless it was stopped.
    void answer(int number, const Outcome& outcome)
    {
        std::shared_ptr<Segment> segment;
        {
            const std::lock_guard guard(lock);
            segment = segments.at(number - 1);
        }
        segment->queue->async([segment, outcome] {
            if (!segment->stopped)
                segment->completion(outcome);
        });
    }

    std::mutex lock;
    QList<std::shared_ptr<Segment>> segments;
    // Given the one-based segment number; no value leaves the segment to answer().
    std::function<std::optional<Outcome>(int)> automatic;
};

Outcome text(const QString& words)
{
    return FileSegmentTranscript{words, {}};
}

class FileTranscriptionServiceTest : public ::testing::Test {
protected:
    static inline QTemporaryDir* media = nullptr;
    static inline QTemporaryDir* temporary = nullptr;
    static inline const QStringList phrases = {"the weather is nice today", "turn off the lights in the kitchen"};
    static inline PocketSphinxRecognizer::Model grammar;

    static QString source(const QString& name) { return media->filePath(name); }

    static void SetUpTestSuite()
    {
        media = new QTemporaryDir;
        temporary = new QTemporaryDir;
        qputenv("TMPDIR", QFile::encodeName(temporary->path()));
        ASSERT_TRUE(SpeechSamples::speak(phrases[0], source("one.wav")));
        ASSERT_TRUE(SpeechSamples::speak(phrases[1], source("two.wav")));
        using MediaSamples::ffmpeg;
        const QString video = "color=c=blue:s=64x64:d=3";
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", video, "-i", source("one.wav"), "-map", "0:v", "-map", "1:a", "-c:v",
                            "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ac", "2", "-ar", "44100", source("speech.mp4")}));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", video, "-i", source("one.wav"), "-i", source("two.wav"), "-map", "0:v",
                            "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                            source("two-tracks.mov")}));
        ASSERT_TRUE(MediaSamples::breakTrack(source("two-tracks.mov"), 1));
        for (int seconds : {100, 120, 170, 340})
            ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", QString("anullsrc=r=16000:cl=mono:d=%1").arg(seconds), "-c:a",
                                "pcm_s16le", source(QString("silence%1.wav").arg(seconds))}));
        grammar = *PocketSphinxRecognizer::installedModel(QLocale("en_US"));
        grammar.grammar = source("phrases.gram");
        ASSERT_TRUE(SpeechSamples::writeGrammar(phrases, grammar.grammar));
    }
    static void TearDownTestSuite()
    {
        delete media;
        delete temporary;
        qunsetenv("TMPDIR");
    }

    ~FileTranscriptionServiceTest() override
    {
        service.reset();
        QDir(FileMediaReader::temporaryRoot()).removeRecursively();
    }

    // Makes the service selected; the built-in system recogniser is selected while nothing is saved.
    void select(const SpeechConfiguration& configuration)
    {
        if (configuration.id != "apple") {
            ASSERT_EQ(speech.save(configuration, true), std::nullopt);
        }
    }
    void make(FileTranscriptionService::RecognizerMaker recognizers = nullptr)
    {
        service = std::make_unique<FileTranscriptionService>(
            speech, *history, defaults, [this] { return http.makeSession({60, 180}); },
            recognizers ? std::move(recognizers) : script.maker(),
            [this](std::function<void(bool)> completion) {
                if (grantsPermission)
                    completion(*grantsPermission);
                else
                    pendingPermission = std::move(completion);
            },
            scheduler);
        service->onChange = [this] { events.append("change:" + rawValue(service->phase())); };
        service->onBusyChanged = [this](bool busy) { events.append(busy ? "busy" : "idle"); };
        service->onWillStart = [this] { events.append("will start"); };
    }
    bool reach(Phase phase, int timeoutMs = 60000)
    {
        return waitUntil([&] { return service->phase() == phase; }, timeoutMs);
    }
    // Selects the file and waits until it is ready.
    void ready(const QString& file)
    {
        service->select({QUrl::fromLocalFile(source(file))});
        ASSERT_TRUE(reach(Phase::ready)) << service->errorMessage().value_or("").toStdString();
    }
    static QStringList jobFolders()
    {
        return QDir(FileMediaReader::temporaryRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // The decoded length of a file, as the service records it.
    static double decodedSeconds(const QString& file, Provider provider)
    {
        FileTranscriptionCancellation cancellation;
        const auto info = FileMediaReader::inspect(QUrl::fromLocalFile(source(file)), cancellation);
        const auto audio = FileMediaReader::prepare(info.value(), FileTranscriptionLimits(provider), cancellation, {});
        audio.value().remove();
        return audio.value().frames / 16000.0;
    }
    QList<VoiceHistoryRecord> records() const { return history->records(false); }

    QTemporaryDir data;
    UserDefaults defaults;
    FakeKeychain keychain;
    SpeechConfigurationStore speech{defaults, keychain};
    std::unique_ptr<VoiceHistoryStore> history = std::make_unique<VoiceHistoryStore>(data.filePath("history/voice-history-v1.json"));
    ManualScheduler scheduler;
    ServiceHTTP http{MainScheduler::shared()};
    LoopbackHttpServer uploads;
    LoopbackWebSocketServer streams;
    Script script;
    std::optional<bool> grantsPermission = true;
    std::function<void(bool)> pendingPermission;
    QStringList events;
    std::unique_ptr<FileTranscriptionService> service;
};

} // namespace

TEST_F(FileTranscriptionServiceTest, SpeechInAVideoReachesTheHistoryThroughEachKindOfRecogniser)
{
    uploads.handler = [](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response::json(QJsonObject{{"text", " the weather is nice today "}});
    };
    streams.onMessage = [](LoopbackWebSocketServer::Connection& connection, const LoopbackWebSocketServer::Message& message) {
        if (message.binary)
            return;
        const QJsonObject header = message.json()["header"].toObject();
        const auto event = [&](const QString& name, const QJsonObject& payload) {
            connection.sendJson({{"header", QJsonObject{{"task_id", header["task_id"]}, {"event", name}, {"attributes", QJsonObject()}}},
                                 {"payload", payload}});
        };
        if (header["action"] == "run-task")
            event("task-started", {});
        if (header["action"] == "finish-task") {
            event("result-generated", {{"output", QJsonObject{{"sentence", QJsonObject{{"sentence_id", 1}, {"text", "the weather is nice today"}, {"sentence_end", true}}}}}});
            event("task-finished", {});
        }
    };
    struct Case {
        const char* name;
        SpeechConfiguration configuration;
        const char* file;
        QString expected;
        std::optional<QString> language;
    };
    const Case cases[] = {
        {"on-device recogniser", {"apple", "System Speech", Provider::apple, {}, {}, {}, false, std::nullopt},
         "speech.mp4", phrases[0], "en-US"},
        {"on-device recogniser, second track of a movie",
         {"apple", "System Speech", Provider::apple, {}, {}, {}, false, std::nullopt}, "two-tracks.mov", phrases[1], "en-US"},
        {"upload", {"groq", "Groq", Provider::groq, uploads.url("/openai/v1/audio/transcriptions").toString(),
                    "whisper-large-v3-turbo", "gsk-test", true, QStringList{"en"}},
         "speech.mp4", phrases[0], std::nullopt},
        {"streaming", {"qwen", "Qwen", Provider::qwen, streams.url("/api-ws/v1/inference").toString(),
                       "qwen-audio-3.1-asr-flash-streaming", "sk-test", true, std::nullopt},
         "speech.mp4", phrases[0], std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.configuration);
        make([this] {
            return std::shared_ptr<FileSegmentRecognizing>(FileSegmentRecognizer::make(
                [this] { return http.makeSession({60, 180}); },
                [](const QLocale&) { return std::make_shared<PocketSphinxRecognizer>(grammar); }));
        });
        const qsizetype before = records().size();
        ready(c.file);
        service->start();
        ASSERT_TRUE(reach(Phase::succeeded)) << service->errorMessage().value_or("").toStdString();
        EXPECT_TRUE(service->historySaved());
        EXPECT_EQ(service->result(), c.expected);
        ASSERT_EQ(records().size(), before + 1);
        const VoiceHistoryRecord record = records().first();
        EXPECT_EQ(record.text, c.expected);
        EXPECT_EQ(record.sourceKind, VoiceHistoryRecordKind::fileTranscription);
        EXPECT_EQ(record.language, c.language);
        EXPECT_EQ(record.durationMs, qint64(std::llround(decodedSeconds(c.file, c.configuration.provider) * 1000)));
        EXPECT_EQ(service->statusText(), "Transcription complete · Saved to history");
        service->shutdown();
        EXPECT_TRUE(jobFolders().isEmpty());
    }
}

TEST_F(FileTranscriptionServiceTest, ASilentMiddleSegmentLeavesOneBlankLineBetweenItsNeighbours)
{
    make();
    script.automatic = [](int number) { return text(QStringList{"A", "  \n", "C"}[number - 1]); };
    ready("silence120.wav");
    service->start();
    ASSERT_TRUE(reach(Phase::succeeded));
    EXPECT_EQ(script.count(), 3);
    EXPECT_EQ(service->result(), "A\n\nC");
    EXPECT_EQ(records().first().text, "A\n\nC");
    EXPECT_NEAR(double(records().first().durationMs.value_or(0)), 120'000, 5);
    EXPECT_EQ(script.segments.first()->locale, QLocale("en_US"));
    EXPECT_EQ(events.count("busy"), 2) << "once for inspecting, once for the job";
}

TEST_F(FileTranscriptionServiceTest, AFailedSegmentResumesWithoutDecodingAgain)
{
    make();
    script.automatic = [](int number) -> std::optional<Outcome> {
        if (number == 2)
            return Outcome(AnyError(ServiceError::http(500)));
        return text(QString("part %1").arg(number));
    };
    ready("silence170.wav");
    service->start();
    ASSERT_TRUE(reach(Phase::failed));
    EXPECT_EQ(service->segmentCount(), 4);
    EXPECT_EQ(service->currentSegment(), 2);
    EXPECT_TRUE(service->canResume());
    EXPECT_EQ(service->statusText(), "Segment 2 of 4 failed. Retry continues from this segment.");
    EXPECT_EQ(service->errorMessage(), "Service request failed (HTTP 500).");
    EXPECT_EQ(service->result(), "part 1");
    const QStringList kept = jobFolders();
    EXPECT_EQ(kept.size(), 1) << "the decoded audio stays for the retry";

    script.automatic = [](int number) { return text(QString("part %1").arg(number)); };
    events.clear();
    service->start();
    ASSERT_TRUE(reach(Phase::succeeded));
    EXPECT_FALSE(events.contains("change:Preparing audio…")) << "no second decoding";
    EXPECT_EQ(events.mid(0, 3), (QStringList{"will start", "busy", "change:Transcribing…"}));
    EXPECT_EQ(script.count(), 5) << "segments 1, 2, then 2 to 4";
    EXPECT_EQ(service->result(), "part 1\n\npart 3\n\npart 4\n\npart 5");
    EXPECT_TRUE(jobFolders().isEmpty());
}

TEST_F(FileTranscriptionServiceTest, CancelStopsEveryPhaseAndRemovesTheDecodedAudio)
{
    struct Case {
        const char* name;
        std::function<void()> reachPhase;
    };
    const Case cases[] = {
        {"inspecting", [&] { service->select({QUrl::fromLocalFile(source("silence170.wav"))}); }},
        {"authorizing", [&] {
             grantsPermission.reset();
             ready("silence170.wav");
             service->start();
             ASSERT_EQ(service->phase(), Phase::authorizing);
         }},
        {"converting", [&] {
             ready("silence170.wav");
             service->start();
             ASSERT_EQ(service->phase(), Phase::converting);
         }},
        {"recognizing", [&] {
             ready("silence170.wav");
             service->start();
             ASSERT_TRUE(reach(Phase::recognizing));
             ASSERT_TRUE(waitUntil([&] { return script.count() == 1; }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grantsPermission = true;
        make();
        c.reachPhase();
        service->cancel();
        EXPECT_EQ(service->phase(), Phase::cancelled);
        EXPECT_EQ(service->statusText(), "Transcription cancelled");
        // Late answers of the old job change nothing.
        if (pendingPermission)
            std::exchange(pendingPermission, nullptr)(true);
        service.reset();
        EXPECT_TRUE(jobFolders().isEmpty());
    }
    EXPECT_EQ(records().size(), 0);
}

TEST_F(FileTranscriptionServiceTest, ACancelledResultStaysVisibleAndTheNextStartBeginsAfresh)
{
    make();
    script.automatic = [](int number) -> std::optional<Outcome> {
        if (number == 1)
            return text("first words");
        return std::nullopt;
    };
    ready("silence170.wav");
    service->start();
    ASSERT_TRUE(waitUntil([&] { return script.count() == 2; }));
    service->cancel();
    EXPECT_EQ(service->statusText(), "Incomplete transcription · Not saved to history");
    EXPECT_EQ(service->result(), "first words");
    EXPECT_FALSE(service->canResume());
    script.answer(2, text("too late"));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(service->phase(), Phase::cancelled);
    service->shutdown();
    EXPECT_TRUE(jobFolders().isEmpty());

    events.clear();
    service->start();
    EXPECT_TRUE(events.contains("change:Waiting for speech recognition permission…"));
    EXPECT_EQ(service->result(), "");
}

TEST_F(FileTranscriptionServiceTest, SelectingSeveralFilesKeepsTheResult)
{
    make();
    script.automatic = [](int) { return text("kept"); };
    ready("one.wav");
    service->start();
    ASSERT_TRUE(reach(Phase::succeeded));
    service->select({QUrl::fromLocalFile(source("one.wav")), QUrl::fromLocalFile(source("two.wav"))});
    EXPECT_EQ(service->errorMessage(), "Choose one local file at a time.");
    EXPECT_EQ(service->result(), "kept");
    EXPECT_EQ(service->phase(), Phase::succeeded);
}

TEST_F(FileTranscriptionServiceTest, ARefusedSaveCanBeRetried)
{
    make();
    script.automatic = [](int) { return text("worth keeping"); };
    ready("one.wav");
    // The history's folder turns into a file: the store cannot write.
    QFile blocker(data.filePath("history"));
    QDir(data.filePath("history")).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    service->start();
    ASSERT_TRUE(reach(Phase::succeeded));
    EXPECT_FALSE(service->historySaved());
    EXPECT_EQ(service->errorMessage(),
              "Transcription succeeded, but history could not be saved. Copy the result or retry saving.");
    EXPECT_EQ(service->statusText(), "Transcription complete · Saved to history");

    ASSERT_TRUE(QFile::remove(data.filePath("history")) && QDir(data.path()).mkdir("history"));
    service->saveHistory();
    ASSERT_TRUE(waitUntil([&] { return service->historySaved(); }));
    EXPECT_EQ(service->errorMessage(), std::nullopt);
    EXPECT_EQ(records().first().text, "worth keeping");
}

TEST_F(FileTranscriptionServiceTest, BusyChangesComeOnceEachBeforeTheChangeAndTimeOutsRunOnTheScheduler)
{
    select({"qwen", "Qwen", Provider::qwen, "wss://stream.example.com/api-ws/v1/inference",
            "qwen-audio-3.1-asr-flash-streaming", "sk-test", true, std::nullopt});
    make();
    ready("silence100.wav");
    events.clear();
    service->start();
    ASSERT_TRUE(waitUntil([&] { return script.count() == 1; }));
    // A 100-second streaming segment may take 130 s.
    scheduler.advance(129.9);
    EXPECT_EQ(service->phase(), Phase::recognizing);
    scheduler.advance(0.2);
    EXPECT_EQ(service->phase(), Phase::failed);
    EXPECT_EQ(service->errorMessage(), ServiceError::timeout().errorDescription());
    script.answer(1, text("after the deadline"));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(service->result(), "");

    const QStringList expected = {"will start", "busy", "change:Preparing audio…"};
    EXPECT_EQ(events.mid(0, 3), expected);
    EXPECT_EQ(events.count("busy"), 1);
    EXPECT_EQ(events.count("idle"), 1);
    const qsizetype idle = events.indexOf("idle");
    EXPECT_EQ(events.value(idle + 1), "change:Transcription failed");

    EXPECT_EQ(FileTranscriptionService::conversionTimeout(7200), 1800);
    EXPECT_EQ(FileTranscriptionService::conversionTimeout(10), 120);
    EXPECT_EQ(FileTranscriptionService::conversionTimeout(600), 210);
}

TEST_F(FileTranscriptionServiceTest, DoubtfulPassagesWaitForReviewBeforeSaving)
{
    select({"groq", "Groq", Provider::groq, "https://api.groq.com/openai/v1/audio/transcriptions",
            "whisper-large-v3-turbo", "gsk-test", true, std::nullopt});
    make();
    const QUuid first = QUuid::createUuid();
    const QUuid doubtfulA = QUuid::createUuid();
    const QUuid doubtfulB = QUuid::createUuid();
    script.automatic = [&](int) {
        return Outcome(FileSegmentTranscript{"ignored", {{first, 0, 1, "sure", false}, {doubtfulA, 1, 2, "maybe", true},
                                                         {doubtfulB, 2, 3, "perhaps", true}}});
    };
    ready("silence100.wav");
    service->start();
    ASSERT_TRUE(reach(Phase::review));
    EXPECT_EQ(service->result(), "sure");
    EXPECT_EQ(service->reviewSegments().size(), 2);
    EXPECT_TRUE(waitUntil([] { return jobFolders().isEmpty(); })) << "the audio goes once every segment is recognised";

    service->includeReviewSegment(first, true);
    EXPECT_EQ(service->result(), "sure") << "not a doubtful passage";
    service->includeReviewSegment(doubtfulB, true);
    EXPECT_EQ(service->result(), "sure\n\nperhaps");
    service->saveHistory();
    ASSERT_TRUE(reach(Phase::succeeded));
    EXPECT_EQ(records().first().text, "sure\n\nperhaps");
    EXPECT_EQ(records().first().language, std::nullopt);
    service->includeReviewSegment(doubtfulA, true);
    EXPECT_EQ(service->result(), "sure\n\nperhaps") << "outside the review nothing changes";
}

TEST_F(FileTranscriptionServiceTest, DecodedAudioRemovedMidJobFailsTheJobWithoutARecord)
{
    make();
    ready("silence170.wav");
    service->start();
    ASSERT_TRUE(waitUntil([&] { return script.count() == 1; }));
    ASSERT_EQ(jobFolders().size(), 1);
    ASSERT_TRUE(QFile::remove(FileMediaReader::temporaryRoot() + "/" + jobFolders().first() + "/audio.pcm"));
    script.answer(1, text("first"));
    ASSERT_TRUE(reach(Phase::failed));
    EXPECT_EQ(service->errorMessage(), "The complete audio could not be decoded. No partial audio was submitted.");
    EXPECT_FALSE(service->canResume());
    EXPECT_TRUE(waitUntil([] { return jobFolders().isEmpty(); }));
    EXPECT_TRUE(records().isEmpty());
}

TEST_F(FileTranscriptionServiceTest, AnUploadRefusedWithHttp500ResumesAtThatSegment)
{
    // DeepSeek takes 110 s a request: 340 s of audio make four segments.
    select({"deepseek", "DeepSeek", Provider::deepseek, uploads.url("/v1/tools/asr").toString(), {}, "sk-test", true,
            std::nullopt});
    const QStringList answers = {"one", "", "two", "three", "four"};
    uploads.handler = [&](const LoopbackHttpServer::Request&) {
        const int number = uploads.requestCount();
        if (number == 2)
            return LoopbackHttpServer::Response::json(QJsonObject{{"error", "overloaded"}}, 500);
        return LoopbackHttpServer::Response::json(QJsonObject{{"text", answers.value(number - 1)}});
    };
    make([this] {
        return std::shared_ptr<FileSegmentRecognizing>(
            FileSegmentRecognizer::make([this] { return http.makeSession({60, 180}); }));
    });
    ready("silence340.wav");
    service->start();
    ASSERT_TRUE(reach(Phase::failed));
    EXPECT_EQ(service->statusText(), "Segment 2 of 4 failed. Retry continues from this segment.");
    EXPECT_EQ(service->errorMessage(), "Service request failed (HTTP 500).");
    EXPECT_EQ(service->result(), "one");

    events.clear();
    service->start();
    ASSERT_TRUE(reach(Phase::succeeded)) << service->errorMessage().value_or("").toStdString();
    EXPECT_FALSE(events.contains("change:Preparing audio…")) << "no second decoding";
    EXPECT_EQ(uploads.requestCount(), 5);
    EXPECT_EQ(service->result(), "one\n\ntwo\n\nthree\n\nfour");
    EXPECT_EQ(records().first().text, "one\n\ntwo\n\nthree\n\nfour");
}
