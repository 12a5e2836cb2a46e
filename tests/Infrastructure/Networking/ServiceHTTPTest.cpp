#include "Infrastructure/Networking/ServiceHTTP.h"

#include "Fakes/ManualScheduler.h"
#include "Platform/SerialQueue.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Server = LoopbackHttpServer;

// One exchange as the handlers saw it.
struct Outcome {
    std::optional<ServiceHTTP::Response> head;
    QList<QByteArray> pieces;
    std::optional<Result<ServiceHTTP::Response, ServiceError>> result;
    int completions = 0;
    bool dataBeforeHead = false;

    ServiceHTTP::Handlers handlers(bool streamed = false)
    {
        ServiceHTTP::Handlers h;
        h.onResponse = [this](const ServiceHTTP::Response& response) { head = response; };
        if (streamed)
            h.onData = [this](const QByteArray& bytes) {
                dataBeforeHead = dataBeforeHead || !head;
                pieces.append(bytes);
            };
        h.onComplete = [this](const Result<ServiceHTTP::Response, ServiceError>& r) {
            result = r;
            ++completions;
        };
        return h;
    }
    bool wait() { return DesktopTools::waitUntil([this] { return completions > 0; }); }
    const ServiceHTTP::Response& response() const { return result->value(); }
};

class ServiceHTTPTest : public ::testing::Test {
protected:
    ServiceHTTP::Request get(const QString& path)
    {
        ServiceHTTP::Request request;
        request.url = server.url(path);
        return request;
    }

    ManualScheduler scheduler;
    ServiceHTTP http{scheduler};
    Server server;
};

} // namespace

TEST_F(ServiceHTTPTest, StatusesReachTheCallerWithBodyAndHeaders)
{
    struct Case {
        int status;
        const char* message;
    };
    const Case cases[] = {
        {200, nullptr},
        {401, "Service access denied (HTTP 401). Check the key and model permissions."},
        {404, "Service request failed (HTTP 404)."},
        {429, "Service rate limit reached (HTTP 429). Try again later."},
        {500, "Service request failed (HTTP 500)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Server::Response answer = Server::Response::json(QJsonObject{{"status", c.status}}, c.status);
        answer.headers.append(Server::Header("X-Request-Id", "abc"));
        server.enqueue(answer);
        Outcome outcome;
        ServiceHTTP::Request request = get("/v1/thing?x=1");
        request.headers = {{"Authorization", "Bearer k"}};
        http.session().send(request, outcome.handlers());
        ASSERT_TRUE(outcome.wait());
        ASSERT_TRUE(outcome.result->ok());
        const ServiceHTTP::Response& response = outcome.response();
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.isSuccess(), c.status == 200);
        EXPECT_EQ(response.body, QByteArray("{\"status\":") + QByteArray::number(c.status) + "}");
        EXPECT_EQ(response.header("x-request-id"), QByteArray("abc"));
        ASSERT_TRUE(outcome.head);
        EXPECT_EQ(outcome.head->statusCode, c.status);
        if (c.message) {
            EXPECT_EQ(ServiceError::http(response.statusCode).message(), c.message);
        }
    }
    ASSERT_EQ(server.requestCount(), int(std::size(cases)));
    const Server::Request& received = server.requests().constLast();
    EXPECT_EQ(received.method, "GET");
    EXPECT_EQ(received.target, "/v1/thing?x=1");
    EXPECT_EQ(received.header("authorization"), QByteArray("Bearer k"));
}

TEST_F(ServiceHTTPTest, RedirectIsAnsweredNotFollowed)
{
    int redirectStatus = 0;
    server.handler = [&](const Server::Request& request) {
        if (request.path() == "/elsewhere")
            return Server::Response::text("followed");
        return Server::Response::redirect(redirectStatus, server.url("/elsewhere").toEncoded());
    };
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        redirectStatus = status;
        Outcome outcome;
        ServiceHTTP::Request request = get("/upload");
        request.method = "POST";
        request.body = "payload";
        http.session().send(request, outcome.handlers());
        ASSERT_TRUE(outcome.wait());
        ASSERT_TRUE(outcome.result->ok());
        EXPECT_EQ(outcome.response().statusCode, status);
        EXPECT_EQ(ServiceError::http(outcome.response().statusCode).message(),
                  QStringLiteral("Service request failed (HTTP %1).").arg(status));
    }
    QTest::qWait(100);
    for (const Server::Request& request : server.requests())
        EXPECT_EQ(request.path(), "/upload") << "a redirect was followed";
}

TEST_F(ServiceHTTPTest, SilentServerTimesOutAfterTheRequestTimeOut)
{
    Server::Response silent;
    silent.silent = true;
    server.enqueue(silent);
    Outcome outcome;
    http.session().send(get("/slow"), outcome.handlers());
    ASSERT_TRUE(server.waitForRequests(1));
    scheduler.advance(14.9);
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.completions, 0);
    scheduler.advance(0.2);
    ASSERT_EQ(outcome.completions, 1);
    ASSERT_FALSE(outcome.result->ok());
    EXPECT_EQ(outcome.result->error(), ServiceError::timeout());
    EXPECT_EQ(outcome.result->error().message(), "The service took too long. Try again.");
    scheduler.advance(60);
    QTest::qWait(50);
    EXPECT_EQ(outcome.completions, 1);
}

