#include "Features/Settings/Panes/SpeechSettingsPresenter.h"

#include "Fakes/FakeKeychain.h"
#include "Fakes/FakeSpeechProvider.h"
#include "Fakes/ManualScheduler.h"
#include "Support/DesktopTools.h"

#include <QCoreApplication>

#include <mutex>
#include <optional>

#include <gtest/gtest.h>

namespace {

using Presenter = SpeechSettingsPresenter;
using Provider = SpeechConfiguration::Provider;
using Tone = Presenter::Tone;

class SpeechPresenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        presenter.onConfigurationChanged = [this] { ++configurationChanges; };
        presenter.makeTest = [this] {
            return SpeechRecognitionTest::make(
                [this](const SpeechConfiguration& configuration, const QLocale& locale,
                       std::shared_ptr<SerialQueue> queue) {
                    // Each test makes its recogniser on its own queue, so two can arrive at once.
                    std::lock_guard lock(made);
                    tested.append({configuration, locale});
                    providers.push_back(std::make_shared<FakeSpeechProvider>(queue));
                    return providers.back();
                },
                scheduler);
        };
        presenter.load();
    }
    void TearDown() override
    {
        // The tests' queues arm their time-outs on the scheduler: they are done before it goes.
        std::vector<std::shared_ptr<FakeSpeechProvider>> running;
        {
            std::lock_guard lock(made);
            running = providers;
        }
        for (const auto& provider : running)
            provider->queue->drain();
        UserDefaults::standard().remove("interfaceLanguage");
    }

    // Types into the fields as a person would: every change is an edit.
    void type(const std::function<void(Presenter::Form&)>& change)
    {
        Presenter::Form form = presenter.form();
        change(form);
        presenter.edit(form);
    }
    void withKey(const QString& id, const QString& key = "sk-test")
    {
        presenter.select(id);
        type([&](Presenter::Form& form) { form.apiKey = key; });
    }
    Presenter::Feedback feedback() const { return presenter.feedback(); }
    // Waits until that many tests have made their recogniser, then lets their queues and the main
    // queue run.
    void settle(int started)
    {
        ASSERT_TRUE(DesktopTools::waitUntil([&] {
            std::lock_guard lock(made);
            return int(providers.size()) >= started;
        }));
        for (const auto& provider : madeProviders())
            provider->queue->drain();
        QCoreApplication::processEvents();
    }

    UserDefaults defaults;
    FakeKeychain keychain;
    ManualScheduler scheduler;
    Presenter presenter{defaults, keychain};
    SpeechConfigurationStore store{defaults, keychain};
    int configurationChanges = 0;
    std::vector<std::shared_ptr<FakeSpeechProvider>> madeProviders()
    {
        std::lock_guard lock(made);
        return providers;
    }
    QList<std::pair<SpeechConfiguration, QLocale>> madeTests()
    {
        std::lock_guard lock(made);
        return tested;
    }

    std::mutex made;
    QList<std::pair<SpeechConfiguration, QLocale>> tested;
    std::vector<std::shared_ptr<FakeSpeechProvider>> providers;
};

} // namespace

TEST_F(SpeechPresenter, FirstStartShowsTheSystemServiceInUseAndLookingElsewhereIsUnsaved)
{
    EXPECT_EQ(presenter.current().id, "apple");
    EXPECT_EQ(presenter.activeID(), QString("apple"));
    EXPECT_FALSE(presenter.hasUnsavedChanges());
    EXPECT_EQ(feedback().text, "");
    QStringList ids;
    for (const ServiceListView::Item& item : presenter.items())
        ids.append(item.id);
    EXPECT_EQ(ids, (QStringList{"apple", "apple-on-device", "qwen", "deepseek", "groq"}));
    EXPECT_EQ(presenter.items()[0].title, "System Speech");
    EXPECT_EQ(presenter.items()[4].detail,
              "whisper-large-v3-turbo · OpenAI-compatible file transcription with configurable Whisper models.");
    EXPECT_FALSE(presenter.items()[4].isConfigured) << "no key yet";

    presenter.select("groq");
    EXPECT_TRUE(presenter.hasUnsavedChanges()) << "a card looked at but not put in use";
    EXPECT_EQ(presenter.form().endpoint, SpeechConfiguration::groqEndpoint);
    presenter.select("apple");
    EXPECT_FALSE(presenter.hasUnsavedChanges());
}

