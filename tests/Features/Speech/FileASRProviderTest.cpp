#include "Features/Speech/Providers/FileASRProvider.h"

#include "Fakes/ManualScheduler.h"
#include "Features/Speech/AudioPCMEncoder.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/TransportRecorder.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using Server = LoopbackHttpServer;
using Reported = TransportRecorder::Result;
using DesktopTools::waitUntil;

struct Part {
    QList<QByteArray> headers;
    QByteArray value;
    bool operator==(const Part&) const = default;
};

void PrintTo(const Part& part, std::ostream* os)
{
    for (const QByteArray& header : part.headers)
        *os << header.toStdString() << " | ";
    *os << (part.value.size() > 80 ? QByteArray::number(part.value.size()) + " bytes" : part.value).toStdString();
}

Part field(const QByteArray& name, const QByteArray& value)
{
    return {{"Content-Disposition: form-data; name=\"" + name + "\""}, value};
}

Part file(const QByteArray& pcm)
{
    return {{"Content-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"", "Content-Type: audio/wav"},
            AudioPCMEncoder::wav(pcm)};
}

// The parts of a form body read strictly: every delimiter and header line must end in CR LF, and
// the body must end with the closing delimiter. Nothing when the body breaks that form.
std::optional<QList<Part>> formParts(const QByteArray& body, const QByteArray& boundary)
{
    const QByteArray opening = "--" + boundary + "\r\n";
    const QByteArray between = "\r\n--" + boundary + "\r\n";
    const QByteArray closing = "\r\n--" + boundary + "--\r\n";
    if (!body.startsWith(opening) || !body.endsWith(closing))
        return std::nullopt;
    const QByteArray inner = body.mid(opening.size(), body.size() - opening.size() - closing.size());
    QList<Part> parts;
    qsizetype from = 0;
    while (from <= inner.size()) {
        qsizetype to = inner.indexOf(between, from);
        if (to < 0)
            to = inner.size();
        const QByteArray chunk = inner.mid(from, to - from);
        const qsizetype headerEnd = chunk.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        parts.append({chunk.left(headerEnd).split('\n'), chunk.mid(headerEnd + 4)});
        for (QByteArray& header : parts.back().headers) {
            if (header.endsWith('\r'))
                header.chop(1);
        }
        from = to + between.size();
    }
    return parts;
}

QByteArray audio(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 13 % 256);
    return bytes;
}

class FileASRProviderTest : public ::testing::Test {
protected:
    FileASRProviderTest()
    {
        configuration.id = "groq";
        configuration.provider = SpeechConfiguration::Provider::groq;
        configuration.endpoint = server.url("/openai/v1/audio/transcriptions").toString();
        configuration.model = "whisper-large-v3-turbo";
        configuration.apiKey = "gsk-upload";
        configuration.requiresAPIKey = true;
    }

    ~FileASRProviderTest() override
    {
        if (transport)
            queue->sync([&] { transport.reset(); });
    }

    void make(std::optional<QString> language = std::nullopt, bool detailed = false, qsizetype maximum = 1 << 20)
    {
        transport = FileASRProvider::make(configuration, queue, http.session(), maximum, 30, std::move(language),
                                          detailed);
        recorder = std::make_unique<TransportRecorder>();
        recorder->attach(*transport);
        segments.reset();
        transport->onSegments = [this](const QList<ASRTranscriptSegment>& received) {
            segments = received;
            segmentsBeforeResult = recorder->reports() == 0;
        };
    }
    void onQueue(const std::function<void()>& work) { queue->sync(work); }
    // Starts, sends pcm in two pieces and finishes.
    void upload(const QByteArray& pcm)
    {
        onQueue([&] {
            ASSERT_EQ(transport->start(), std::nullopt);
            transport->append(pcm.left(pcm.size() / 2));
            transport->append(pcm.mid(pcm.size() / 2));
            transport->finish();
        });
    }
    bool waitForReport() { return waitUntil([&] { return recorder->reports() > 0; }); }
    // Starts, sends a little audio and finishes, as a refused start is then used; what start gave.
    std::optional<AnyError> startSendAndFinish()
    {
        std::optional<AnyError> error;
        onQueue([&] {
            error = transport->start();
            transport->append(audio(64));
            transport->finish();
        });
        return error;
    }

