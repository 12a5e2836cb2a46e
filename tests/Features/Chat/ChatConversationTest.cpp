#include "Features/Chat/ChatConversation.h"

#include "Fakes/FakeChatHistory.h"
#include "Features/Chat/ChatModels.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

using Server = LoopbackHttpServer;
using Configuration = LLMRefiner::Configuration;
using Role = ChatMessage::Role;


// The bytes split every size bytes, so that chunk boundaries fall inside lines.
QList<QByteArray> pieces(const QByteArray& bytes, int size)
{
    QList<QByteArray> result;
    for (qsizetype i = 0; i < bytes.size(); i += size)
        result.append(bytes.mid(i, size));
    return result;
}

QList<ChatMessage> conversation(std::initializer_list<std::pair<Role, const char*>> messages)
{
    QList<ChatMessage> result;
    for (const auto& [role, text] : messages)
        result.append({ role, QString::fromUtf8(text) });
    return result;
}

class ChatConversationTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    void SetUp() override { ASSERT_EQ(refiner.save(configuration("sk-chat"), true), std::nullopt); }

    Configuration configuration(const QString& key) const
    {
        return Configuration(server.url("/v1").toString(), key, "chat-model", LLMRefiner::Provider::compatible, {}, {},
            false, true, false, 4096, Configuration::MaxTokenParameter::maxTokens);
    }
    // Sends text and waits for the response to end.
    void exchange(const QString& text)
    {
        chat.send(text);
        ASSERT_TRUE(DesktopTools::waitUntil([&] { return !chat.isResponding(); }));
    }
    bool waitForAnswer(const QString& text)
    {
        return DesktopTools::waitUntil([&] { return !chat.messages().isEmpty() && chat.messages().last().text == text; });
    }
    void settle() { DesktopTools::waitUntil([] { return false; }, 150); }
    QJsonArray sentMessages(int request = 0) const
    {
        return QJsonDocument::fromJson(server.requests().at(request).body)["messages"].toArray();
    }

    FakeChatHistory history;
    ChatConversation chat { refiner, nullptr, &history, ChatConversation::makeSession(http), 1.0 / 15, scheduler };
};

} // namespace

TEST_F(ChatConversationTest, AStreamedAnswerEndsTrimmedWhereverItsChunksAreCut)
{
    const QByteArray body = "data: {\"choices\":[{\"delta\":{\"content\":\"\\n\\n Hi\"}}]}\n\n"
                            "data: {\"choices\":[{\"delta\":{\"content\":\" there\"}}]}\n\n"
                            "data: [DONE]\n\n";
    const QList<std::pair<const char*, QList<QByteArray>>> chunkings = {
        { "whole events", pieces(body, int(body.size())) },
        { "cut every 7 bytes", pieces(body, 7) },
        { "cut every byte", pieces(body, 1) },
    };
    for (const auto& [label, chunks] : chunkings) {
        SCOPED_TRACE(label);
        chat.reset();
        history.saved.clear();
        const int before = server.requestCount();
        server.enqueue(Server::Response::stream(chunks));
        exchange("  Hello\n");

        EXPECT_EQ(chat.messages(), conversation({ { Role::user, "Hello" }, { Role::assistant, "Hi there" } }));
        EXPECT_EQ(chat.errorMessage(), "");
        EXPECT_EQ(chat.responseModel(), "chat-model");
        ASSERT_EQ(server.requestCount(), before + 1);
        const auto request = server.requests().last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(QJsonDocument::fromJson(request.body)["stream"], QJsonValue(true));
        EXPECT_EQ(sentMessages(before),
            QJsonArray({ QJsonObject { { "role", "system" }, { "content", ChatConversation::systemPrompt } },
                QJsonObject { { "role", "user" }, { "content", "Hello" } } }));

        // Saved when sent (without the empty placeholder) and when answered.
        ASSERT_EQ(history.saved.size(), 2);
        EXPECT_EQ(history.saved.first().messages, conversation({ { Role::user, "Hello" } }));
        EXPECT_EQ(history.saved.first().title, "Hello");
        EXPECT_EQ(history.saved.last().id, chat.recordID());
        EXPECT_EQ(history.saved.last().messages, chat.messages());
    }
    EXPECT_TRUE(ChatConversation::systemPrompt.contains("a Linux tray app"));
}

