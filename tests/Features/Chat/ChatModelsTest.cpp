#include "Features/Chat/ChatModels.h"

#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

using Server = LoopbackHttpServer;
using Configuration = LLMRefiner::Configuration;
using Provider = LLMRefiner::Provider;
using List = ChatModels::List;

QJsonObject modelList(const QStringList& ids)
{
    QJsonArray data;
    for (const QString& id : ids)
        data.append(QJsonObject { { "id", id }, { "object", "model" } });
    return { { "object", "list" }, { "data", data } };
}

class ChatModelsTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    Configuration configuration(const QString& model, const QString& key = "sk-test", Provider provider = Provider::compatible) const
    {
        return Configuration(server.url("/v1").toString(), key, model, provider, {}, {}, false, true, false, 4096,
            Configuration::MaxTokenParameter::maxTokens);
    }
    static Configuration cloudflare()
    {
        return Configuration("https://api.cloudflare.com/client/v4/accounts/0123456789abcdef0123456789abcdef/ai/v1",
            "cf-key", "@cf/meta/llama", Provider::cloudflare, "gateway", { "@cf/qwen/coder" }, false, true, false,
            4096, Configuration::MaxTokenParameter::maxTokens);
    }
    void addService(const QString& id, const Configuration& configuration, bool select = false)
    {
        ASSERT_EQ(refiner.saveProfile(id, id.toUpper(), configuration, false, select), std::nullopt);
    }
    // Refreshes and waits until the service's list is no longer loading.
    std::optional<List> fetched(const QString& id)
    {
        models.refresh(refiner);
        DesktopTools::waitUntil([&] {
            const auto list = models.list(id);
            return list && list->state != List::State::loading;
        });
        return models.list(id);
    }
    ChatModels::Service service(const QString& id)
    {
        for (const auto& candidate : models.services(refiner))
            if (candidate.id == id)
                return candidate;
        ADD_FAILURE() << "no usable service " << id.toStdString();
        return {};
    }

    ChatModels models { defaults, ChatModels::makeSession(http), ChatModels::chatPanelNamespace, scheduler };
};

} // namespace

