#include "Features/Refinement/LLMRefiner.h"

#include "Platform/Log.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

using Server = LoopbackHttpServer;
using Configuration = LLMRefiner::Configuration;
using RequestError = LLMRefiner::RequestError;
using RefinerResult = Result<QString, RequestError>;

QJsonObject answer(const QJsonValue& content, const QJsonValue& finishReason = QStringLiteral("stop"))
{
    return QJsonObject { { "id", "chatcmpl-1" },
        { "choices",
            QJsonArray { QJsonObject { { "index", 0 },
                { "message", QJsonObject { { "role", "assistant" }, { "content", content } } },
                { "finish_reason", finishReason } } } } };
}

// Every completion a call received.
struct Completions {
    QList<RefinerResult> results;

    LLMRefiner::RequestCompletion record()
    {
        return [this](const RefinerResult& result) { results.append(result); };
    }
    bool wait(int count = 1)
    {
        return DesktopTools::waitUntil([&] { return results.size() >= count; });
    }
    QString text() const { return results.last().ok() ? results.last().value() : QString(); }
    QString error() const { return results.last().ok() ? QString() : LLMRefiner::message(results.last().error()); }
};

class LLMRefinerService : public ::testing::Test, protected LoopbackLLMService
{
protected:
    void SetUp() override { ASSERT_EQ(refiner.save(configuration(), true), std::nullopt); }

    Configuration configuration() const
    {
        return Configuration(server.url("/v1/").toString(), "sk-loopback", "small-model",
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 1024,
            Configuration::MaxTokenParameter::maxTokens);
    }
    // Lets queued main-queue work run, so that a completion that should not come has had its chance.
    void settle()
    {
        DesktopTools::waitUntil([] { return false; }, 150);
    }

};

} // namespace

TEST_F(LLMRefinerService, RefinesWithTheCorrectionPromptAndTrimsTheAnswer)
{
    server.enqueue(Server::Response::json(answer("\n\n  Python is great.  \n")));
    Completions completions;
    refiner.refine("配森 is great", refiner.loadConfiguration(), std::nullopt, false, completions.record());
    ASSERT_TRUE(completions.wait());
    EXPECT_EQ(completions.text(), "Python is great.");

    ASSERT_EQ(server.requestCount(), 1);
    const Server::Request request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-loopback");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("messages").toArray(),
        QJsonArray({ QJsonObject { { "role", "system" }, { "content", refiner.systemPrompt() } },
            QJsonObject { { "role", "user" }, { "content", QString::fromUtf8(u8"配森 is great") } } }));
    EXPECT_FALSE(body.contains("stream"));
    EXPECT_EQ(body.value("max_tokens").toInt(), 1024);

    // A given prompt replaces the correction prompt.
    server.enqueue(Server::Response::json(answer("Polished.")));
    refiner.refine("text", refiner.loadConfiguration(), refiner.polishSystemPrompt(), true, completions.record());
    ASSERT_TRUE(completions.wait(2));
    EXPECT_EQ(completions.text(), "Polished.");
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body)["messages"][0]["content"].toString(),
        refiner.polishSystemPrompt());
}

TEST_F(LLMRefinerService, StatusesAndUnusableAnswersBecomeErrors)
{
    struct Case {
        const char* label;
        Server::Response response;
        QString message;
    };
    const QString invalid = "The API returned an invalid response.";
    const QList<Case> cases = {
        { "401", Server::Response::json(answer("ok"), 401),
            "The API returned HTTP 401. Check your endpoint, key, and model." },
        { "402", Server::Response::json(answer("ok"), 402),
            "The API returned HTTP 402. Check your account billing or available credits." },
        { "429", Server::Response::text("slow down", 429),
            "The API returned HTTP 429. Check your endpoint, key, and model." },
        { "500", Server::Response::text("oops", 500),
            "The API returned HTTP 500. Check your endpoint, key, and model." },
        { "503", Server::Response::text("", 503),
            "The API returned HTTP 503. The model service is temporarily unavailable. Try again later." },
        { "redirect not followed", Server::Response::redirect(302, "/elsewhere"),
            "The API returned HTTP 302. Check your endpoint, key, and model." },
        { "not JSON", Server::Response::text("<html>Bad gateway</html>"), invalid },
        { "error body", Server::Response::json(QJsonObject { { "error", QJsonObject { { "message", "bad key" } } } }),
            invalid },
        { "empty choices", Server::Response::json(QJsonObject { { "choices", QJsonArray() } }), invalid },
        { "choice not an object", Server::Response::json(QJsonObject { { "choices", QJsonArray { 1 } } }), invalid },
        { "content only white space", Server::Response::json(answer(" \n\t ")), invalid },
        { "content not text", Server::Response::json(answer(QJsonValue::Null)), invalid },
        { "cut at the token limit", Server::Response::json(answer("A complete-looking sentence.", "length")), invalid },
        { "empty body", Server::Response::text(""), invalid },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.enqueue(c.response);
        Completions completions;
        refiner.refine("text", configuration(), std::nullopt, false, completions.record());
        ASSERT_TRUE(completions.wait());
        EXPECT_EQ(completions.error(), c.message);
    }
    EXPECT_EQ(server.requestCount(), cases.size()) << "a redirect is never followed";
}