TEST_F(ChatConversationTest, FailuresKeepThePartialAnswerAndShowOneText)
{
    QByteArray cut = event("Partial ") + event("answer");
    cut = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
        + QByteArray::number(cut.size(), 16) + "\r\n" + cut + "\r\n";
    Server::Response brokenOff;
    brokenOff.raw = cut;
    const QByteArray plain = QJsonDocument(QJsonObject { { "choices",
                                               QJsonArray { QJsonObject {
                                                   { "message", QJsonObject { { "content", "  Whole answer. " } } } } } } })
                                 .toJson();
    struct Case {
        const char* label;
        Server::Response response;
        std::optional<QString> answer; // none: the placeholder is removed
        QString error;
    };
    const QList<Case> cases = {
        { "plain body", Server::Response::text(plain, 200, "application/json"), "Whole answer.", "" },
        { "access denied", Server::Response::text("no", 401), std::nullopt,
            "Service access denied (HTTP 401). Check the key and model permissions." },
        { "rate limited", Server::Response::text("slow", 429), std::nullopt,
            "Service rate limit reached (HTTP 429). Try again later." },
        { "too large", Server::Response::text("big", 413), std::nullopt, "Service request failed (HTTP 413)." },
        { "server error", Server::Response::text("oops", 500), std::nullopt, "Service request failed (HTTP 500)." },
        { "only the end marker", Server::Response::stream({ "data: [DONE]\n\n" }), std::nullopt,
            "The service returned an invalid or empty result." },
        { "only white space", Server::Response::stream({ event(" \n "), "data: [DONE]\n\n" }), std::nullopt,
            "The service returned an invalid or empty result." },
        { "cut at the token limit", Server::Response::stream({ event("Half an ", "length") }), "Half an",
            "The service returned an invalid or empty result." },
        { "unreadable chunks", Server::Response::stream({ "data: {not json\n\n", "data: [DONE]\n\n" }), std::nullopt,
            "The service returned an invalid or empty result." },
        { "broken off mid-answer", brokenOff, "Partial answer",
            "Network unavailable. Check the endpoint and connection." },
        { "ended without an end marker or a finish reason",
            Server::Response::stream({ event("Partial "), event("answer") }), "Partial answer",
            "The answer ended early." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        chat.reset();
        server.enqueue(c.response);
        exchange("Question");
        QList<ChatMessage> expected { { Role::user, "Question" } };
        if (c.answer)
            expected.append({ Role::assistant, *c.answer });
        EXPECT_EQ(chat.messages(), expected);
        EXPECT_EQ(chat.errorMessage(), c.error);
        EXPECT_FALSE(chat.wasStopped());
        EXPECT_EQ(history.saved.last().messages, expected);
    }
}

TEST_F(ChatConversationTest, ARequestThatCannotBeBuiltEndsAtOnceWithTheConfigurationError)
{
    ASSERT_EQ(refiner.save(configuration(""), false), std::nullopt);
    chat.send("Hello");
    EXPECT_FALSE(chat.isResponding());
    EXPECT_EQ(chat.messages(), conversation({ { Role::user, "Hello" } }));
    ASSERT_TRUE(chat.error());
    EXPECT_TRUE(std::holds_alternative<LLMRefiner::RefinerError>(*chat.error()));
    EXPECT_EQ(chat.errorMessage(), std::get<LLMRefiner::RefinerError>(*chat.error()).errorDescription());
    settle();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ChatConversationTest, TheFeaturesPickedModelIsTheOneAskedFor)
{
    ChatModels models { defaults, ChatModels::makeSession(http), ChatModels::chatPanelNamespace, scheduler };
    models.select(LLMRefiner::legacyID, "picked-model");
    ChatConversation picked { refiner, &models, nullptr, ChatConversation::makeSession(http), 1.0 / 15, scheduler };
    server.enqueue(Server::Response::stream({ event("Ok"), "data: [DONE]\n\n" }));
    picked.send("Hi");
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return !picked.isResponding(); }));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().first().body)["model"], QJsonValue("picked-model"));
    EXPECT_EQ(picked.responseModel(), "picked-model");
    EXPECT_EQ(picked.messages().last().text, "Ok");
}