TEST_F(ServiceHTTPTest, RequestTimeOutOfItsOwnIsStillBoundedByTheSession)
{
    Server::Response silent;
    silent.silent = true;
    server.enqueue(silent);
    server.enqueue(silent);

    Outcome shorter;
    ServiceHTTP::Request request = get("/refine");
    request.timeout = 8;
    http.session().send(request, shorter.handlers());
    Outcome longer;
    request.timeout = 45;
    http.makeSession({60, 300}).send(request, longer.handlers());
    ASSERT_TRUE(server.waitForRequests(2));

    scheduler.advance(8.1);
    EXPECT_EQ(shorter.completions, 1);
    scheduler.advance(36.8);
    EXPECT_EQ(longer.completions, 0);
    scheduler.advance(0.2);
    ASSERT_EQ(longer.completions, 1);
    EXPECT_EQ(longer.result->error(), ServiceError::timeout());

    Outcome bounded;
    server.enqueue(silent);
    request.timeout = 120;
    http.session().send(request, bounded.handlers());
    ASSERT_TRUE(server.waitForRequests(3));
    scheduler.advance(30.1);
    ASSERT_EQ(bounded.completions, 1) << "the session's 30 seconds bound the whole exchange";
    EXPECT_EQ(bounded.result->error(), ServiceError::timeout());
}

TEST_F(ServiceHTTPTest, StreamedAnswerArrivesPieceByPieceAndKeepsTheExchangeAlive)
{
    Server::Response stream = Server::Response::stream({"data: one\n\n"});
    stream.keepStreaming = true;
    server.enqueue(stream);
    Outcome outcome;
    http.session().send(get("/chat"), outcome.handlers(true));
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return outcome.pieces.size() == 1; }));
    ASSERT_TRUE(outcome.head);
    EXPECT_EQ(outcome.head->statusCode, 200);
    EXPECT_EQ(outcome.head->header("content-type"), QByteArray("text/event-stream"));

    // Each piece restarts the 15-second wait, so 20 seconds of a slow stream are fine.
    scheduler.advance(10);
    server.sendChunk("data: tw");
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return outcome.pieces.join().endsWith("tw"); }));
    scheduler.advance(10);
    server.sendChunk("o\n\n");
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return outcome.pieces.join().endsWith("o\n\n"); }));
    EXPECT_EQ(outcome.completions, 0);

    server.endStream();
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(outcome.result->ok());
    EXPECT_TRUE(outcome.response().body.isEmpty()) << "the body went to the data handler";
    EXPECT_EQ(outcome.pieces.join(), "data: one\n\ndata: two\n\n");
    EXPECT_FALSE(outcome.dataBeforeHead);
}

TEST_F(ServiceHTTPTest, WholeExchangeTimesOutEvenWhileDataFlows)
{
    Server::Response stream = Server::Response::stream({"a"});
    stream.keepStreaming = true;
    server.enqueue(stream);
    Outcome outcome;
    http.session().send(get("/long"), outcome.handlers(true));
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return outcome.pieces.size() == 1; }));
    for (const QByteArray piece : {"b", "c"}) {
        scheduler.advance(10);
        server.sendChunk(piece);
        ASSERT_TRUE(DesktopTools::waitUntil([&] { return outcome.pieces.constLast() == piece; }));
    }
    scheduler.advance(9.8);
    EXPECT_EQ(outcome.completions, 0);
    scheduler.advance(0.3);
    ASSERT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.result->error(), ServiceError::timeout());
}

TEST_F(ServiceHTTPTest, UploadSendsTheBodyAsGiven)
{
    const QByteArray boundary = "Tolvane-4E3A0D7C-0000-4000-8000-000000000001";
    QByteArray audio(1 << 20, '\0');
    for (int i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 7);
    const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n"
        + "Content-Type: audio/wav\r\n\r\n" + audio + "\r\n--" + boundary + "--\r\n";
    server.enqueue(Server::Response::json(QJsonObject{{"text", "hello"}}));

    Outcome outcome;
    ServiceHTTP::Request request = get("/v1/audio/transcriptions");
    request.method = "POST";
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    request.body = body;
    request.timeout = 30;
    http.session().send(request, outcome.handlers());
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(outcome.result->ok());
    EXPECT_EQ(outcome.response().body, "{\"text\":\"hello\"}");
    const Server::Request received = server.requests().constFirst();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.header("content-type"), "multipart/form-data; boundary=" + boundary);
    EXPECT_TRUE(received.body == body);
}