TEST_F(ChatModelsTest, CurrentFallsFromTheStoredPickToTheRefinementSelectionToTheFirstUsable)
{
    addService("a", configuration("model-a"));
    addService("b", configuration("model-b"));
    addService("nokey", configuration("model-n", ""));
    struct Case {
        const char* label;
        std::optional<QString> stored;
        QString refinementSelection;
        QString expected;
    };
    const QList<Case> cases = {
        { "stored pick", "b", "a", "b" },
        { "stored service lost its key", "nokey", "b", "b" },
        { "stored service no longer exists", "gone", "b", "b" },
        { "neither usable", "nokey", "nokey", "a" },
        { "nothing stored", std::nullopt, "b", "b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        defaults.remove(models.serviceKey);
        if (c.stored)
            models.select(*c.stored, std::nullopt);
        auto store = refiner.loadStore();
        ASSERT_TRUE(store);
        store->selectedID = c.refinementSelection;
        defaults.setData(refiner.storeKey, store->encode());

        EXPECT_EQ(models.current(refiner).id, c.expected);
        QStringList order;
        for (const auto& service : models.services(refiner))
            order.append(service.id);
        // The current service first, the others in saved order; unusable ones never.
        QStringList expectedOrder { c.expected };
        for (const QString id : { "a", "b" })
            if (id != c.expected)
                expectedOrder.append(id);
        EXPECT_EQ(order, expectedOrder);
    }
}

TEST_F(ChatModelsTest, WithNothingUsableCurrentIsTheRefinementSelectionAndTheMenuIsEmpty)
{
    addService("nokey", configuration("model-n", ""), true);
    models.select("nokey", "picked");

    const auto current = models.current(refiner);
    EXPECT_EQ(current.id, "nokey");
    EXPECT_EQ(current.configuration.model, "picked");
    EXPECT_TRUE(models.services(refiner).isEmpty());
    EXPECT_TRUE(models.menuGroups(refiner).isEmpty());
    models.refresh(refiner);
    DesktopTools::waitUntil([] { return false; }, 100);
    EXPECT_EQ(server.requestCount(), 0);

    // Without any profile store the legacy service stands in, named for the interface.
    UserDefaults empty;
    LLMRefiner bare { empty, keychain, http.session() };
    ChatModels fresh { empty, ChatModels::makeSession(http), ChatModels::voiceAssistantNamespace, scheduler };
    EXPECT_EQ(fresh.current(bare).id, LLMRefiner::legacyID);
    EXPECT_EQ(fresh.current(bare).name, "Existing OpenAI-compatible");
}

TEST_F(ChatModelsTest, PicksAreKeptPerServiceAndAnEmptyPickMeansTheConfiguredModel)
{
    addService("a", configuration("model-a"));
    addService("b", configuration("model-b"));
    models.select("a", "a-picked");
    models.select("b", "b-picked");
    models.select("a", std::nullopt);
    EXPECT_EQ(defaults.string("chatPanel.service"), "a");
    EXPECT_EQ(models.current(refiner).configuration.model, "a-picked");
    EXPECT_EQ(service("b").model, "b-picked");
    EXPECT_EQ(service("b").configuredModel, "model-b");

    models.select("a", "");
    EXPECT_EQ(models.current(refiner).model, "model-a");

    // A value of another type under the picks key reads as no picks, and the next pick replaces it.
    defaults.setString(models.modelsKey, "not a dictionary");
    EXPECT_EQ(service("b").model, "model-b");
    models.select("b", "again");
    EXPECT_EQ(service("b").model, "again");
}

TEST_F(ChatModelsTest, ChoicesJoinPickListConfiguredAndExtraModelsEachOnce)
{
    addService("a", configuration("E"), true);
    server.enqueue(Server::Response::json(modelList({ "B", "A", "C" })));
    const auto list = fetched("a");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->state, List::State::ready);

    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path(), "/v1/models");
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-test"));

    ChatModels::Service picked = service("a");
    picked.model = "A";
    picked.configuredModels = { "C", "D" };
    EXPECT_EQ(models.choices(picked), QStringList({ "A", "B", "C", "E", "D" }));
}

