#include "Infrastructure/Networking/ChatCompletionStream.h"

#include "Fakes/ManualScheduler.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

using Server = LoopbackHttpServer;

QByteArray event(const QString& content, const QJsonValue& finishReason = QJsonValue::Null)
{
    const QJsonObject choice { { "delta", QJsonObject { { "content", content } } }, { "finish_reason", finishReason } };
    return "data: "
        + QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } }).toJson(QJsonDocument::Compact);
}

// What the handlers of one stream saw.
struct Observed {
    QStringList pieces;
    QList<Result<QString, ServiceError>> results;

    ChatCompletionStream::Handlers handlers()
    {
        return { [this](const QString& piece) { pieces.append(piece); },
            [this](const Result<QString, ServiceError>& result) { results.append(result); } };
    }
    bool waitForPieces(int count)
    {
        return DesktopTools::waitUntil([&] { return pieces.size() >= count; });
    }
    bool waitForResult()
    {
        return DesktopTools::waitUntil([&] { return !results.isEmpty(); });
    }
};

class ChatCompletionStreamTest : public ::testing::Test
{
protected:
    std::shared_ptr<ChatCompletionStream> start(Server::Response response, Observed& observed)
    {
        server.enqueue(std::move(response));
        const LLMRefiner::Configuration configuration(server.url("/v1").toString(), "sk-stream", "chat-model",
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 8192,
            LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
        const QJsonArray messages { QJsonObject { { "role", "user" }, { "content", "hello" } } };
        auto request = LLMRefiner::makeRequest(messages, configuration, true, 60);
        EXPECT_TRUE(request.ok());
        return ChatCompletionStream::start(http.session(), request.value(), observed.handlers());
    }
    void settle()
    {
        DesktopTools::waitUntil([] { return false; }, 150);
    }

    ManualScheduler scheduler;
    ServiceHTTP http { scheduler };
    Server server;
};

Server::Response droppedConnection()
{
    Server::Response response;
    response.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nda";
    return response;
}

Server::Response openStream()
{
    Server::Response response = Server::Response::stream({});
    response.keepStreaming = true;
    return response;
}

} // namespace

TEST_F(ChatCompletionStreamTest, PiecesArriveAsTheyAreReceivedUntilDone)
{
    Observed observed;
    const auto stream = start(openStream(), observed);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().first().body)["stream"], QJsonValue(true));

    // The first line is cut in the middle of its JSON; nothing comes until its end arrives.
    const QByteArray first = event("Hel");
    server.sendChunk(": keep-alive\n\n" + first.left(20));
    settle();
    EXPECT_TRUE(observed.pieces.isEmpty());
    server.sendChunk(first.mid(20) + "\r");
    ASSERT_TRUE(observed.waitForPieces(1));
    EXPECT_EQ(observed.pieces, QStringList({ "Hel" }));

    server.sendChunk("\n\r\n" + event("lo, ") + "\n\n" + event("world", "stop") + "\n\nda");
    ASSERT_TRUE(observed.waitForPieces(3));
    EXPECT_TRUE(observed.results.isEmpty());

    // The service keeps the connection open after "[DONE]"; the answer is complete anyway.
    server.sendChunk("ta: [DONE]\n\n");
    ASSERT_TRUE(observed.waitForResult());
    EXPECT_EQ(observed.pieces, QStringList({ "Hel", "lo, ", "world" }));
    ASSERT_TRUE(observed.results.first().ok());
    EXPECT_EQ(observed.results.first().value(), "Hello, world");
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return server.openConnectionCount() == 0; }));
    settle();
    EXPECT_EQ(observed.results.size(), 1);
}

TEST_F(ChatCompletionStreamTest, WholeAnswersAndFailures)
{
    struct Case {
        const char* label;
        Server::Response response;
        std::optional<QString> answer;
        ServiceError error = ServiceError::invalidResponse();
    };
    const QByteArray plain = QJsonDocument(
        QJsonObject { { "choices",
            QJsonArray {
                QJsonObject { { "message", QJsonObject { { "content", "All." } } }, { "finish_reason", "stop" } } } } })
                                 .toJson(QJsonDocument::Indented);
    const QList<Case> cases = {
        { "stream switch ignored", Server::Response::text(plain, 200, "application/json"), "All." },
        { "stream ends with a finish reason, without [DONE]",
            Server::Response::stream({ event("a") + "\n", event("b", "stop") + "\n" }), "ab" },
        { "stream ends without [DONE] or a finish reason", Server::Response::stream({ event("a") + "\n\n", event("b") + "\n\n" }),
            std::nullopt, ServiceError::endedEarly() },
        { "cut at the token limit", Server::Response::stream({ event("a", "length") + "\n\ndata: [DONE]\n\n" }),
            std::nullopt },
        { "error event only", Server::Response::stream({ "data: {\"error\":{\"message\":\"busy\"}}\n\n" }),
            std::nullopt },
        { "error page", Server::Response::text("<html>busy</html>"), std::nullopt },
        { "rate limited", Server::Response::text("slow down", 429), std::nullopt, ServiceError::http(429) },
        { "server error", Server::Response::json(QJsonObject { { "error", "x" } }, 500), std::nullopt,
            ServiceError::http(500) },
        { "connection dropped",
            droppedConnection(), std::nullopt,
            ServiceError::transport() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Observed observed;
        const auto stream = start(c.response, observed);
        ASSERT_TRUE(observed.waitForResult());
        settle();
        ASSERT_EQ(observed.results.size(), 1);
        const auto& result = observed.results.first();
        if (c.answer) {
            ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
            EXPECT_EQ(result.value(), *c.answer);
        } else {
            ASSERT_FALSE(result.ok()) << result.value().toStdString();
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST_F(ChatCompletionStreamTest, CancellingStopsReadingAndReporting)
{
    Observed observed;
    const auto stream = start(openStream(), observed);
    ASSERT_TRUE(server.waitForRequests(1));
    server.sendChunk(event("partial") + "\n");
    ASSERT_TRUE(observed.waitForPieces(1));
    stream->cancel();
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return server.openConnectionCount() == 0; }));
    server.sendChunk(event("more") + "\n");
    settle();
    EXPECT_EQ(observed.pieces, QStringList({ "partial" }));
    EXPECT_TRUE(observed.results.isEmpty());
}
