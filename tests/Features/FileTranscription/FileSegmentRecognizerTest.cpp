#include "Features/FileTranscription/FileSegmentRecognizer.h"

#include "Fakes/ManualScheduler.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/LoopbackWebSocketServer.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using Provider = SpeechConfiguration::Provider;
using Http = LoopbackHttpServer;
using Socket = LoopbackWebSocketServer;
using Outcome = Result<FileSegmentTranscript, AnyError>;

QByteArray audio(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

class FileSegmentRecognizerTest : public ::testing::Test {
protected:
    ~FileSegmentRecognizerTest() override
    {
        if (recognizer)
            queue->sync([&] {
                recognizer->stop();
                recognizer.reset();
            });
    }

    SpeechConfiguration upload(Provider provider, std::optional<QStringList> hints = std::nullopt)
    {
        return {"service", "Service", provider, http.url("/v1/audio/transcriptions").toString(), "whisper-large-v3",
                "sk-file", true, std::move(hints)};
    }
    SpeechConfiguration streaming()
    {
        return {"qwen", "Qwen", Provider::qwen, socket.url("/api-ws/v1/inference").toString(),
                "qwen-audio-3.1-asr-flash-streaming", "sk-stream", true, std::nullopt};
    }

    std::optional<AnyError> start(const SpeechConfiguration& configuration, const QByteArray& pcm,
                                  SystemSpeechRecognizer::Maker makeRecognizer = SystemSpeechRecognizer::make)
    {
        recognizer = FileSegmentRecognizer::make([this] { return session; }, std::move(makeRecognizer),
                                                 QwenStreamingASRProvider::defaultConnect(), scheduler);
        std::optional<AnyError> error;
        queue->sync([&] {
            error = recognizer->start(
                pcm, QUrl::fromLocalFile(folder.filePath("segment.wav")), configuration, QLocale("en_US"), queue,
                [this](double value) {
                    const std::lock_guard guard(lock);
                    progress.append(value);
                },
                [this](const Outcome& outcome) {
                    const std::lock_guard guard(lock);
                    outcomes.append(outcome);
                });
        });
        return error;
    }
    qsizetype outcomeCount()
    {
        queue->drain();
        const std::lock_guard guard(lock);
        return outcomes.size();
    }
    Outcome outcome()
    {
        const std::lock_guard guard(lock);
        return outcomes.first();
    }
    static void settle() { Socket::waitFor([] { return false; }, 200); }

    ManualScheduler scheduler;
    ServiceHTTP service{scheduler};
    ServiceHTTP::Session session = service.makeSession({60, 180});
    Http http;
    Socket socket;
    QTemporaryDir folder;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("Tolvane.file-asr");
    std::shared_ptr<FileSegmentRecognizer> recognizer;
    std::mutex lock;
    QList<double> progress;
    QList<Outcome> outcomes;
};

} // namespace

