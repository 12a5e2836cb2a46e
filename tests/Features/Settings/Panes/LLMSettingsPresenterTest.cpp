#include "Features/Settings/Panes/LLMSettingsPresenter.h"

#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"

#include <gtest/gtest.h>

namespace {

using Presenter = LLMSettingsPresenter;
using Configuration = LLMRefiner::Configuration;
using Provider = LLMRefiner::Provider;
using Server = LoopbackHttpServer;
using Tone = SettingsStatus::Tone;

QJsonObject answer(const QString& content, const QString& finishReason = QStringLiteral("stop"))
{
    return {{"choices", QJsonArray{QJsonObject{{"index", 0},
                                               {"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
                                               {"finish_reason", finishReason}}}}};
}

class LLMPresenter : public ::testing::Test, protected LoopbackLLMService {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        presenter.onConfigurationChanged = [this] { ++configurationChanges; };
        presenter.load();
    }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    void type(const std::function<void(Presenter::Form&)>& change)
    {
        Presenter::Form form = presenter.form();
        change(form);
        presenter.edit(form);
    }
    // Points the form at the loopback server with a key and a model.
    void useServer()
    {
        type([&](Presenter::Form& form) {
            form.baseURL = server.url("/v1").toString();
            form.apiKey = "sk-loopback";
            form.model = "small-model";
        });
    }
    bool waitForTestEnd()
    {
        return DesktopTools::waitUntil([&] { return !presenter.isTesting(); });
    }
    SettingsStatus status() const { return presenter.status(); }

    Presenter presenter{refiner};
    int configurationChanges = 0;
};

} // namespace

TEST_F(LLMPresenter, CardsComeInProviderOrderThenTheExistingServiceThenCustomOnesById)
{
    EXPECT_EQ(presenter.currentID(), "legacy");
    EXPECT_EQ(presenter.activeID(), std::nullopt) << "refinement is off";
    EXPECT_FALSE(presenter.hasUnsavedChanges());
    presenter.addProfile("Zeta");
    const QString zeta = presenter.currentID();
    presenter.addProfile("  alpha ");
    const QString alpha = presenter.currentID();
    presenter.addProfile("   ");
    EXPECT_EQ(presenter.currentID(), alpha) << "a blank name adds nothing";
    QStringList ids;
    QStringList titles;
    for (const ServiceListView::Item& item : presenter.items()) {
        ids.append(item.id);
        titles.append(item.title);
    }
    QStringList custom{zeta, alpha};
    std::sort(custom.begin(), custom.end());
    EXPECT_EQ(ids, (QStringList{"qwen", "deepseek", "groq", "cloudflare", "gemini", "legacy"} + custom));
    EXPECT_EQ(titles.mid(0, 6), (QStringList{"Qwen", "DeepSeek", "Groq", "Cloudflare AI Gateway", "Gemini",
                                             "Existing OpenAI-compatible"}));
    EXPECT_EQ(presenter.items()[5].traits, (QStringList{"Custom API", "Text correction"}));
    EXPECT_EQ(presenter.items()[0].traits, (QStringList{"Cloud", "Text correction"}));
    EXPECT_EQ(presenter.items()[0].detail,
              "qwen3.8-flash · Qwen models for conservative text correction. Thinking is optional and off by default.");

    presenter.discardChanges();
    EXPECT_EQ(presenter.items().size(), 6) << "never-saved services go with their names";
    EXPECT_EQ(status(), (SettingsStatus{"Unsaved changes discarded.", Tone::secondary}));
    presenter.select("groq");
    EXPECT_TRUE(presenter.hasUnsavedChanges());
    presenter.select("legacy");
    EXPECT_FALSE(presenter.hasUnsavedChanges());
}

TEST_F(LLMPresenter, BaseAddressGivesTheRequestAddressPreview)
{
    const struct {
        const char* baseURL;
        bool full;
        int provider;
        const char* preview;
    } cases[] = {
        {"https://api.example.com/v1", false, 0, "Request address: https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v1/", false, 0, "Request address: https://api.example.com/v1/chat/completions"},
        {"  https://api.example.com/v1/chat/completions ", false, 0,
         "Request address: https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/custom/run", true, 0, "Request address: https://api.example.com/custom/run"},
        {"http://127.0.0.1:8080", false, 0, "Request address: http://127.0.0.1:8080/chat/completions"},
        {"ftp://api.example.com/v1", false, 0, "Enter a valid request address."},
        {"https://user:pw@api.example.com/v1", false, 0, "Enter a valid request address."},
        {"https://api.example.com/v1?x=1", false, 0, "Enter a valid request address."},
        {"", false, 0, "Enter a valid request address."},
        {"https://api.cloudflare.com/client/v4/accounts/0123456789abcdef0123456789abcdef/ai/v1", false, 4,
         "Request address: https://api.cloudflare.com/client/v4/accounts/0123456789abcdef0123456789abcdef/ai/v1/chat/completions"},
        {"https://api.example.com/client/v4/accounts/0123456789abcdef0123456789abcdef/ai/v1", false, 4,
         "Enter a valid request address."},
    };
    presenter.addProfile("Mine");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseURL);
        type([&](Presenter::Form& form) {
            form.baseURL = c.baseURL;
            form.fullEndpoint = c.full;
            form.provider = c.provider;
            form.model = c.provider == 4 ? "@cf/meta/llama" : "m";
        });
        EXPECT_EQ(presenter.editor().requestAddress, c.preview);
    }
}