    ManualScheduler scheduler;
    ServiceHTTP http{scheduler};
    Server server;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("Tolvane.audio");
    SpeechConfiguration configuration;
    std::unique_ptr<TransportRecorder> recorder;
    std::optional<QList<ASRTranscriptSegment>> segments;
    bool segmentsBeforeResult = false;
    std::shared_ptr<FileASRProvider> transport;
};

} // namespace

TEST_F(FileASRProviderTest, SendsTheRecordingAsAFormWithEachServicesFields)
{
    using Provider = SpeechConfiguration::Provider;
    struct Case {
        const char* name;
        Provider provider;
        std::optional<QString> language;
        bool detailed;
        QList<Part> fields;
    };
    const Case cases[] = {
        {"deepseek: the file only", Provider::deepseek, "zh", true, {}},
        {"groq with a language", Provider::groq, "zh", false,
         {field("model", "whisper-large-v3-turbo"), field("response_format", "json"), field("language", "zh")}},
        {"groq detailed", Provider::groq, "zh", true,
         {field("model", "whisper-large-v3-turbo"), field("response_format", "verbose_json"), field("language", "zh"),
          field("temperature", "0")}},
        {"groq without a language", Provider::groq, std::nullopt, true,
         {field("model", "whisper-large-v3-turbo"), field("response_format", "verbose_json"),
          field("temperature", "0")}},
        {"openAI never sends a language", Provider::openAI, "zh", false,
         {field("model", "whisper-large-v3-turbo"), field("response_format", "json")}},
    };
    const QByteArray pcm = audio(6401);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configuration.provider = c.provider;
        make(c.language, c.detailed);
        server.enqueue(Server::Response::json(QJsonObject{{"text", "ok"}}));
        upload(pcm);
        ASSERT_TRUE(waitForReport());
        EXPECT_EQ(recorder->results(), (QList<Reported>{{"ok", true}}));

        const Server::Request request = server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path(), "/openai/v1/audio/transcriptions");
        EXPECT_EQ(request.header("Authorization"), "Bearer gsk-upload");
        const QByteArray contentType = request.header("Content-Type").value_or("");
        const QRegularExpression form("^multipart/form-data; boundary=(Tolvane-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12})$");
        const auto match = form.match(QString::fromLatin1(contentType));
        ASSERT_TRUE(match.hasMatch()) << contentType.toStdString();
        const auto parts = formParts(request.body, match.captured(1).toLatin1());
        ASSERT_TRUE(parts);
        EXPECT_EQ(*parts, c.fields + QList<Part>{file(pcm)});
    }
}

TEST_F(FileASRProviderTest, AServiceWithoutAKeyGetsNoAuthorization)
{
    configuration.provider = SpeechConfiguration::Provider::openAI;
    configuration.requiresAPIKey = false;
    make();
    server.enqueue(Server::Response::json(QJsonObject{{"text", "ok"}}));
    upload(audio(10));
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(server.requests().back().header("Authorization"), std::nullopt);
}

TEST_F(FileASRProviderTest, AKeyNeverAddsHeadersOfItsOwn)
{
    // Pasted with a line break after it: sent without it.
    configuration.apiKey = "gsk-upload\r\n";
    make();
    server.enqueue(Server::Response::json(QJsonObject{{"text", "ok"}}));
    upload(audio(10));
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer gsk-upload");

    // A line break inside it would start a header of its own: nothing is sent.
    configuration.apiKey = "gsk-upload\r\nX-Injected: yes";
    make();
    EXPECT_EQ(startSendAndFinish(), AnyError(SpeechConfigurationError(SpeechConfigurationError::Code::invalidKey)));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(server.requestCount(), 1);
    for (const Server::Request& request : server.requests())
        EXPECT_EQ(request.header("X-Injected"), std::nullopt);
}