TEST_F(ServiceHTTPTest, NoCookiesAndNoCachedAnswers)
{
    Server::Response first = Server::Response::text("one");
    first.headers.append(Server::Header("Set-Cookie", "session=abc; Path=/"));
    first.headers.append(Server::Header("Cache-Control", "public, max-age=3600"));
    server.enqueue(first);
    server.enqueue(Server::Response::text("two"));
    for (const char* expected : {"one", "two"}) {
        Outcome outcome;
        http.session().send(get("/same"), outcome.handlers());
        ASSERT_TRUE(outcome.wait());
        EXPECT_EQ(outcome.response().body, expected);
    }
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_FALSE(server.requests().at(1).header("cookie"));
}

TEST_F(ServiceHTTPTest, TransportFailuresAndOversizedAnswers)
{
    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    Outcome refused;
    ServiceHTTP::Request request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(deadPort));
    http.session().send(request, refused.handlers());
    ASSERT_TRUE(refused.wait());
    EXPECT_EQ(refused.result->error(), ServiceError::transport());

    Server::Response cut;
    cut.raw = QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    server.enqueue(cut);
    Outcome truncated;
    http.session().send(get("/cut"), truncated.handlers());
    ASSERT_TRUE(truncated.wait());
    EXPECT_EQ(truncated.result->error(), ServiceError::transport()) << "a cut body is not an answer";

    server.enqueue(Server::Response::text(QByteArray(4096, 'x')));
    Outcome oversized;
    request = get("/big");
    request.maximumResponseBytes = 1024;
    http.session().send(request, oversized.handlers());
    ASSERT_TRUE(oversized.wait());
    EXPECT_EQ(oversized.result->error(), ServiceError::invalidResponse());
}

// An answer longer than accepted costs no more than the bound: refused on its announced length
// before any of the body is read, and, when it announces none, as soon as the bound is passed.
TEST_F(ServiceHTTPTest, OversizedAnswersAreRefusedBeforeTheyAreRead)
{
    // Announces 31 MB and sends one byte: refused on the announcement, not cut short as a transport
    // failure when the connection closes.
    Server::Response announced;
    announced.raw
        = QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 31000000\r\n\r\n{");
    server.handler = [&](const Server::Request&) {
        Server::Response stream = Server::Response::stream({});
        stream.keepStreaming = true;
        return stream;
    };
    server.enqueue(announced);
    Outcome refused;
    ServiceHTTP::Request request = get("/announced");
    request.maximumResponseBytes = 1024 * 1024;
    http.session().send(request, refused.handlers());
    ASSERT_TRUE(refused.wait());
    EXPECT_EQ(refused.result->error(), ServiceError::invalidResponse());
    EXPECT_FALSE(refused.head) << "refused before the head reached the caller";

    // A stream without a length, still open, is cut once it passes the bound.
    Outcome cut;
    request = get("/stream");
    request.maximumResponseBytes = 1024 * 1024;
    http.session().send(request, cut.handlers());
    ASSERT_TRUE(server.waitForRequests(2));
    const QByteArray piece(256 * 1024, 'x');
    for (int i = 0; i < 5 && cut.completions == 0; ++i) {
        server.sendChunk(piece);
        DesktopTools::waitUntil([&] { return cut.completions > 0; }, 200);
    }
    ASSERT_TRUE(cut.wait());
    EXPECT_EQ(cut.result->error(), ServiceError::invalidResponse());
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return server.openConnectionCount() == 0; }))
        << "the connection is closed while the stream goes on";
}

TEST_F(ServiceHTTPTest, CancelledExchangeReportsNothing)
{
    Server::Response silent;
    silent.silent = true;
    server.enqueue(silent);
    Outcome outcome;
    auto task = http.session().send(get("/slow"), outcome.handlers());
    ASSERT_TRUE(server.waitForRequests(1));
    task->cancel();
    scheduler.advance(100);
    QTest::qWait(100);
    EXPECT_EQ(outcome.completions, 0);
    EXPECT_EQ(scheduler.pendingCount(), 0) << "its timers are gone";
}

TEST_F(ServiceHTTPTest, SendAndCancelFromAnotherThread)
{
    server.enqueue(Server::Response::text("from a queue"));
    SerialQueue queue(QStringLiteral("Tolvane.test-network"));
    Outcome outcome;
    std::atomic<bool> onOwnerThread{false};
    ServiceHTTP::Handlers handlers = outcome.handlers();
    auto complete = handlers.onComplete;
    handlers.onComplete = [&, complete](const Result<ServiceHTTP::Response, ServiceError>& result) {
        onOwnerThread = QThread::currentThread() == http.thread();
        complete(result);
    };
    queue.async([&] { http.session().send(get("/q"), handlers); });
    ASSERT_TRUE(outcome.wait());
    EXPECT_TRUE(onOwnerThread);
    EXPECT_EQ(outcome.response().body, "from a queue");

    Server::Response silent;
    silent.silent = true;
    server.enqueue(silent);
    Outcome cancelled;
    std::shared_ptr<ServiceHTTP::Task> task;
    queue.sync([&] { task = http.session().send(get("/never"), cancelled.handlers()); });
    ASSERT_TRUE(server.waitForRequests(2));
    queue.sync([&] { task->cancel(); });
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return scheduler.pendingCount() == 0; }));
    scheduler.advance(100);
    EXPECT_EQ(cancelled.completions, 0);
}