TEST_F(ChatConversationTest, StopKeepsThePartialAnswerAndIgnoresWhatStillArrives)
{
    Server::Response open = Server::Response::stream({ event("\n  Part") });
    open.keepStreaming = true;
    server.enqueue(open);
    int changes = 0;
    chat.onChange = [&] { ++changes; };
    chat.send("Question");
    ASSERT_TRUE(waitForAnswer("Part"));
    chat.send("Another question while answering");
    EXPECT_EQ(chat.messages().size(), 2);

    chat.stop();
    EXPECT_FALSE(chat.isResponding());
    EXPECT_TRUE(chat.wasStopped());
    EXPECT_EQ(chat.errorMessage(), "");
    server.sendChunk(event(" more"));
    server.endStream();
    settle();
    scheduler.advance(1);
    EXPECT_EQ(chat.messages(), conversation({ { Role::user, "Question" }, { Role::assistant, "Part" } }));
    EXPECT_EQ(history.saved.last().messages, chat.messages());
    const int afterStop = changes;
    chat.stop();
    EXPECT_EQ(changes, afterStop);
}

TEST_F(ChatConversationTest, StreamedPiecesRedrawOncePerInterval)
{
    Server::Response open = Server::Response::stream({});
    open.keepStreaming = true;
    server.enqueue(open);
    int changes = 0;
    chat.onChange = [&] { ++changes; };
    chat.send("Count");
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(server.waitForRequests(1));

    QByteArray hundred;
    QString expected;
    for (int i = 0; i < 100; ++i) {
        hundred += event(QStringLiteral("%1 ").arg(i));
        expected += QStringLiteral("%1 ").arg(i);
    }
    server.sendChunk(hundred);
    ASSERT_TRUE(waitForAnswer(expected));
    EXPECT_EQ(changes, 1);
    scheduler.advance(1.0 / 15 - 0.001);
    EXPECT_EQ(changes, 1);
    scheduler.advance(0.002);
    EXPECT_EQ(changes, 2);

    // A state change redraws at once and takes the place of a waiting content redraw.
    server.sendChunk(event("end"));
    ASSERT_TRUE(waitForAnswer(expected + "end"));
    server.sendChunk("data: [DONE]\n\n");
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return !chat.isResponding(); }));
    EXPECT_EQ(changes, 3);
    scheduler.advance(1);
    EXPECT_EQ(changes, 3);
}

TEST_F(ChatConversationTest, RetryResetLoadAndForget)
{
    server.handler = [](const Server::Request&) { return Server::Response::stream({ event("Answer"), "data: [DONE]\n\n" }); };
    int changes = 0;
    chat.onChange = [&] { ++changes; };

    // Nothing to retry yet; an empty reset is no change at all.
    chat.retry(false);
    chat.reset();
    chat.send(" \n\t ");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(chat.generation(), 0);
    EXPECT_FALSE(chat.recordID());

    exchange("Question");
    const auto id = chat.recordID();
    ASSERT_TRUE(id);
    chat.retry(false);
    EXPECT_EQ(chat.generation(), 1);
    EXPECT_EQ(chat.messages(), conversation({ { Role::user, "Question" }, { Role::assistant, "" } }));
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return !chat.isResponding(); }));
    EXPECT_EQ(chat.messages().last().text, "Answer");
    EXPECT_EQ(sentMessages(1), sentMessages(0));
    EXPECT_EQ(chat.recordID(), id);

    chat.forget(QUuid::createUuid());
    EXPECT_EQ(chat.recordID(), id);
    EXPECT_EQ(chat.messages().size(), 2);

    const ChatRecord saved { QUuid::createUuid(), "Saved", QDateTime::currentDateTimeUtc(),
        conversation({ { Role::user, "Old" }, { Role::assistant, "Reply" } }) };
    chat.load(saved);
    EXPECT_EQ(chat.recordID(), saved.id);
    EXPECT_EQ(chat.messages(), saved.messages);
    EXPECT_EQ(chat.generation(), 2);

    const int saves = int(history.saved.size());
    chat.forget(saved.id);
    EXPECT_FALSE(chat.recordID());
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_EQ(chat.generation(), 3);
    EXPECT_EQ(history.saved.size(), saves);
}