TEST_F(FileASRProviderTest, ReportsTheAnswerOrTheErrorOfEachResponse)
{
    struct Case {
        const char* name;
        Server::Response response;
        std::optional<Reported> result;
        std::optional<ServiceError> error;
    };
    const Case cases[] = {
        {"text as it came", Server::Response::json(QJsonObject{{"text", " Hello "}}), Reported{" Hello ", true}, {}},
        {"empty text", Server::Response::json(QJsonObject{{"text", ""}}), Reported{"", true}, {}},
        {"no text", Server::Response::json(QJsonObject{{"transcript", "x"}}), {}, ServiceError::invalidResponse()},
        {"text not a string", Server::Response::json(QJsonObject{{"text", 5}}), {}, ServiceError::invalidResponse()},
        {"not JSON", Server::Response::text("Hello"), {}, ServiceError::invalidResponse()},
        {"an array", Server::Response::json(QJsonArray{"Hello"}), {}, ServiceError::invalidResponse()},
        {"no body", Server::Response::text(""), {}, ServiceError::invalidResponse()},
        {"access denied", Server::Response::json(QJsonObject{{"error", "key"}}, 401), {}, ServiceError::http(401)},
        {"too large", Server::Response::text("", 413), {}, ServiceError::http(413)},
        {"a redirect", Server::Response::redirect(301, "http://127.0.0.1:1/elsewhere"), {}, ServiceError::http(301)},
        {"server failure", Server::Response::json(QJsonObject{{"text", "partial"}}, 500), {}, ServiceError::http(500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        server.enqueue(c.response);
        upload(audio(320));
        ASSERT_TRUE(waitForReport());
        EXPECT_EQ(recorder->results(), c.result ? QList<Reported>{*c.result} : QList<Reported>{});
        EXPECT_EQ(recorder->errors(), c.error ? QList<AnyError>{*c.error} : QList<AnyError>{});
    }
    EXPECT_EQ(ServiceError::http(401).message(),
              "Service access denied (HTTP 401). Check the key and model permissions.");
    EXPECT_EQ(server.requestCount(), int(std::size(cases)));
}

TEST_F(FileASRProviderTest, ADetailedAnswerGivesItsTimedSegmentsBeforeTheText)
{
    make("en", true);
    const QJsonArray list{
        QJsonObject{{"start", 0.0}, {"end", 1.5}, {"text", " one "}, {"avg_logprob", -0.2}},
        QJsonObject{{"start", 1.5}, {"end", 2.0}, {"text", " \n "}},
        QJsonObject{{"start", 2.0}, {"end", 22.0}, {"text", "two"}},
    };
    server.enqueue(Server::Response::json(QJsonObject{{"text", " one two"}, {"segments", list}}));
    upload(audio(640));
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(recorder->results(), (QList<Reported>{{" one two", true}}));
    ASSERT_TRUE(segments);
    EXPECT_TRUE(segmentsBeforeResult);
    ASSERT_EQ(segments->size(), 2);
    EXPECT_EQ(segments->at(0).text, "one");
    EXPECT_EQ(segments->at(0).start, 0.0);
    EXPECT_EQ(segments->at(0).end, 1.5);
    EXPECT_FALSE(segments->at(0).needsReview);
    EXPECT_EQ(segments->at(1).text, "two");
    EXPECT_TRUE(segments->at(1).needsReview);
}

TEST_F(FileASRProviderTest, OneMalformedSegmentFailsTheWholeAnswer)
{
    make(std::nullopt, true);
    const QJsonArray list{
        QJsonObject{{"start", 0.0}, {"end", 1.0}, {"text", "fine"}},
        QJsonObject{{"start", 3.0}, {"end", 2.0}, {"text", "backwards"}},
    };
    server.enqueue(Server::Response::json(QJsonObject{{"text", "fine backwards"}, {"segments", list}}));
    upload(audio(640));
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(recorder->errors(), QList<AnyError>{ServiceError::invalidResponse()});
    EXPECT_TRUE(recorder->results().isEmpty());
    EXPECT_FALSE(segments);
}

TEST_F(FileASRProviderTest, SegmentsAreOnlyReadFromADetailedAnswerWithASegmentList)
{
    struct Case {
        const char* name;
        bool detailed;
        QJsonValue segments;
    };
    const QJsonArray valid{QJsonObject{{"start", 0.0}, {"end", 1.0}, {"text", "a"}}};
    const Case cases[] = {
        {"plain", false, valid},
        {"no list", true, QJsonValue()},
        {"not a list", true, QJsonObject{{"start", 0}}},
        {"not a list of objects", true, QJsonArray{1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(std::nullopt, c.detailed);
        QJsonObject answer{{"text", "a"}};
        if (!c.segments.isUndefined() && !c.segments.isNull())
            answer.insert("segments", c.segments);
        server.enqueue(Server::Response::json(answer));
        upload(audio(64));
        ASSERT_TRUE(waitForReport());
        EXPECT_EQ(recorder->results(), (QList<Reported>{{"a", true}}));
        EXPECT_FALSE(segments);
    }
}

TEST_F(FileASRProviderTest, TimeOutsLostConnectionsAndCancelling)
{
    Server::Response silent;
    silent.silent = true;

    make();
    server.enqueue(silent);
    upload(audio(64));
    ASSERT_TRUE(server.waitForRequests(1));
    scheduler.advance(30);
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(recorder->errors(), QList<AnyError>{ServiceError::timeout()});

    make();
    Server::Response cut;
    cut.raw = QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"text\":");
    server.enqueue(cut);
    upload(audio(64));
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(recorder->errors(), QList<AnyError>{ServiceError::transport()});

    make();
    Server::Response late = Server::Response::json(QJsonObject{{"text", "too late"}});
    late.delayMs = 300;
    server.enqueue(late);
    const int before = server.requestCount();
    upload(audio(64));
    ASSERT_TRUE(server.waitForRequests(before + 1));
    onQueue([&] { transport->cancel(); });
    scheduler.advance(60);
    waitUntil([] { return false; }, 600);
    EXPECT_EQ(recorder->reports(), 0);
}

TEST_F(FileASRProviderTest, AudioPastTheLimitIsRefusedAtOnce)
{
    make(std::nullopt, false, 3200);
    onQueue([&] {
        ASSERT_EQ(transport->start(), std::nullopt);
        transport->append(audio(3200));
        EXPECT_EQ(recorder->reports(), 0);
        transport->append(audio(1));
        // Reported inside the call that passed the limit.
        EXPECT_EQ(recorder->errors(), QList<AnyError>{ServiceError::http(413)});
        transport->finish();
    });
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(recorder->reports(), 1);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(recorder->errorTexts(), QStringList{"The audio exceeds the service limit (HTTP 413)."});
}

TEST_F(FileASRProviderTest, FinishesWithoutARequestWhenNothingWasRecordedAndUploadsOnlyOnce)
{
    make();
    onQueue([&] {
        ASSERT_EQ(transport->start(), std::nullopt);
        transport->finish();
        EXPECT_EQ(recorder->results(), (QList<Reported>{{"", true}}));
        transport->append(audio(64));
        transport->finish();
    });
    EXPECT_EQ(recorder->reports(), 1);

    make();
    Server::Response slow = Server::Response::json(QJsonObject{{"text", "once"}});
    slow.delayMs = 200;
    server.enqueue(slow);
    upload(audio(64));
    onQueue([&] { transport->finish(); });
    ASSERT_TRUE(waitForReport());
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(recorder->results(), (QList<Reported>{{"once", true}}));
}

TEST_F(FileASRProviderTest, RefusesAnInvalidConfiguration)
{
    configuration.model = "  ";
    make();
    EXPECT_EQ(startSendAndFinish(), AnyError(SpeechConfigurationError(SpeechConfigurationError::Code::missingModel)));
    EXPECT_EQ(recorder->reports(), 0);
    EXPECT_EQ(server.requestCount(), 0);
}
