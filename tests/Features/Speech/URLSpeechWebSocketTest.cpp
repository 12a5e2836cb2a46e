#include "Features/Speech/Providers/URLSpeechWebSocket.h"

#include "Support/LoopbackWebSocketServer.h"

#include <gtest/gtest.h>

namespace
{

using Message = SpeechWebSocket::Message;
using Server = LoopbackWebSocketServer;

// What one socket's completions reported, in order.
struct Outcome {
    QList<std::optional<QString>> sends;
    QList<Result<Message, QString>> receives;

    std::function<void(std::optional<QString>)> sent()
    {
        return [this](std::optional<QString> failure) { sends.append(failure); };
    }
    std::function<void(const Result<Message, QString>&)> received()
    {
        return [this](const Result<Message, QString>& result) { receives.append(result); };
    }
};

class URLSpeechWebSocketTest : public ::testing::Test {
protected:
    std::shared_ptr<URLSpeechWebSocket> open(qint64 maximumMessageBytes = 1024)
    {
        QNetworkRequest request(server.url(QStringLiteral("/inference")));
        request.setRawHeader("Authorization", "Bearer k-1");
        return URLSpeechWebSocket::open(request, maximumMessageBytes);
    }

    Server server;
    Outcome outcome;
};

} // namespace

TEST_F(URLSpeechWebSocketTest, SendsMadeBeforeTheHandshakeGoOutAfterItInOrder)
{
    const auto socket = open();
    socket->send(Message::text("{\"a\":1}"), outcome.sent());
    socket->send(Message::binary(QByteArray(3200, '\x01')), outcome.sent());
    socket->send(Message::text("{\"b\":2}"), outcome.sent());

    ASSERT_TRUE(Server::waitFor([&] { return outcome.sends.size() == 3; }));
    EXPECT_EQ(outcome.sends, (QList<std::optional<QString>> { std::nullopt, std::nullopt, std::nullopt }));
    ASSERT_TRUE(
        Server::waitFor([&] { return server.connectionCount() == 1 && server.connection().received.size() == 3; }));
    const auto& connection = server.connection();
    EXPECT_EQ(connection.request.url().path(), "/inference");
    EXPECT_EQ(connection.request.rawHeader("Authorization"), "Bearer k-1");
    EXPECT_FALSE(connection.received[0].binary);
    EXPECT_EQ(connection.received[0].bytes, "{\"a\":1}");
    EXPECT_TRUE(connection.received[1].binary);
    EXPECT_EQ(connection.received[1].bytes, QByteArray(3200, '\x01'));
    EXPECT_EQ(connection.received[2].bytes, "{\"b\":2}");
}

TEST_F(URLSpeechWebSocketTest, DeliversWhatArrivedBeforeTheServerClosedThenTheFailure)
{
    const auto socket = open();
    socket->send(Message::text("{}"), outcome.sent());
    ASSERT_TRUE(Server::waitFor([&] { return server.connectionCount() == 1; }));
    server.connection().sendText("{\"first\":true}");
    server.connection().sendBinary("{\"second\":true}");
    server.connection().close(1000);
    ASSERT_TRUE(Server::waitFor([&] { return server.connection().disconnected; }));

    for (int i = 0; i < 3; ++i) {
        socket->receive(outcome.received());
        ASSERT_TRUE(Server::waitFor([&] { return outcome.receives.size() == i + 1; }));
    }
    ASSERT_TRUE(outcome.receives[0].ok());
    EXPECT_EQ(outcome.receives[0].value(), Message::text("{\"first\":true}"));
    ASSERT_TRUE(outcome.receives[1].ok());
    EXPECT_EQ(outcome.receives[1].value(), Message::binary("{\"second\":true}"));
    EXPECT_FALSE(outcome.receives[2].ok());

    socket->send(Message::text("{}"), outcome.sent());
    ASSERT_TRUE(Server::waitFor([&] { return outcome.sends.size() == 2; }));
    EXPECT_TRUE(outcome.sends[1].has_value());
}

TEST_F(URLSpeechWebSocketTest, AMessageOverTheLimitEndsTheConnection)
{
    const auto socket = open(1024);
    socket->receive(outcome.received());
    socket->send(Message::text("{}"), outcome.sent());
    ASSERT_TRUE(Server::waitFor([&] { return server.connectionCount() == 1; }));
    server.connection().sendBinary(QByteArray(1025, 'x'));
    ASSERT_TRUE(Server::waitFor([&] { return outcome.receives.size() == 1; }));
    EXPECT_FALSE(outcome.receives[0].ok());
}

TEST_F(URLSpeechWebSocketTest, CancelClosesWithTheCodeAndEndsEveryCompletion)
{
    const auto socket = open();
    socket->send(Message::text("{}"), outcome.sent());
    ASSERT_TRUE(Server::waitFor([&] { return outcome.sends.size() == 1; }));
    socket->receive(outcome.received());
    socket->cancel(1001);
    socket->send(Message::text("{}"), outcome.sent());
    ASSERT_TRUE(Server::waitFor([&] { return server.connection().disconnected; }));
    EXPECT_EQ(server.connection().closeCode, 1001);
    Server::waitFor([] { return false; }, 100);
    EXPECT_EQ(outcome.sends.size(), 1);
    EXPECT_TRUE(outcome.receives.isEmpty());
}

TEST_F(URLSpeechWebSocketTest, AFailedHandshakeFailsTheWaitingSends)
{
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:1/")));
    const auto socket = URLSpeechWebSocket::open(request, 1024);
    socket->send(Message::text("{}"), outcome.sent());
    socket->receive(outcome.received());
    ASSERT_TRUE(Server::waitFor([&] { return outcome.sends.size() == 1 && outcome.receives.size() == 1; }));
    EXPECT_TRUE(outcome.sends[0].has_value());
    EXPECT_FALSE(outcome.receives[0].ok());
}