TEST_F(SpeechPresenter, StoredLanguageChoosesItsEntry)
{
    const struct {
        std::optional<QString> stored;
        int index;
        const char* code;
    } cases[] = {
        {std::nullopt, 1, "en-US"}, {QString("zh-CN"), 2, "zh-CN"}, {QString("ko-KR"), 5, "ko-KR"},
        {QString("fr-FR"), 0, ""},  {QString(""), 0, ""},            {QString("en_US"), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)").toStdString());
        if (c.stored)
            defaults.setString("selectedLocaleCode", *c.stored);
        else
            defaults.remove("selectedLocaleCode");
        Presenter fresh{defaults, keychain};
        fresh.load();
        EXPECT_EQ(fresh.form().language, c.index);
        EXPECT_EQ(Presenter::languages()[c.index].code, c.code);
        EXPECT_EQ(Presenter::languages()[0].title, "System Default");
    }
}

TEST_F(SpeechPresenter, LanguageHintsAreNormalisedOrRefused)
{
    const QString refused = "Use supported language hints: zh, en, ja, ko, de, fr, ru, es, pt, it; leave empty for "
                            "automatic detection.";
    const struct {
        const char* typed;
        std::optional<QStringList> hints;
        const char* error;
    } cases[] = {
        {"", std::nullopt, ""},
        {"zh,en", QStringList{"zh", "en"}, ""},
        {" zh , en ", QStringList{"zh", "en"}, ""},
        {"zh,,en,", QStringList{"zh", "en"}, ""},
        {"zh, ,en", QStringList{"zh", "", "en"}, "refused"},
        {"zh,EN", QStringList{"zh", "EN"}, "refused"},
        {"zh;en", QStringList{"zh;en"}, "refused"},
    };
    withKey("qwen");
    presenter.useWorkspaceEndpoint("my-space", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Presenter::hints(c.typed), c.hints);
        type([&](Presenter::Form& form) { form.languageHints = c.typed; });
        presenter.save();
        if (*c.error) {
            EXPECT_EQ(feedback(), (Presenter::Feedback{refused, Tone::error}));
            EXPECT_TRUE(presenter.detailsExpanded());
        } else {
            EXPECT_EQ(feedback().text, "");
            EXPECT_EQ(store.selected()->languageHints, c.hints);
        }
    }
}

TEST_F(SpeechPresenter, WorkspaceIdGivesTheStreamingAddressOrIsRefused)
{
    const QString domain = ".maas.aliyuncs.com/api-ws/v1/inference";
    const struct {
        const char* workspace;
        int region;
        const char* endpoint;
    } cases[] = {
        {"ws-1a2b", 0, "wss://ws-1a2b.cn-beijing"},
        {"  ws-1a2b\n", 1, "wss://ws-1a2b.ap-southeast-1"},
        {"", 0, nullptr},
        {"-ws", 0, nullptr},
        {"ws-", 0, nullptr},
        {"Ws", 0, nullptr},
        {"ws.evil.example", 0, nullptr},
        {"ws/x", 0, nullptr},
    };
    presenter.select("qwen");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workspace);
        const auto endpoint = Presenter::workspaceEndpoint(c.workspace, c.region);
        presenter.useWorkspaceEndpoint(c.workspace, c.region);
        if (c.endpoint) {
            ASSERT_TRUE(endpoint.ok());
            EXPECT_EQ(endpoint.value(), c.endpoint + domain);
            EXPECT_EQ(presenter.form().endpoint, c.endpoint + domain);
            EXPECT_EQ(feedback().tone, Tone::secondary) << "an edit";
        } else {
            EXPECT_FALSE(endpoint.ok());
            EXPECT_EQ(feedback(), (Presenter::Feedback{"Enter the Workspace ID shown in the Qwen console.", Tone::error}));
        }
    }
    EXPECT_EQ(Presenter::workspaceEndpoint(QString(64, 'a'), 0).ok(), false);
    EXPECT_EQ(Presenter::workspaceEndpoint(QString(63, 'a'), 0).ok(), true);
}