TEST_F(LLMRefinerService, SwitchedOffOrUnusableRefinementsSendNothing)
{
    defaults.setBool("llmEnabled", false);
    Completions completions;
    refiner.refine("as spoken", configuration(), std::nullopt, false, completions.record());
    ASSERT_EQ(completions.results.size(), 1) << "completes at once";
    EXPECT_EQ(completions.text(), "as spoken");

    Configuration keyless = configuration();
    keyless.apiKey.clear();
    refiner.refine("text", keyless, std::nullopt, true, completions.record());
    EXPECT_EQ(completions.results.size(), 1) << "a build error still arrives later";
    ASSERT_TRUE(completions.wait(2));
    EXPECT_EQ(completions.error(), "Enter an API key before enabling or testing refinement.");
    refiner.refine("text", std::nullopt, std::nullopt, true, completions.record());
    ASSERT_TRUE(completions.wait(3));
    EXPECT_EQ(std::get<LLMRefiner::RefinerError>(completions.results.last().error()).kind,
        LLMRefiner::RefinerError::Kind::invalidURL);
    settle();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(LLMRefinerService, OnlyTheLatestRefinementCompletes)
{
    Server::Response slow = Server::Response::json(answer("first"));
    slow.delayMs = 300;
    server.enqueue(slow);
    server.enqueue(Server::Response::json(answer("second")));
    Completions first, second;
    refiner.refine("one", configuration(), std::nullopt, false, first.record());
    ASSERT_TRUE(server.waitForRequests(1));
    refiner.refine("two", configuration(), std::nullopt, false, second.record());
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.text(), "second");
    settle();
    EXPECT_TRUE(first.results.isEmpty());
}

TEST_F(LLMRefinerService, CancellingStopsTheRequest)
{
    Server::Response silent;
    silent.silent = true;
    server.enqueue(silent);
    Completions completions;
    refiner.refine("text", configuration(), std::nullopt, false, completions.record());
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_EQ(server.openConnectionCount(), 1);
    refiner.cancel();
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return server.openConnectionCount() == 0; }));
    settle();
    EXPECT_TRUE(completions.results.isEmpty()) << "a cancelled refinement never completes";

    // The connection test's own request reports its cancellation, exactly once.
    server.enqueue(silent);
    const auto task = refiner.request("test", configuration(), refiner.systemPrompt(), completions.record());
    ASSERT_TRUE(task);
    ASSERT_TRUE(server.waitForRequests(2));
    task->cancel();
    task->cancel();
    ASSERT_TRUE(completions.wait());
    settle();
    ASSERT_EQ(completions.results.size(), 1);
    EXPECT_EQ(completions.error(), ServiceError::transport().message());
}

TEST_F(LLMRefinerService, AnAnswerSlowerThanEightSecondsIsATransportFailure)
{
    Server::Response silent;
    silent.silent = true;
    server.enqueue(silent);
    Completions completions;
    refiner.refine("text", configuration(), std::nullopt, false, completions.record());
    ASSERT_TRUE(server.waitForRequests(1));
    scheduler.advance(7.9);
    settle();
    EXPECT_TRUE(completions.results.isEmpty());
    scheduler.advance(0.2);
    ASSERT_TRUE(completions.wait());
    EXPECT_EQ(completions.error(), "Network unavailable. Check the endpoint and connection.");
}

// The dictation session sees the client through its seam: the selected service with its
// validity, and failures as their description.
TEST_F(LLMRefinerService, DictationSeam)
{
    TextRefining& seam = refiner;
    const TextRefining::Configuration selected = seam.loadConfiguration();
    EXPECT_TRUE(selected.isValid());
    ASSERT_TRUE(selected.as<Configuration>());
    EXPECT_EQ(*selected.as<Configuration>(), configuration());

    server.enqueue(Server::Response::json(answer(" done ")));
    server.enqueue(Server::Response::json(answer("x"), 401));
    QList<Result<QString, TextRefining::Failure>> results;
    auto record = [&](const Result<QString, TextRefining::Failure>& result) { results.append(result); };
    seam.refine("text", selected, std::nullopt, false, record);
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0].value(), "done");
    seam.refine("text", selected, std::nullopt, false, record);
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1].error().message, LLMRefiner::RefinerError::httpStatus(401).errorDescription());

    Configuration keyless = configuration();
    keyless.apiKey.clear();
    ASSERT_EQ(refiner.save(keyless, false), std::nullopt);
    EXPECT_FALSE(seam.loadConfiguration().isValid());
}

TEST_F(LLMRefinerService, NoKeyInAnyLogLine)
{
    QStringList lines;
    Log::setSink([&](Log::Level, const QString& line) { lines.append(line); });

    defaults.setString("refinementKey.old.V", "sk-left-behind");
    defaults.setData("refinementProfiles.v1",
                     R"({"selectedID":"old","profiles":[{"id":"old","name":"Old","apiBaseURL":"https://old/v1",)"
                     R"("model":"m","provider":"compatible","fullEndpoint":false,"requiresAPIKey":true,)"
                     R"("thinking":false,"keyVersion":"V"}]})");
    keychain.failWrites = Keychain::Error::denied;
    EXPECT_EQ(refiner.loadConfiguration().apiKey, "sk-left-behind");
    keychain.failWrites.reset();
    keychain.failRemovals = Keychain::Error::failed;
    ASSERT_EQ(refiner.saveProfile("old", "Old", configuration(), true, true), std::nullopt);
    server.enqueue(Server::Response::json(answer("x"), 401));
    Completions completions;
    refiner.refine("text", refiner.loadConfiguration(), std::nullopt, false, completions.record());
    ASSERT_TRUE(completions.wait());
    EXPECT_EQ(refiner.deleteProfile("old"), std::nullopt);
    Log::setSink(nullptr);

    EXPECT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains("sk-")) << line.toStdString();
        EXPECT_TRUE(line.startsWith("[Refinement] ")) << line.toStdString();
    }
}