TEST_F(LLMPresenter, TokenTextsReadBackAndAreCheckedOnSave)
{
    const QString range = "Maximum output tokens must be between 256 and 131072.";
    const struct {
        const char* typed;
        qint64 value;
        const char* error;
    } cases[] = {
        {"abc", 8192, nullptr}, {"", 8192, nullptr},   {" 4096 ", 4096, nullptr}, {"+300", 300, nullptr},
        {"100", 100, "range"},  {"131073", 131073, "range"}, {"-5", -5, "range"}, {"131072", 131072, nullptr},
        {"1e4", 8192, nullptr}, {"99999999999999999999", 8192, nullptr},
    };
    presenter.select("groq");
    useServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Presenter::maxOutputTokens(c.typed), c.value);
        type([&](Presenter::Form& form) { form.maxOutputTokens = c.typed; });
        const bool saved = presenter.save();
        EXPECT_EQ(saved, c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(status(), (SettingsStatus{range, Tone::error}));
            EXPECT_TRUE(presenter.detailsExpanded());
        } else {
            EXPECT_EQ(refiner.loadConfiguration().maxOutputTokens, c.value);
        }
    }
}

TEST_F(LLMPresenter, AdditionalModelsAreNormalisedForCloudflareOnly)
{
    presenter.select("cloudflare");
    type([](Presenter::Form& form) { form.additionalModels = "  @cf/a  \n\n@cf/b\n@cf/a\n\t\n"; });
    EXPECT_EQ(presenter.configuration().additionalModels, (QStringList{"@cf/a", "@cf/b"}));
    EXPECT_TRUE(presenter.configuration().requiresAPIKey) << "Cloudflare always needs its key";
    EXPECT_FALSE(presenter.shown().authenticationEnabled);
    presenter.select("groq");
    type([](Presenter::Form& form) { form.additionalModels = "x\ny"; });
    EXPECT_TRUE(presenter.configuration().additionalModels.isEmpty());
}

TEST_F(LLMPresenter, EditorFollowsTheProviderAndTheWorkspace)
{
    EXPECT_FALSE(presenter.shown().providerEnabled);
    EXPECT_FALSE(presenter.shown().fullEndpointEnabled) << "the existing service";
    EXPECT_FALSE(presenter.shown().authenticationEnabled);
    EXPECT_TRUE(presenter.form().requiresAPIKey);
    presenter.addProfile("Mine");
    EXPECT_TRUE(presenter.shown().providerEnabled && presenter.shown().deleteButton);
    type([](Presenter::Form& form) { form.provider = 1; });
    EXPECT_TRUE(presenter.editor().thinking && presenter.editor().workspace);
    EXPECT_EQ(presenter.items().last().icon, ServiceListView::Icon::custom);
    EXPECT_EQ(presenter.items().last().traits.first(), "Custom API");

    const QString before = presenter.form().baseURL;
    presenter.useWorkspaceEndpoint("-bad", 0);
    EXPECT_EQ(status(), (SettingsStatus{"Enter the Workspace ID shown in the Qwen console.", Tone::error}));
    EXPECT_EQ(presenter.form().baseURL, before);
    type([](Presenter::Form& form) { form.fullEndpoint = true; });
    presenter.useWorkspaceEndpoint("ws-42", 1);
    EXPECT_EQ(presenter.form().baseURL, "https://ws-42.ap-southeast-1.maas.aliyuncs.com/compatible-mode/v1");
    EXPECT_FALSE(presenter.form().fullEndpoint);
    EXPECT_EQ(status().text, "Unsaved changes.");
}