TEST_F(SpeechPresenter, SaveStoresTheFormAndPutsTheServiceInUse)
{
    withKey("groq", " sk-groq \n");
    EXPECT_TRUE(presenter.dirty().contains("groq"));
    EXPECT_EQ(feedback(), (Presenter::Feedback{"Unsaved recognition settings. Save to apply your changes.",
                                               Tone::secondary}));
    EXPECT_TRUE(presenter.items()[4].isConfigured) << "the cards are rebuilt from the edited form";
    presenter.toggleDetails();
    presenter.save();
    EXPECT_EQ(configurationChanges, 1);
    EXPECT_EQ(feedback().text, "") << "no success text";
    EXPECT_FALSE(presenter.detailsExpanded());
    EXPECT_FALSE(presenter.hasUnsavedChanges());
    ASSERT_TRUE(store.selected());
    EXPECT_EQ(store.selected()->id, "groq");
    EXPECT_EQ(store.selected()->apiKey, "sk-groq");
    EXPECT_EQ(presenter.activeID(), QString("groq"));
    EXPECT_FALSE(defaults.contains("selectedLocaleCode")) << "only the system service writes the language";

    // A rejected save keeps the draft and opens the editor.
    type([](Presenter::Form& form) { form.endpoint = "https://user:pw@example.com/v1"; });
    presenter.save();
    EXPECT_EQ(feedback(), (Presenter::Feedback{"Enter a valid endpoint without credentials, query, or fragment.",
                                               Tone::error}));
    EXPECT_TRUE(presenter.detailsExpanded());
    EXPECT_EQ(store.selected()->endpoint, SpeechConfiguration::groqEndpoint);
    EXPECT_EQ(configurationChanges, 1);

    presenter.select("apple");
    presenter.changeLanguage(3);
    presenter.save();
    EXPECT_EQ(defaults.string("selectedLocaleCode"), QString("zh-TW"));
    EXPECT_EQ(store.selected()->id, "apple");
    EXPECT_TRUE(presenter.hasUnsavedChanges()) << "groq's edit is still a draft";
    presenter.discardChanges();
    EXPECT_FALSE(presenter.hasUnsavedChanges());
}

TEST_F(SpeechPresenter, EditsSurviveSwitchingCards)
{
    presenter.select("groq");
    type([](Presenter::Form& form) { form.model = "whisper-large-v3"; });
    presenter.select("deepseek");
    EXPECT_EQ(presenter.form().model, "");
    EXPECT_TRUE(presenter.items()[4].detail.startsWith("whisper-large-v3 · "));
    presenter.select("groq");
    EXPECT_EQ(presenter.form().model, "whisper-large-v3");
    EXPECT_TRUE(presenter.dirty().contains("groq"));
}

TEST_F(SpeechPresenter, EditorRowsFollowTheService)
{
    using Editor = Presenter::Editor;
    EXPECT_TRUE(presenter.editor().language);
    EXPECT_FALSE(presenter.editor().endpoint);
    EXPECT_FALSE(presenter.editor().authentication);
    presenter.select("qwen");
    Editor qwen = presenter.editor();
    EXPECT_TRUE(qwen.endpoint && qwen.model && qwen.apiKey && qwen.languageHints && qwen.workspace);
    EXPECT_FALSE(qwen.customProtocol || qwen.deleteButton || qwen.language);
    type([](Presenter::Form& form) { form.requiresAPIKey = false; });
    EXPECT_FALSE(presenter.editor().apiKey) << "no key row without the bearer key";
    presenter.select("deepseek");
    EXPECT_FALSE(presenter.editor().model);

    presenter.addCustom("   ");
    EXPECT_EQ(presenter.current().id, "deepseek") << "a blank name adds nothing";
    presenter.addCustom("  Mine ");
    EXPECT_EQ(presenter.current().name, "Mine");
    EXPECT_TRUE(presenter.detailsExpanded());
    EXPECT_TRUE(presenter.dirty().contains(presenter.current().id));
    Editor custom = presenter.editor();
    EXPECT_TRUE(custom.customProtocol && custom.protocolEnabled && custom.deleteButton && custom.model);
    EXPECT_FALSE(custom.workspace);

    presenter.changeProtocol(2);
    EXPECT_EQ(presenter.current().provider, Provider::qwen);
    custom = presenter.editor();
    EXPECT_TRUE(custom.customProtocol && custom.endpoint && custom.model && custom.languageHints && custom.workspace);
    const ServiceListView::Item item = presenter.items().last();
    EXPECT_EQ(item.icon, ServiceListView::Icon::custom);
    EXPECT_EQ(item.traits, (QStringList{"Cloud", "Streaming"}));

    presenter.discardChanges();
    EXPECT_EQ(presenter.items().size(), 5) << "a custom service never saved is gone";
}

