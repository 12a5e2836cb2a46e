#include "Features/Speech/Providers/QwenStreamingASRProvider.h"

#include "Fakes/ManualScheduler.h"
#include "Infrastructure/Networking/JSONReadError.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Support/LoopbackWebSocketServer.h"
#include "Support/TransportRecorder.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using Server = LoopbackWebSocketServer;
using Reported = TransportRecorder::Result;

QByteArray audio(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

QJsonObject sentence(int id, const QString& text, bool end = false)
{
    return {{"sentence_id", id}, {"text", text}, {"sentence_end", end}};
}

class QwenStreamingASRProviderTest : public ::testing::Test {
protected:
    QwenStreamingASRProviderTest()
    {
        configuration.id = "qwen";
        configuration.provider = SpeechConfiguration::Provider::qwen;
        configuration.endpoint = server.url("/api-ws/v1/inference").toString();
        configuration.model = "qwen-audio-3.1-asr-flash-streaming";
        configuration.apiKey = "sk-streaming";
        configuration.requiresAPIKey = true;
        configuration.languageHints = QStringList{"zh", "en"};
    }

    ~QwenStreamingASRProviderTest() override
    {
        // Released on the queue, as its owner would.
        if (transport)
            queue->sync([&] { transport.reset(); });
    }

    void make()
    {
        transport = QwenStreamingASRProvider::make(configuration, queue, QwenStreamingASRProvider::defaultConnect(),
                                                   scheduler);
        recorder.attach(*transport);
    }
    void onQueue(const std::function<void()>& work) { queue->sync(work); }
    // Makes and starts a transport, and waits for its run-task message.
    Server::Connection& begin()
    {
        make();
        onQueue([&] { ASSERT_EQ(transport->start(), std::nullopt); });
        const int index = server.connectionCount();
        EXPECT_TRUE(Server::waitFor(
            [&] { return server.connectionCount() > index && !server.connection(index).received.isEmpty(); }));
        return server.connection(index);
    }
    QJsonObject event(const QString& name, const QJsonObject& payload = {}) const
    {
        return {{"header", QJsonObject{{"task_id", transport->taskID}, {"event", name}, {"attributes", QJsonObject()}}},
                {"payload", payload}};
    }
    QJsonObject result(const QJsonObject& sentence) const
    {
        return event("result-generated", {{"output", QJsonObject{{"sentence", sentence}}}});
    }
    bool waitForReports(int count) { return Server::waitFor([&] { return recorder.reports() >= count; }); }
    static bool waitForClose(Server::Connection& connection)
    {
        return Server::waitFor([&] { return connection.disconnected; });
    }
    // Gives stray messages a moment to arrive, for checks that something did not happen.
    static void settle() { Server::waitFor([] { return false; }, 150); }

    ManualScheduler scheduler;
    Server server;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("Tolvane.audio");
    SpeechConfiguration configuration;
    TransportRecorder recorder;
    std::shared_ptr<QwenStreamingASRProvider> transport;
};

} // namespace

