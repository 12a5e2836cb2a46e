#include "Features/Chat/ChatPanel.h"

#include "Fakes/FakeChatHistory.h"
#include "Fakes/FakeDisplayOptions.h"
#include "Features/Chat/ChatConversation.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatPanelView.h"
#include "Support/LoopbackLLMService.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ChatPanelTest : public ::testing::Test, protected LoopbackLLMService {
protected:
    void SetUp() override { UserDefaults::standard().setString("interfaceLanguage", "en"); }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    void open(ChatPanel& panel)
    {
        panel.present();
        QApplication::processEvents();
    }

    FakeChatHistory history;
    ChatModels models {defaults, ChatModels::makeSession(http), ChatModels::chatPanelNamespace, scheduler};
    ChatConversation chat {refiner, &models, &history, ChatConversation::makeSession(http), 1.0 / 15, scheduler};
};

} // namespace

TEST_F(ChatPanelTest, OpensAtTheDefaultShareOfTheScreenUnlessASizeIsKept)
{
    const QRectF visible(0, 0, 1440, 875);
    struct Case {
        const char* stored;
        QSizeF size;
    };
    for (const Case& c : {Case {nullptr, {1287.975155039879, 782.6237921249264}}, Case {"{500, 900}", {1287.975155039879, 782.6237921249264}},
                          Case {"{800, 500}", {800, 500}}}) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        UserDefaults settings;
        if (c.stored)
            settings.setString(PanelSizing::chatPanelKey, c.stored);
        ChatPanel panel(chat, refiner, settings, scheduler);
        const PanelSizing& sizing = panel.floatingPanel().sizing();
        EXPECT_EQ(sizing.minimumSize(), QSizeF(640, 400));
        const QRectF frame = PanelSizing::frame(sizing.openingSize(), sizing.minimumSize(), visible);
        EXPECT_NEAR(frame.width(), c.size.width(), 0.01);
        EXPECT_NEAR(frame.height(), c.size.height(), 0.01);
        EXPECT_NEAR(frame.center().x(), 720, 0.01);
        EXPECT_NEAR(frame.top() + frame.height(), visible.height(), 0.01) << "against the top of the visible frame";
    }
}

TEST_F(ChatPanelTest, PresentingAShownPanelPutsItBackInItsPlace)
{
    ChatPanel panel(chat, refiner, defaults, scheduler);
    open(panel);
    const QRect placed = panel.floatingPanel().window().geometry();
    panel.floatingPanel().window().move(placed.topLeft() + QPoint(40, 30));
    QApplication::processEvents();
    open(panel);
    EXPECT_EQ(panel.floatingPanel().window().geometry(), placed);
    EXPECT_FALSE(defaults.contains(PanelSizing::chatPanelKey)) << "placing is no resize by the user";
}

TEST_F(ChatPanelTest, FadesInUnlessTheDesktopAsksForReducedMotion)
{
    FakeDisplayOptions options;
    ChatPanel panel(chat, refiner, defaults, scheduler, &options);
    panel.present();
    EXPECT_EQ(panel.floatingPanel().window().windowOpacity(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.floatingPanel().window().windowOpacity() == 1; }, 5000));

    panel.dismiss();
    options.setReduceMotion(true);
    panel.present();
    EXPECT_EQ(panel.floatingPanel().window().windowOpacity(), 1) << "shown at once";
}

TEST_F(ChatPanelTest, CloseKeysHideThePanelAndTheApplicationKeepsRunning)
{
    ChatPanel panel(chat, refiner, defaults, scheduler);
    QList<bool> focus;
    panel.onFocusChanged = [&](bool focused) { focus.append(focused); };
    struct Case {
        const char* label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool hides;
    };
    const QList<Case> cases = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Control-W", Qt::Key_W, Qt::ControlModifier, true},
        {"Control-Q", Qt::Key_Q, Qt::ControlModifier, true},
        {"Shift-Control-W", Qt::Key_W, Qt::ShiftModifier | Qt::ControlModifier, false},
        {"a letter", Qt::Key_A, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        open(panel);
        ASSERT_TRUE(panel.isVisible());
        QTest::keyClick(&panel.content().composer(), c.key, c.modifiers);
        EXPECT_EQ(panel.isVisible(), !c.hides);
        panel.content().composer().clear();
    }

    // While an input method composes, Escape is its own.
    open(panel);
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(&panel.content().composer(), &composing);
    QTest::keyClick(&panel.content().composer(), Qt::Key_Escape);
    EXPECT_TRUE(panel.isVisible());
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(&panel.content().composer(), &committed);
    QTest::keyClick(&panel.content().composer(), Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(ChatPanelTest, LosingTheFocusToAnotherWindowHidesThePanel)
{
    ChatPanel panel(chat, refiner, defaults, scheduler);
    QList<bool> focus;
    panel.onFocusChanged = [&](bool focused) { focus.append(focused); };
    open(panel);
    ASSERT_EQ(focus, QList<bool> {true});

    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(focus, (QList<bool> {true, false})) << "the loss is reported once";

    // Opened again, it takes the focus back.
    open(panel);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(focus, (QList<bool> {true, false, true}));
}

TEST_F(ChatPanelTest, ReturnInTheWindowSendsAndTheCloseButtonHides)
{
    ASSERT_EQ(refiner.save(LLMRefiner::Configuration(server.url("/v1").toString(), "sk", "chat-model",
                                                     LLMRefiner::Provider::compatible, {}, {}, false, true, false, 4096,
                                                     LLMRefiner::Configuration::MaxTokenParameter::maxTokens),
                           true),
              std::nullopt);
    server.enqueue(LoopbackHttpServer::Response::stream({event("Hi"), "data: [DONE]\n\n"}));
    ChatPanel panel(chat, refiner, defaults, scheduler);
    open(panel);
    QTest::keyClicks(&panel.content().composer(), "Hello");
    QTest::keyClick(&panel.content().composer(), Qt::Key_Return);
    ASSERT_FALSE(chat.messages().isEmpty());
    EXPECT_EQ(chat.messages().first().text, "Hello");
    EXPECT_EQ(panel.content().composer().toPlainText(), "");
    chat.stop();

    int settings = 0;
    panel.onOpenSettings = [&] { ++settings; };
    panel.content().onOpenSettings();
    EXPECT_EQ(settings, 1);
    panel.content().onClose();
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(ChatPanelTest, ANewInterfaceLanguageRebuildsTheContentAndKeepsTheConversation)
{
    ChatPanel panel(chat, refiner, defaults, scheduler);
    open(panel);
    panel.content().composer().setPlainText("draft");
    ChatPanelView* english = &panel.content();
    panel.dismiss();
    open(panel);
    EXPECT_EQ(&panel.content(), english) << "the same language keeps the view";

    panel.dismiss();
    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    open(panel);
    EXPECT_NE(&panel.content(), english);
    EXPECT_EQ(panel.content().bannerMessage().text(), "模型服务页面还没有可用的模型。");
    EXPECT_EQ(&panel.content().conversation, &chat);
    EXPECT_TRUE(panel.content().composer().hasFocus() || !QApplication::focusWidget());
}