TEST_F(SpeechPresenter, DeletingCustomServicesOnly)
{
    presenter.deleteCustom();
    EXPECT_EQ(feedback(), (Presenter::Feedback{"Built-in services cannot be deleted.", Tone::secondary}));

    presenter.addCustom("Mine");
    type([](Presenter::Form& form) {
        form.endpoint = "https://asr.example.com/v1/audio/transcriptions";
        form.model = "whisper-1";
        form.apiKey = "sk-mine";
    });
    presenter.save();
    const QString id = store.selected()->id;
    ASSERT_NE(id, "apple");
    presenter.deleteCustom();
    EXPECT_EQ(configurationChanges, 2);
    EXPECT_EQ(presenter.current().id, "apple");
    EXPECT_EQ(store.selected()->id, "apple");
    EXPECT_EQ(store.configurations().size(), 5);
    EXPECT_TRUE(keychain.items.isEmpty()) << "its key went with it";

    // An unreadable store refuses, and the pane keeps everything.
    presenter.addCustom("Other");
    defaults.setData(SpeechConfigurationStore::storeKey, "{");
    presenter.deleteCustom();
    EXPECT_EQ(feedback().tone, Tone::error);
    EXPECT_EQ(presenter.current().name, "Other");
}

TEST_F(SpeechPresenter, UnreadableStoreShowsTheSystemServiceAndSaysSo)
{
    defaults.setData(SpeechConfigurationStore::storeKey, "{");
    Presenter fresh{defaults, keychain};
    fresh.load();
    EXPECT_EQ(fresh.current().id, "apple");
    EXPECT_EQ(fresh.feedback(), (Presenter::Feedback{
                                    "The saved recognition configuration is unavailable. Check your app preferences.",
                                    Tone::error}));
    EXPECT_TRUE(fresh.hasUnsavedChanges());
}

TEST_F(SpeechPresenter, TestRunsOnTheUnsavedFormAndOnlyItsOwnResultCounts)
{
    presenter.canTestRecognition = [] { return false; };
    presenter.testRecognition();
    EXPECT_EQ(feedback(), (Presenter::Feedback{
                              "A file transcription is running. Cancel it or wait before testing recognition.",
                              Tone::secondary}));
    EXPECT_FALSE(presenter.isTesting());
    EXPECT_TRUE(tested.isEmpty());
    presenter.canTestRecognition = [] { return true; };

    presenter.select("groq");
    presenter.testRecognition();
    EXPECT_EQ(feedback(), (Presenter::Feedback{"Enter an API key.", Tone::error}));
    EXPECT_TRUE(presenter.detailsExpanded());

    withKey("groq", "sk-unsaved");
    presenter.testRecognition();
    EXPECT_TRUE(presenter.isTesting());
    EXPECT_EQ(feedback().text, "Testing recognition…");
    settle(1);
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(tested[0].first.apiKey, "sk-unsaved");
    EXPECT_EQ(tested[0].second, QLocale("en_US")) << "cloud services get the English sample's locale";
    providers[0]->final("hello <b>world</b> %1");
    settle(1);
    EXPECT_FALSE(presenter.isTesting());
    EXPECT_EQ(feedback(), (Presenter::Feedback{"Recognized sample: hello <b>world</b> %1", Tone::success}));
    EXPECT_EQ(store.selected()->id, "apple") << "a test stores nothing";

    // An edit cancels the test; its late result changes nothing.
    presenter.testRecognition();
    settle(2);
    type([](Presenter::Form& form) { form.model = "whisper-2"; });
    providers[1]->final("too late");
    settle(2);
    EXPECT_FALSE(presenter.isTesting());
    EXPECT_EQ(feedback().text, "Unsaved recognition settings. Save to apply your changes.");

    presenter.testRecognition();
    presenter.cancelTest();
    EXPECT_EQ(feedback(), (Presenter::Feedback{"Test cancelled. Saved settings are unchanged.", Tone::secondary}));

    // The system service is tested in the chosen language.
    presenter.select("apple");
    presenter.changeLanguage(2);
    presenter.testRecognition();
    // The cancelled test may never have made its recogniser, or makes it while the next one does.
    const auto systemLocale = [&]() -> std::optional<QLocale> {
        for (const auto& test : madeTests())
            if (test.first.provider == Provider::apple)
                return test.second;
        return std::nullopt;
    };
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return systemLocale().has_value(); }));
    EXPECT_EQ(systemLocale(), QLocale("zh_CN"));
    presenter.cancelTest();
}