TEST_F(QwenStreamingASRProviderTest, OpensTheTaskWithTheRunTaskMessage)
{
    struct Case {
        const char* name;
        std::optional<QStringList> hints;
        bool requiresAPIKey;
    };
    const Case cases[] = {
        {"hints and key", QStringList{"zh", "en"}, true},
        {"automatic language", std::nullopt, true},
        {"empty hints", QStringList{}, true},
        {"no key", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configuration.languageHints = c.hints;
        configuration.requiresAPIKey = c.requiresAPIKey;
        Server::Connection& connection = begin();

        QJsonObject parameters{{"format", "pcm"}, {"sample_rate", 16000}};
        if (c.hints && !c.hints->isEmpty())
            parameters.insert("language_hints", QJsonArray::fromStringList(*c.hints));
        const QJsonObject expected{
            {"header", QJsonObject{{"action", "run-task"}, {"task_id", transport->taskID}, {"streaming", "duplex"}}},
            {"payload", QJsonObject{{"task_group", "audio"},
                                    {"task", "asr"},
                                    {"function", "recognition"},
                                    {"model", "qwen-audio-3.1-asr-flash-streaming"},
                                    {"parameters", parameters},
                                    {"input", QJsonObject()}}},
        };
        ASSERT_EQ(connection.received.size(), 1);
        EXPECT_FALSE(connection.received[0].binary);
        EXPECT_EQ(connection.received[0].json(), expected);
        EXPECT_EQ(connection.request.url().path(), "/api-ws/v1/inference");
        EXPECT_EQ(connection.request.rawHeader("Authorization"),
                  c.requiresAPIKey ? QByteArray("Bearer sk-streaming") : QByteArray());
        EXPECT_FALSE(QUuid::fromString(transport->taskID).isNull());
        EXPECT_EQ(transport->taskID, transport->taskID.toUpper());
        onQueue([&] { transport->cancel(); });
    }
}

TEST_F(QwenStreamingASRProviderTest, RefusesAnInvalidConfigurationWithoutConnecting)
{
    configuration.endpoint = "https://example.invalid/api-ws/v1/inference";
    make();
    std::optional<AnyError> error;
    onQueue([&] { error = transport->start(); });
    EXPECT_EQ(error, AnyError(SpeechConfigurationError(SpeechConfigurationError::Code::invalidEndpoint)));
    settle();
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(QwenStreamingASRProviderTest, AKeyNeverAddsHeadersOfItsOwn)
{
    // Pasted with a line break after it: sent without it.
    configuration.apiKey = " sk-streaming\n";
    Server::Connection& connection = begin();
    EXPECT_EQ(connection.request.rawHeader("Authorization"), "Bearer sk-streaming");
    onQueue([&] { transport->cancel(); });

    // A line break inside it would start a header of its own: no handshake is made.
    configuration.apiKey = "sk-streaming\r\nX-Injected: yes";
    make();
    std::optional<AnyError> error;
    onQueue([&] { error = transport->start(); });
    EXPECT_EQ(error, AnyError(SpeechConfigurationError(SpeechConfigurationError::Code::invalidKey)));
    settle();
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_FALSE(server.connection(0).request.hasRawHeader("X-Injected"));
}

TEST_F(QwenStreamingASRProviderTest, HeldAudioGoesOutInFramesAfterTheTaskStartsThenFinishTask)
{
    Server::Connection& connection = begin();
    const QByteArray spoken = audio(3 * 3200 + 400);
    onQueue([&] {
        transport->append(spoken.left(5000));
        transport->append(spoken.mid(5000));
        transport->finish();
        transport->append(audio(10)); // after finish: ignored
    });
    settle();
    ASSERT_EQ(connection.received.size(), 1) << "nothing is sent before the task starts";

    connection.sendJson(event("task-started"));
    ASSERT_TRUE(Server::waitFor([&] { return connection.received.size() == 6; }));
    QByteArray streamed;
    QList<qsizetype> sizes;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(connection.received[i].binary);
        sizes.append(connection.received[i].bytes.size());
        streamed += connection.received[i].bytes;
    }
    EXPECT_EQ(sizes, (QList<qsizetype>{3200, 3200, 3200, 400}));
    EXPECT_EQ(streamed, spoken);
    EXPECT_FALSE(connection.received[5].binary);
    EXPECT_EQ(connection.received[5].json(),
              (QJsonObject{{"header", QJsonObject{{"action", "finish-task"},
                                                  {"task_id", transport->taskID},
                                                  {"streaming", "duplex"}}},
                           {"payload", QJsonObject{{"input", QJsonObject()}}}}));

    connection.sendJson(result(sentence(1, "你好。", true)));
    connection.sendJson(event("task-finished"));
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(recorder.results(), (QList<Reported>{{"你好。", false}, {"你好。", true}}));
    ASSERT_TRUE(waitForClose(connection));
    EXPECT_EQ(connection.closeCode, 1001);
    EXPECT_TRUE(recorder.errors().isEmpty());
}

TEST_F(QwenStreamingASRProviderTest, MergesPartialAndFinalResultsSentenceBySentence)
{
    Server::Connection& connection = begin();
    connection.sendJson(event("task-started"));
    const QJsonObject results[] = {
        result(sentence(1, "hello")),
        result(sentence(1, "hello there", true)),
        result(sentence(2, "general")),
        result(QJsonObject{{"heartbeat", true}}),
        result(sentence(1, "rewritten")), // a final sentence stays as it was
        result(sentence(2, "general Kenobi", true)),
    };
    for (const QJsonObject& message : results)
        connection.sendJson(message);
    ASSERT_TRUE(waitForReports(6));
    EXPECT_EQ(recorder.results(), (QList<Reported>{{"hello", false},
                                                 {"hello there", false},
                                                 {"hello there general", false},
                                                 {"hello there general", false},
                                                 {"hello there general", false},
                                                 {"hello there general Kenobi", false}}));

    onQueue([&] { transport->finish(); });
    ASSERT_TRUE(Server::waitFor([&] { return connection.received.size() == 2; }));
    EXPECT_EQ(connection.received[1].json()["header"].toObject()["action"], "finish-task");
    connection.sendJson(event("task-finished"));
    ASSERT_TRUE(waitForReports(7));
    EXPECT_EQ(recorder.results().back(), (Reported{"hello there general Kenobi", true}));
}

TEST_F(QwenStreamingASRProviderTest, ReportsTheTimeOutWhenTheTaskNeverStarts)
{
    Server::Connection& connection = begin();
    scheduler.advance(QwenStreamingASRProvider::startupTimeoutSeconds - 0.1);
    settle();
    EXPECT_EQ(recorder.reports(), 0);

    scheduler.advance(0.1);
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(recorder.errors(), QList<AnyError>{ServiceError::timeout()});
    EXPECT_EQ(recorder.errorTexts(), QStringList{"The service took too long. Try again."});
    ASSERT_TRUE(waitForClose(connection));
    EXPECT_EQ(connection.closeCode, 1001);
}

TEST_F(QwenStreamingASRProviderTest, ReportsTheTimeOutWhenTheTaskNeverFinishes)
{
    Server::Connection& connection = begin();
    connection.sendJson(event("task-started"));
    onQueue([&] { transport->append(audio(100)); });
    ASSERT_TRUE(Server::waitFor([&] { return connection.received.size() == 2; }));
    // The start-up time-out is over once the task has started.
    scheduler.advance(QwenStreamingASRProvider::startupTimeoutSeconds + 1);
    onQueue([&] { transport->finish(); });
    ASSERT_TRUE(Server::waitFor([&] { return connection.received.size() == 3; }));
    scheduler.advance(QwenStreamingASRProvider::finalTimeoutSeconds - 0.1);
    settle();
    EXPECT_EQ(recorder.reports(), 0);

    scheduler.advance(0.1);
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(recorder.errors(), QList<AnyError>{ServiceError::timeout()});
    ASSERT_TRUE(waitForClose(connection));
}

TEST_F(QwenStreamingASRProviderTest, AServerThatClosesEarlyEndsTheTaskWithATransportError)
{
    struct Case {
        const char* name;
        bool started;
        bool abort;
    };
    const Case cases[] = {
        {"closed before the task started", false, false},
        {"closed while streaming", true, false},
        {"dropped while streaming", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransportRecorder local;
        Server::Connection& connection = begin();
        local.attach(*transport);
        if (c.started) {
            connection.sendJson(event("task-started"));
            connection.sendJson(result(sentence(1, "partial")));
            ASSERT_TRUE(Server::waitFor([&] { return local.reports() == 1; }));
        }
        if (c.abort)
            connection.abort();
        else
            connection.close(1000);
        ASSERT_TRUE(Server::waitFor([&] { return local.errors().size() == 1; }));
        EXPECT_EQ(local.errors().front(), AnyError(ServiceError::transport()));
        onQueue([&] { transport->append(audio(3200)); });
        scheduler.advance(QwenStreamingASRProvider::startupTimeoutSeconds);
        settle();
        EXPECT_EQ(local.errors().size(), 1) << "one error at most";
    }
}

TEST_F(QwenStreamingASRProviderTest, UnsentAudioPastFiveSecondsFailsWithTheBacklogError)
{
    Server::Connection& connection = begin();
    onQueue([&] {
        for (int i = 0; i < 50; ++i)
            transport->append(audio(3200));
    });
    EXPECT_EQ(recorder.reports(), 0) << "160,000 buffered bytes are accepted";
    onQueue([&] { transport->append(audio(1)); });
    ASSERT_EQ(recorder.errors(), QList<AnyError>{ServiceError::backlog()});
    EXPECT_EQ(recorder.errorTexts(),
              QStringList{"The connection cannot keep up with the recording. Try again on a faster connection."});
    ASSERT_TRUE(waitForClose(connection));
    EXPECT_EQ(connection.closeCode, 1001);
    EXPECT_EQ(connection.received.size(), 1);
}

TEST_F(QwenStreamingASRProviderTest, MessagesThatBreakTheProtocolFailTheTask)
{
    struct Case {
        const char* name;
        std::function<QByteArray()> message;
        AnyError error;
    };
    const auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    const Case cases[] = {
        {"not JSON", [] { return QByteArray("task-started"); },
         JSONReadError(QJsonParseError::IllegalValue, 0)},
        {"another task",
         [&] { return json({{"header", QJsonObject{{"task_id", "OTHER"}, {"event", "task-started"}}}}); },
         ServiceError::invalidResponse()},
        {"no header", [&] { return json({{"payload", QJsonObject()}}); }, ServiceError::invalidResponse()},
        {"an array", [] { return QByteArray("[]"); }, ServiceError::invalidResponse()},
        {"an unlisted event", [&] { return json(event("task-paused")); }, ServiceError::invalidResponse()},
        {"a result without a sentence",
         [&] { return json(event("result-generated", {{"output", QJsonObject()}})); },
         ServiceError::invalidResponse()},
        {"a sentence the transcript refuses",
         [&] { return json(result(QJsonObject{{"sentence_id", 0}, {"text", "x"}})); },
         ServiceError::invalidResponse()},
        {"finished before finish-task", [&] { return json(event("task-finished")); },
         ServiceError::invalidResponse()},
        {"task-failed", [&] { return json(event("task-failed")); }, ServiceError::protocolFailure()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransportRecorder local;
        Server::Connection& connection = begin();
        local.attach(*transport);
        connection.sendJson(event("task-started"));
        connection.sendText(c.message());
        ASSERT_TRUE(Server::waitFor([&] { return local.errors().size() == 1; }));
        const AnyError error = local.errors().front();
        if (c.error.is<JSONReadError>()) {
            ASSERT_TRUE(error.is<JSONReadError>());
            EXPECT_EQ(error.localizedDescription(), "The data couldn't be read because it isn't in the correct format.");
        } else {
            EXPECT_EQ(error, c.error);
        }
        ASSERT_TRUE(waitForClose(connection));
        EXPECT_EQ(connection.closeCode, 1001);
    }
    EXPECT_EQ(ServiceError::protocolFailure().message(),
              "Speech service rejected the task. Check the endpoint, model, and account permissions.");
}

TEST_F(QwenStreamingASRProviderTest, FinishedWithAnOpenSentenceIsInvalid)
{
    Server::Connection& connection = begin();
    connection.sendJson(event("task-started"));
    onQueue([&] { transport->finish(); });
    ASSERT_TRUE(Server::waitFor([&] { return connection.received.size() == 2; }));
    connection.sendJson(result(sentence(1, "still talking")));
    connection.sendJson(event("task-finished"));
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(recorder.errors(), QList<AnyError>{ServiceError::invalidResponse()});
}

TEST_F(QwenStreamingASRProviderTest, AnOwnerThatPacesTheAudioIsToldWhenToFeed)
{
    make();
    std::atomic<int> ready = 0;
    std::atomic<int> drained = 0;
    transport->onReady = [&] { ++ready; };
    transport->onDrained = [&] { ++drained; };
    onQueue([&] {
        ASSERT_EQ(transport->start(), std::nullopt);
        transport->append(audio(6400));
    });
    ASSERT_TRUE(Server::waitFor([&] { return server.connectionCount() == 1; }));
    Server::Connection& connection = server.connection();
    connection.sendJson(event("task-started"));
    ASSERT_TRUE(Server::waitFor([&] { return ready == 1; }));
    settle();
    EXPECT_EQ(connection.received.size(), 1) << "the owner starts the audio";

    onQueue([&] { transport->append(audio(100)); });
    ASSERT_TRUE(Server::waitFor([&] { return drained == 1 && connection.received.size() == 4; }));
    EXPECT_EQ(connection.received[3].bytes.size(), 100);
}

TEST_F(QwenStreamingASRProviderTest, CancelClosesTheSocketAndSilencesLateResults)
{
    Server::Connection& connection = begin();
    connection.sendJson(event("task-started"));
    connection.sendJson(result(sentence(1, "first")));
    ASSERT_TRUE(waitForReports(1));
    onQueue([&] { transport->cancel(); });
    connection.sendJson(result(sentence(1, "late")));
    ASSERT_TRUE(waitForClose(connection));
    EXPECT_EQ(connection.closeCode, 1001);
    scheduler.advance(QwenStreamingASRProvider::finalTimeoutSeconds);
    settle();
    EXPECT_EQ(recorder.results(), (QList<Reported>{{"first", false}}));
    EXPECT_TRUE(recorder.errors().isEmpty());
}

TEST_F(QwenStreamingASRProviderTest, AReleasedTransportHearsNothingMore)
{
    Server::Connection& connection = begin();
    connection.sendJson(event("task-started"));
    const QJsonObject late = result(sentence(1, "after release"));
    onQueue([&] { transport.reset(); });
    connection.sendJson(late);
    scheduler.advance(QwenStreamingASRProvider::startupTimeoutSeconds);
    ASSERT_TRUE(waitForClose(connection));
    EXPECT_EQ(connection.closeCode, 1001);
    EXPECT_EQ(recorder.reports(), 0);
}