TEST_F(ChatConversationTest, TitlesAreTheFirstLineCutAtFortyCharacters)
{
    // Without a key no request is made; the exchange is saved all the same.
    ASSERT_EQ(refiner.save(configuration(""), false), std::nullopt);
    const QString forty = QString(39, 'a') + "é";
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const QList<std::pair<QString, QString>> cases = {
        { forty, forty },
        { forty + "b", forty + "…" },
        { family + QString(40, 'x'), family + QString(39, 'x') + "…" },
        { "\t First line \r\nsecond", "First line" },
        { QString::fromUtf8("One\u2028two"), "One" },
        { "Line\vtab", "Line" },
    };
    for (const auto& [text, title] : cases) {
        SCOPED_TRACE(text.toStdString());
        chat.reset();
        chat.send(text);
        ASSERT_FALSE(history.saved.isEmpty());
        EXPECT_EQ(history.saved.last().title, title);
    }
}

TEST_F(ChatConversationTest, TheContextKeepsTheNewestMessagesWithinItsLimits)
{
    using Sent = QList<std::pair<QString, QString>>;
    // count messages that alternate, the first with role first.
    auto alternating = [](int count, Role first) {
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i)
            messages.append({ (i % 2 == 0) == (first == Role::user) ? Role::user : Role::assistant, QString::number(i) });
        return messages;
    };
    auto expectedOf = [](const QList<ChatMessage>& messages) {
        Sent sent;
        for (const auto& message : messages)
            sent.append({ ChatMessage::rawValue(message.role), message.text });
        return sent;
    };
    const QString huge(30000, 'h');
    const QString a(20000, 'a'), b(3000, 'b');

    struct Case {
        const char* label;
        QList<ChatMessage> messages;
        Sent sent; // after the system entry
    };
    const QList<Case> cases = {
        { "thirty short messages", alternating(30, Role::user), expectedOf(alternating(30, Role::user).mid(6)) },
        { "the oldest kept message is an answer", alternating(24, Role::assistant),
            expectedOf(alternating(24, Role::assistant).mid(1)) },
        { "a huge newest message goes alone",
            conversation({ { Role::user, "old" }, { Role::assistant, "older" } }) << ChatMessage { Role::user, huge },
            { { "user", huge } } },
        { "exactly 24000 characters",
            { { Role::assistant, "z" }, { Role::user, a }, { Role::assistant, b }, { Role::user, QString(1000, 'c') } },
            { { "user", a }, { "assistant", b }, { "user", QString(1000, 'c') } } },
        { "one character over",
            { { Role::user, a }, { Role::assistant, b }, { Role::user, QString(1001, 'c') } },
            { { "user", QString(1001, 'c') } } },
        { "empty messages skipped, consecutive ones merged",
            conversation({ { Role::user, "one" }, { Role::assistant, "" }, { Role::user, "two" } }),
            { { "user", "one\n\ntwo" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QJsonArray expected { QJsonObject { { "role", "system" }, { "content", ChatConversation::systemPrompt } } };
        for (const auto& [role, text] : c.sent)
            expected.append(QJsonObject { { "role", role }, { "content", text } });
        EXPECT_EQ(ChatConversation::context(c.messages), expected);
    }
}
