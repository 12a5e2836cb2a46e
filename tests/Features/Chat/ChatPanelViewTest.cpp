#include "Features/Chat/ChatPanelView.h"

#include "Fakes/FakeChatHistory.h"
#include "Features/Chat/ChatConversation.h"
#include "Features/Chat/ChatHistoryList.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Features/Panel/SurfaceView.h"
#include "Platform/KeyEvent.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Server = LoopbackHttpServer;
using Configuration = LLMRefiner::Configuration;

KeyEvent key(std::uint16_t code, ModifierFlags flags = 0)
{
    KeyEvent event;
    event.keyCode = code;
    event.flags = flags;
    return event;
}

constexpr std::uint16_t returnKey = 36;

class ChatPanelViewTest : public ::testing::Test, protected LoopbackLLMService {
protected:
    void SetUp() override { UserDefaults::standard().setString("interfaceLanguage", "en"); }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    void configure()
    {
        ASSERT_EQ(refiner.save(Configuration(server.url("/v1").toString(), "sk-chat", "chat-model",
                                             LLMRefiner::Provider::compatible, {}, {}, false, true, false, 4096,
                                             Configuration::MaxTokenParameter::maxTokens),
                               true),
                  std::nullopt);
    }
    ChatPanelView& open(double width = 1100, double height = 700)
    {
        view = std::make_unique<ChatPanelView>(chat, refiner, scheduler);
        view->resize(int(width), int(height));
        view->show();
        QApplication::processEvents();
        return *view;
    }

    FakeChatHistory history;
    ChatModels models {defaults, ChatModels::makeSession(http), ChatModels::chatPanelNamespace, scheduler};
    ChatConversation chat {refiner, &models, &history, ChatConversation::makeSession(http), 1.0 / 15, scheduler};
    std::unique_ptr<ChatPanelView> view;
};

} // namespace

TEST_F(ChatPanelViewTest, TheComposerLinesUpWithTheReadingColumnAndGrowsWithItsText)
{
    configure();
    ChatPanelView& panel = open(1440, 875);
    EXPECT_DOUBLE_EQ(panel.composerWidth(), 973.2);
    EXPECT_EQ(panel.composerCard().width(), 973);
    EXPECT_EQ(panel.composerHeight(), 36);
    EXPECT_EQ(panel.composer().height(), 36);

    panel.composer().setPlainText(QString("line\n").repeated(19) + "line");
    QApplication::processEvents();
    EXPECT_EQ(panel.composerHeight(), 116);
    EXPECT_EQ(panel.composer().height(), 116);

    panel.composer().setPlainText("one line");
    EXPECT_EQ(panel.composerHeight(), 36);

    // A narrow panel: the whole width beside the sidebar.
    panel.resize(800, 600);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(panel.composerWidth(), 800 - 250 - 17);
}

TEST_F(ChatPanelViewTest, ReturnSendsTrimmedTextAndDictationOnlyFillsTheComposer)
{
    configure();
    ChatPanelView& panel = open();
    QToolButton& sendButton = panel.sendButton();
    EXPECT_FALSE(sendButton.isEnabled()) << "nothing to send";

    panel.composer().setPlainText("  \n");
    EXPECT_TRUE(panel.handleKey(key(returnKey), "\r"));
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_FALSE(sendButton.isEnabled());

    panel.composer().clear();
    EXPECT_TRUE(panel.insertVoiceText("  hi"));
    EXPECT_EQ(panel.composer().toPlainText(), "  hi");
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_TRUE(sendButton.isEnabled());
    EXPECT_FALSE(panel.insertVoiceText(" \n"));
    EXPECT_EQ(panel.composer().toPlainText(), "  hi");

    // Shift-Return is a line break for the composer; Return sends.
    EXPECT_FALSE(panel.handleKey(key(returnKey, ModifierFlag::shift), "\r"));
    Server::Response open = Server::Response::stream({event("Hel")});
    open.keepStreaming = true;
    server.enqueue(open);
    EXPECT_TRUE(panel.handleKey(key(returnKey), "\r"));
    EXPECT_EQ(panel.composer().toPlainText(), "");
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().first().text, "hi");
    EXPECT_EQ(sendButton.toolTip(), "Stop");
    EXPECT_TRUE(sendButton.isEnabled());

    // While answering, Return keeps the text; the button stops the answer.
    panel.composer().setPlainText("next");
    EXPECT_TRUE(panel.handleKey(key(returnKey), "\r"));
    EXPECT_EQ(panel.composer().toPlainText(), "next");
    ASSERT_TRUE(DesktopTools::waitUntil([&] {
        scheduler.advance(0.1);
        return chat.messages().last().text == "Hel";
    }));
    sendButton.click();
    EXPECT_FALSE(chat.isResponding());
    EXPECT_EQ(sendButton.toolTip(), "Send");
    EXPECT_EQ(panel.historyList().rows().size(), 1) << "the saved conversation is listed";
    EXPECT_EQ(panel.historyList().markedID(), chat.recordID());
    EXPECT_FALSE(panel.emptyHint().isVisible());
}

