#include "Features/Chat/ChatModelMenu.h"

#include "Features/Chat/ChatModels.h"
#include "Support/LoopbackLLMService.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

using Configuration = LLMRefiner::Configuration;
using Provider = LLMRefiner::Provider;

// One line per item: its text, then " [x]" when checked and " (disabled)" when disabled; a
// submenu's items follow indented.
QStringList outline(const QMenu& menu, const QString& indent = {})
{
    QStringList lines;
    for (const QAction* item : menu.actions()) {
        QString line = indent + (item->isSeparator() ? QStringLiteral("---") : item->text());
        if (item->isChecked())
            line += " [x]";
        if (!item->isEnabled())
            line += " (disabled)";
        lines.append(line);
        if (item->menu())
            lines += outline(*item->menu(), indent + "  ");
    }
    return lines;
}

QAction* find(const QMenu& menu, const QString& text)
{
    for (QAction* item : menu.actions()) {
        if (item->text() == text)
            return item;
        if (item->menu())
            if (QAction* found = find(*item->menu(), text))
                return found;
    }
    return nullptr;
}

class ChatModelMenuTest : public ::testing::Test, protected LoopbackLLMService {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        menu.onSelectionChanged = [this] { ++changes; };
        menu.onOpenSettings = [this] { ++settingsOpened; };
    }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    // Full request addresses have no model list: after a refresh the menu shows the configured models.
    Configuration configuration(const QString& model, Provider provider = Provider::compatible,
                                const QStringList& extra = {}) const
    {
        return Configuration("http://127.0.0.1:9/v1", "sk-test", model, provider, {}, extra, true, true, false, 4096,
                             Configuration::MaxTokenParameter::maxTokens);
    }
    void addService(const QString& id, const QString& name, const Configuration& configuration)
    {
        ASSERT_EQ(refiner.saveProfile(id, name, configuration, false, false), std::nullopt);
    }

    ChatModels models {defaults, ChatModels::makeSession(http), ChatModels::chatPanelNamespace, scheduler};
    ChatModelMenu menu {models, refiner};
    int changes = 0;
    int settingsOpened = 0;
};

} // namespace

TEST_F(ChatModelMenuTest, WithoutAUsableServiceOnlyTheWayToTheSettingsIsShown)
{
    const auto shown = menu.makeMenu();
    EXPECT_EQ(outline(*shown), QStringList({"---", "Model Service Settings…"}));
    shown->actions().last()->trigger();
    EXPECT_EQ(settingsOpened, 1);

    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    EXPECT_EQ(menu.makeMenu()->actions().last()->text(), "模型服务设置…");
}

TEST_F(ChatModelMenuTest, GroupsByProviderAndNamesTheServiceOnlyWhereSeveralShareAGroup)
{
    addService("a", "Office & Home", configuration("gpt-a", Provider::compatible, {"gpt-b"}));
    addService("b", "Lab", configuration("gpt-c"));
    addService("q", "Qwen", configuration("qwen-max", Provider::qwen));
    models.select("a", "gpt-b");
    models.refresh(refiner);

    const auto shown = menu.makeMenu();
    const QStringList lines = outline(*shown);
    ASSERT_EQ(lines.size(), 8) << lines.join('\n').toStdString();
    // "&" doubled is how a menu shows one "&"; the tab puts the service name in the trailing column.
    EXPECT_EQ(lines.mid(1, 3), QStringList({"  gpt-b\tOffice && Home [x]", "  gpt-a\tOffice && Home", "  gpt-c\tLab"}));
    EXPECT_TRUE(lines[0].endsWith("[x]"));
    EXPECT_EQ(lines.mid(5, 1), QStringList({"  qwen-max"}));
    EXPECT_FALSE(lines[4].endsWith("[x]"));
    EXPECT_EQ(lines.mid(6), QStringList({"---", "Model Service Settings…"}));
}

TEST_F(ChatModelMenuTest, OnlyAPickThatChangesTheChoiceIsReported)
{
    addService("a", "A", configuration("one"));
    models.select("a", "two");
    models.refresh(refiner);
    const auto shown = menu.makeMenu();
    ASSERT_TRUE(find(*shown, "one")) << outline(*shown).join('\n').toStdString();
    ASSERT_TRUE(find(*shown, "two")) << outline(*shown).join('\n').toStdString();

    find(*shown, "two")->trigger();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(models.current(refiner).model, "two");

    find(*shown, "one")->trigger();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(models.current(refiner).model, "one");

    // Items without a model choice in their data do nothing.
    QAction stranger("one");
    stranger.setData(QStringLiteral("a"));
    menu.pickModel(&stranger);
    menu.pickModel(nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(models.current(refiner).model, "one");
}

TEST_F(ChatModelMenuTest, ANoteIsADisabledItemBelowItsModels)
{
    addService("a", "A", configuration("one"));
    ASSERT_EQ(refiner.saveProfile("cf", "CF",
                                  Configuration("https://api.cloudflare.com/client/v4/accounts/0123456789abcdef0123456789abcdef/ai/v1",
                                                "cf-key", "@cf/meta/llama", Provider::cloudflare, "gateway", {},
                                                false, true, false, 4096, Configuration::MaxTokenParameter::maxTokens),
                                  false, false),
              std::nullopt);
    const QStringList lines = outline(*menu.makeMenu());
    const auto note = std::find(lines.begin(), lines.end(), "  Cloudflare model access varies by account. (disabled)");
    ASSERT_NE(note, lines.end()) << lines.join('\n').toStdString();
    EXPECT_TRUE(note[-1].startsWith("  @cf/meta/llama")) << lines.join('\n').toStdString();
}