TEST_F(FileSegmentRecognizerTest, StreamsChunksAtRealTimePaceAndCompletesOnlyOnTheFinalResult)
{
    ASSERT_EQ(start(streaming(), audio(10'000)), std::nullopt);
    ASSERT_TRUE(Socket::waitFor([&] { return socket.connectionCount() == 1 && !socket.connection().received.isEmpty(); }));
    Socket::Connection& connection = socket.connection();
    const QString task = connection.received.first().json()["header"].toObject()["task_id"].toString();
    const auto event = [&](const QString& name, const QJsonObject& payload = {}) {
        connection.sendJson({{"header", QJsonObject{{"task_id", task}, {"event", name}, {"attributes", QJsonObject()}}},
                             {"payload", payload}});
    };
    const auto binaries = [&] {
        QList<qsizetype> sizes;
        for (const Socket::Message& message : connection.received)
            if (message.binary)
                sizes.append(message.bytes.size());
        return sizes;
    };

    event("task-started");
    ASSERT_TRUE(Socket::waitFor([&] { return binaries().size() == 1; }));
    // The pause is armed once the provider has sent everything it was given.
    const auto pause = [&] {
        EXPECT_TRUE(Socket::waitFor([&] { return scheduler.pendingCount() == 1; }));
        settle();
        EXPECT_EQ(scheduler.pendingCount(), 1);
        scheduler.advance(0.1);
    };
    settle();
    EXPECT_EQ(binaries().size(), 1) << "the next chunk waits for the pause";
    for (int sent = 2; sent <= 4; ++sent) {
        pause();
        ASSERT_TRUE(Socket::waitFor([&] { return binaries().size() == sent; }));
    }
    EXPECT_EQ(binaries(), (QList<qsizetype>{3200, 3200, 3200, 400}));
    pause();
    ASSERT_TRUE(Socket::waitFor([&] { return connection.received.last().json()["header"].toObject()["action"] == "finish-task"; }));
    queue->drain();
    EXPECT_EQ(progress, (QList<double>{0.32, 0.64, 0.96, 1.0}));

    event("result-generated", {{"output", QJsonObject{{"sentence", QJsonObject{{"sentence_id", 1}, {"text", "hello"}, {"sentence_end", false}}}}}});
    settle();
    EXPECT_EQ(outcomeCount(), 0) << "a partial result completes nothing";
    event("result-generated", {{"output", QJsonObject{{"sentence", QJsonObject{{"sentence_id", 1}, {"text", "hello world"}, {"sentence_end", true}}}}}});
    event("task-finished");
    ASSERT_TRUE(Socket::waitFor([&] { return outcomeCount() == 1; }));
    ASSERT_TRUE(outcome().ok());
    EXPECT_EQ(outcome().value(), (FileSegmentTranscript{"hello world", {}}));
    connection.close(1011);
    settle();
    EXPECT_EQ(outcomeCount(), 1) << "nothing after the outcome";
}

TEST_F(FileSegmentRecognizerTest, UploadsTheSegmentWithItsLanguageAndTimedPassages)
{
    struct Case {
        const char* name;
        Provider provider;
        std::optional<QStringList> hints;
        bool sendsLanguage;
        int passages;
    };
    const Case cases[] = {
        {"Groq with one hint: language and timed passages", Provider::groq, QStringList{"en"}, true, 1},
        {"Groq with two hints: no language", Provider::groq, QStringList{"en", "zh"}, false, 1},
        {"Groq without hints", Provider::groq, std::nullopt, false, 1},
        {"OpenAI: text alone", Provider::openAI, std::nullopt, false, 0},
    };
    const QJsonObject answer{{"text", "one two"},
                             {"segments", QJsonArray{QJsonObject{{"start", 0.0}, {"end", 1.5}, {"text", "one two"}}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outcomes.clear();
        http.enqueue(Http::Response::json(answer));
        const int before = http.requestCount();
        ASSERT_EQ(start(upload(c.provider, c.hints), audio(3200)), std::nullopt);
        ASSERT_TRUE(DesktopTools::waitUntil([&] { return outcomeCount() == 1; }));
        ASSERT_TRUE(outcome().ok());
        EXPECT_EQ(outcome().value().text, "one two");
        EXPECT_EQ(outcome().value().segments.size(), c.passages);
        ASSERT_EQ(http.requestCount(), before + 1);
        const QByteArray body = http.requests().last().body;
        EXPECT_EQ(body.contains("name=\"language\"\r\n\r\nen\r\n"), c.sendsLanguage);
        EXPECT_TRUE(body.contains("RIFF")) << "the segment goes as a WAV recording";
    }
}

TEST_F(FileSegmentRecognizerTest, StopBeforeAnAnswerDeliversNothing)
{
    Http::Response late = Http::Response::json(QJsonObject{{"text", "too late"}});
    late.delayMs = 150;
    http.enqueue(late);
    ASSERT_EQ(start(upload(Provider::deepseek), audio(3200)), std::nullopt);
    ASSERT_TRUE(http.waitForRequests(1));
    queue->sync([&] { recognizer->stop(); });
    Socket::waitFor([] { return false; }, 400);
    EXPECT_EQ(outcomeCount(), 0);
}

TEST_F(FileSegmentRecognizerTest, FailsAtStartBeforeSendingAnything)
{
    SpeechConfiguration keyless = upload(Provider::groq);
    keyless.apiKey.clear();
    const auto invalid = start(keyless, audio(3200));
    ASSERT_TRUE(invalid);
    EXPECT_TRUE(invalid->is<SpeechConfigurationError>());
    settle();
    EXPECT_EQ(http.requestCount(), 0);

    // No on-device model for the locale: the WAV copy is written, then the start fails.
    const SpeechConfiguration onDevice{"apple-on-device", "System Speech · On Device", Provider::appleOnDevice,
                                       {}, {}, {}, false, std::nullopt};
    const auto unavailable = start(onDevice, audio(3200), [](const QLocale&) { return nullptr; });
    ASSERT_TRUE(unavailable);
    QFile wav(folder.filePath("segment.wav"));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    EXPECT_EQ(wav.size(), 44 + 3200);
    EXPECT_EQ(outcomeCount(), 0);
}