TEST_F(ChatModelsTest, ModelListAnswersThatAreNotAListMarkItFailed)
{
    addService("a", configuration("only"), true);
    QStringList many;
    for (int i = 0; i < 350; ++i)
        many.append(QStringLiteral("model-%1").arg(i));
    const QByteArray deep = "{\"data\":[{\"id\":\"x\",\"extra\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}]}";
    QByteArray huge = QJsonDocument(modelList({ "x" })).toJson();
    huge.insert(1, "\"padding\":\"" + QByteArray(9 * 1024 * 1024, 'p') + "\",");

    struct Case {
        const char* label;
        Server::Response response;
        std::optional<QStringList> models; // none: failed
    };
    const QList<Case> cases = {
        { "350 ids keep the first 300", Server::Response::json(modelList(many)), many.mid(0, 300) },
        { "repeats and empty ids dropped",
            Server::Response::json(modelList({ "x", "", "y", "x" })), QStringList { "x", "y" } },
        { "empty data", Server::Response::json(QJsonObject { { "data", QJsonArray() } }), std::nullopt },
        { "not JSON", Server::Response::text("<html>models</html>"), std::nullopt },
        { "data not an array", Server::Response::json(QJsonObject { { "data", "x" } }), std::nullopt },
        { "nested too deep", Server::Response::text(deep, 200, "application/json"), std::nullopt },
        { "over the size cap", Server::Response::text(huge, 200, "application/json"), std::nullopt },
        { "error status", Server::Response::json(modelList({ "x" }), 500), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ChatModels fresh { defaults, ChatModels::makeSession(http), ChatModels::chatPanelNamespace, scheduler };
        server.enqueue(c.response);
        fresh.refresh(refiner);
        ASSERT_TRUE(DesktopTools::waitUntil([&] { return fresh.list("a")->state != List::State::loading; }));
        const auto list = fresh.list("a");
        if (c.models) {
            EXPECT_EQ(list->state, List::State::ready);
            EXPECT_EQ(list->models, *c.models);
        } else {
            EXPECT_EQ(list->state, List::State::failed);
            const auto only = fresh.services(refiner).first();
            EXPECT_EQ(fresh.note(only), "Model list not available.");
        }
    }
}

TEST_F(ChatModelsTest, ReadyListsAreFetchedAgainAfterTenMinutesAndFailedOnesAtOnce)
{
    addService("a", configuration("only"), true);
    server.enqueue(Server::Response::json(QJsonObject { { "data", QJsonArray() } }));
    EXPECT_EQ(models.note(service("a")), "Loading models…");
    EXPECT_EQ(fetched("a")->state, List::State::failed);
    server.enqueue(Server::Response::json(modelList({ "m" })));
    EXPECT_EQ(fetched("a")->state, List::State::ready);
    EXPECT_EQ(models.note(service("a")), std::nullopt);
    EXPECT_EQ(server.requestCount(), 2);

    scheduler.advance(599);
    models.refresh(refiner);
    DesktopTools::waitUntil([] { return false; }, 100);
    EXPECT_EQ(server.requestCount(), 2);

    scheduler.advance(1);
    server.enqueue(Server::Response::json(modelList({ "n" })));
    models.refresh(refiner);
    // A list under way is not asked for twice.
    models.refresh(refiner);
    ASSERT_TRUE(server.waitForRequests(3));
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return models.list("a")->models == QStringList { "n" }; }));
    DesktopTools::waitUntil([] { return false; }, 100);
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(ChatModelsTest, CloudflareServicesCarryTheirNoteAndAskForNoList)
{
    addService("cf", cloudflare(), true);
    models.refresh(refiner);
    DesktopTools::waitUntil([] { return false; }, 100);
    EXPECT_EQ(server.requestCount(), 0);
    const auto list = models.list("cf");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->state, List::State::ready);
    EXPECT_TRUE(list->models.isEmpty());

    const auto groups = models.menuGroups(refiner);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().title, "Cloudflare AI Gateway");
    EXPECT_EQ(groups.first().notes,
        QList<ChatModels::MenuNote>({ { "Cloudflare model access varies by account.", "CF" } }));
    QStringList listed;
    for (const auto& choice : groups.first().choices)
        listed.append(choice.model);
    EXPECT_EQ(listed, QStringList({ "@cf/meta/llama", "@cf/qwen/coder" }));
}

TEST_F(ChatModelsTest, MenuGroupsFollowProvidersInOrderWithOnlyTheCurrentPairSelected)
{
    addService("g", configuration("llama", "sk", Provider::groq));
    addService("a", configuration("model-a"));
    addService("b", configuration("model-b"));
    models.select("b", "model-b");
    server.handler = [](const Server::Request&) { return Server::Response::json(modelList({ "model-a", "shared" })); };
    fetched("a");
    DesktopTools::waitUntil([&] { return models.list("g")->state != List::State::loading
                                        && models.list("b")->state != List::State::loading; });

    using Choice = ChatModels::MenuChoice;
    const QList<ChatModels::MenuGroup> expected = {
        { "compatible", "OpenAI-compatible",
            { Choice { "b", "B", "model-b", true }, Choice { "b", "B", "model-a", false },
                Choice { "b", "B", "shared", false }, Choice { "a", "A", "model-a", false },
                Choice { "a", "A", "shared", false } },
            {} },
        { "groq", "Groq", { Choice { "g", "G", "llama", false }, Choice { "g", "G", "model-a", false },
                              Choice { "g", "G", "shared", false } },
            {} },
    };
    EXPECT_EQ(models.menuGroups(refiner), expected);
}