TEST_F(LLMPresenter, ConnectionTestAgainstTheServer)
{
    presenter.select("deepseek");
    type([](Presenter::Form& form) { form.apiKey = ""; });
    presenter.testConnection();
    EXPECT_EQ(status(), (SettingsStatus{"Enter an API key before enabling or testing refinement.", Tone::error}));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(presenter.detailsExpanded());

    useServer();
    const struct {
        const char* name;
        Server::Response response;
        SettingsStatus shown;
    } cases[] = {
        {"a good answer", Server::Response::json(answer("Hello.")), {"Connection successful.", Tone::success}},
        {"cut at the limit", Server::Response::json(answer("Hel", "length")),
         {"The API returned an invalid response.", Tone::error}},
        {"402", Server::Response::json(QJsonObject{{"error", "pay"}}, 402),
         {"The API returned HTTP 402. Check your account billing or available credits.", Tone::error}},
        {"503", Server::Response::json(QJsonObject{}, 503),
         {"The API returned HTTP 503. The model service is temporarily unavailable. Try again later.", Tone::error}},
        {"418", Server::Response::json(QJsonObject{}, 418),
         {"The API returned HTTP 418. Check your endpoint, key, and model.", Tone::error}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        presenter.testConnection();
        EXPECT_EQ(status().text, "Testing connection…");
        ASSERT_TRUE(waitForTestEnd());
        EXPECT_EQ(status(), c.shown);
    }
    const auto sent = QJsonDocument::fromJson(server.requests().at(0).body).object();
    EXPECT_EQ(sent["messages"].toArray()[1].toObject()["content"], "Hello, this is a test.");
    EXPECT_EQ(sent["messages"].toArray()[0].toObject()["content"], refiner.systemPrompt());
    EXPECT_EQ(refiner.loadStore(), std::nullopt) << "a test stores nothing";

    Server::Response silent;
    silent.silent = true;
    server.enqueue(silent);
    presenter.testConnection();
    ASSERT_TRUE(server.waitForRequests(6));
    presenter.cancelTest();
    EXPECT_EQ(status(), (SettingsStatus{"Test cancelled. Your saved settings have not changed.", Tone::secondary}));
    EXPECT_FALSE(presenter.isTesting());
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return server.openConnectionCount() == 0; })) << "the request stops";
    DesktopTools::waitUntil([] { return false; }, 150);
    EXPECT_EQ(status().text, "Test cancelled. Your saved settings have not changed.");

    // An edit cancels a running test, and its late answer is dropped.
    Server::Response late = Server::Response::json(answer("late"));
    late.delayMs = 200;
    server.enqueue(late);
    presenter.testConnection();
    type([](Presenter::Form& form) { form.model = "other"; });
    DesktopTools::waitUntil([] { return false; }, 400);
    EXPECT_EQ(status().text, "Unsaved changes.");
}

TEST_F(LLMPresenter, SaveMakesTheServiceTheOneRefinementUses)
{
    presenter.addProfile("Loopback");
    const QString id = presenter.currentID();
    useServer();
    EXPECT_TRUE(presenter.save());
    EXPECT_EQ(status(), (SettingsStatus{"Loopback is now in use.", Tone::success}));
    EXPECT_EQ(configurationChanges, 1);
    EXPECT_FALSE(presenter.hasUnsavedChanges());
    EXPECT_FALSE(refiner.isEnabled()) << "the switch is left as it was";
    EXPECT_EQ(presenter.activeID(), std::nullopt);
    ASSERT_TRUE(refiner.loadStore());
    EXPECT_EQ(refiner.loadStore()->selectedID, id);
    const Configuration used = refiner.loadConfiguration();
    EXPECT_EQ(used.apiBaseURL, server.url("/v1").toString());
    EXPECT_EQ(used.apiKey, "sk-loopback");
    EXPECT_FALSE(defaults.data(refiner.storeKey)->contains("sk-loopback")) << "the key lives in the keychain";

    // The dictation session refines through the same client with the saved service.
    ASSERT_EQ(refiner.setEnabled(true), std::nullopt);
    presenter.refreshProfiles();
    EXPECT_EQ(presenter.activeID(), id);
    server.enqueue(Server::Response::json(answer("Refined.")));
    TextRefining& session = refiner;
    const TextRefining::Configuration selected = session.loadConfiguration();
    EXPECT_TRUE(selected.isValid());
    std::optional<Result<QString, TextRefining::Failure>> refined;
    session.refine("raw", selected, std::nullopt, false,
                   [&](const Result<QString, TextRefining::Failure>& result) { refined = result; });
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return refined.has_value(); }));
    EXPECT_EQ(refined->value(), "Refined.");
    EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer sk-loopback"));

    // Deleting the service in use falls back to the existing one and switches refinement off.
    presenter.deleteProfile();
    EXPECT_EQ(status(), (SettingsStatus{"Custom service deleted.", Tone::secondary}));
    EXPECT_EQ(presenter.currentID(), "legacy");
    EXPECT_FALSE(refiner.isEnabled());
    presenter.deleteProfile();
    EXPECT_EQ(status(), (SettingsStatus{"Built-in services cannot be deleted.", Tone::secondary}));
}

TEST_F(LLMPresenter, StartUpStatusSaysWhatIsMissing)
{
    defaults.setBool(LLMRefiner::enabledKey, true);
    Presenter keyless{refiner};
    keyless.load();
    EXPECT_EQ(keyless.status(), (SettingsStatus{"Enter an API key and save to enable refinement.", Tone::secondary}));
    defaults.setData(refiner.storeKey, "{");
    Presenter unreadable{refiner};
    unreadable.load();
    EXPECT_EQ(unreadable.status(), (SettingsStatus{
                                       "The saved service configuration is unavailable. Check your app preferences.",
                                       Tone::error}));
    EXPECT_EQ(unreadable.currentID(), "legacy");
}