TEST_F(ChatPanelViewTest, WithoutAUsableServiceTheBannerLeadsToTheSettings)
{
    ChatPanelView& panel = open(1440, 875);
    int opened = 0;
    panel.onOpenSettings = [&] { ++opened; };
    EXPECT_TRUE(panel.banner().isVisible());
    EXPECT_EQ(panel.bannerMessage().text(), "The Model Services page has no usable model yet.");
    EXPECT_EQ(panel.modelButton().text(), "Set Up a Model…");
    EXPECT_EQ(panel.modelButton().toolTip(), "Models and keys come from the Model Services page.");
    panel.composer().setPlainText("Hello");
    EXPECT_FALSE(panel.sendButton().isEnabled());
    panel.modelButton().click();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(panel.emptyHint().isVisible());

    configure();
    panel.refresh();
    EXPECT_FALSE(panel.banner().isVisible());
    EXPECT_EQ(panel.modelButton().text(), "chat-model");
    EXPECT_EQ(panel.modelButton().toolTip(), "Switch model");
    EXPECT_TRUE(panel.sendButton().isEnabled());
}

TEST_F(ChatPanelViewTest, PickingAModelShowsItOnTheButton)
{
    configure();
    ASSERT_EQ(refiner.saveProfile("b", "Second", Configuration("http://127.0.0.1:9/v1", "k", "other-model",
                                                           LLMRefiner::Provider::qwen, {}, {}, true, true, false, 4096,
                                                           Configuration::MaxTokenParameter::maxTokens),
                                  false, false),
              std::nullopt);
    ChatPanelView& panel = open();
    models.refresh(refiner);
    const auto menu = panel.modelMenu();
    QAction* other = nullptr;
    for (QAction* group : menu->actions())
        if (group->menu())
            for (QAction* item : group->menu()->actions())
                if (item->text() == "other-model")
                    other = item;
    ASSERT_TRUE(other);
    other->trigger();
    EXPECT_EQ(panel.modelButton().text(), "other-model");
    EXPECT_EQ(models.current(refiner).id, "b");
}

TEST_F(ChatPanelViewTest, Screenshots)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            history.saved.clear();
            chat.reset();
            history.save({QUuid::createUuid(), "Trip planning", QDateTime::currentDateTimeUtc().addSecs(-3600),
                          {{ChatMessage::Role::user, "Trip planning"}}});
            ChatPanelView& empty = open(1000, 640);
            Screenshots::save(empty, QStringLiteral("chat-panel-unconfigured-%1-%2").arg(language, dark ? "dark" : "light"));
            configure();
            const ChatRecord record {QUuid::createUuid(), "Sizes", QDateTime::currentDateTimeUtc(),
                                     {{ChatMessage::Role::user, "How do I list files with their sizes?"},
                                      {ChatMessage::Role::assistant, "Use `ls -l`:\n\n```sh\nls -lh\n```\n\n- `-h` gives readable sizes"}}};
            history.save(record);
            chat.load(record);
            ChatPanelView& full = open(1000, 640);
            Screenshots::save(full, QStringLiteral("chat-panel-%1-%2").arg(language, dark ? "dark" : "light"));
            refiner.save(Configuration(), true);
        }
    }
}
