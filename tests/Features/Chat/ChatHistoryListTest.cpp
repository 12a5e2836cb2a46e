#include "Features/Chat/ChatHistoryList.h"

#include "Fakes/FakeChatHistory.h"
#include "Features/Chat/ChatConversation.h"
#include "Support/LoopbackLLMService.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace {

ChatRecord record(const QString& title, int minutesAgo)
{
    return {QUuid::createUuid(), title, QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo),
            {{ChatMessage::Role::user, title}, {ChatMessage::Role::assistant, "Answer"}}};
}

class ChatHistoryListTest : public ::testing::Test, protected LoopbackLLMService {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        list = std::make_unique<ChatHistoryList>(chat, scheduler);
        list->resize(250, 400);
        list->show();
    }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    QStringList titles() const
    {
        QStringList result;
        for (const SidebarRow& row : list->rows())
            result.append(row.title);
        return result;
    }
    // Runs the only item of a menu the list made.
    static void runOnlyItem(QMenu* menu)
    {
        ASSERT_TRUE(menu);
        std::unique_ptr<QMenu> owned(menu);
        ASSERT_EQ(menu->actions().size(), 1);
        menu->actions().first()->trigger();
    }

    FakeChatHistory history;
    ChatConversation chat {refiner, nullptr, &history, ChatConversation::makeSession(http), 1.0 / 15, scheduler};
    std::unique_ptr<ChatHistoryList> list;
};

} // namespace

TEST_F(ChatHistoryListTest, ListsTheSavedConversationsNewestFirstAndMarksTheOpenOne)
{
    list->render();
    EXPECT_TRUE(list->rows().isEmpty());
    EXPECT_EQ(list->emptyNote().text(), "No saved conversations.");
    EXPECT_TRUE(list->emptyNote().isVisible());

    const ChatRecord older = record("Older", 30);
    const ChatRecord plans = record("Plans", 5);
    history.save(older);
    history.save(plans);
    chat.load(older);
    list->render();
    EXPECT_EQ(titles(), QStringList({"Plans", "Older"}));
    EXPECT_EQ(list->markedID(), older.id);
    EXPECT_FALSE(list->emptyNote().isVisible());
    EXPECT_EQ(list->rows()[0].note, "");
    EXPECT_EQ(list->rows()[0].symbol, std::nullopt);
}

TEST_F(ChatHistoryListTest, MenusDeleteOneOrAllAndResetTheOpenConversation)
{
    const ChatRecord plans = record("Plans", 5);
    const ChatRecord other = record("Fifty %@ & 100%", 10);
    history.save(other);
    history.save(plans);
    chat.load(plans);
    list->render();

    std::unique_ptr<QMenu> menu(list->menuForRow(0));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), "Delete “Plans”");
    std::unique_ptr<QMenu> tricky(list->menuForRow(1));
    // Filled once: the title's own "%@" stays, and its "&" is shown, not read as a mnemonic.
    EXPECT_EQ(tricky->actions().first()->text(), "Delete “Fifty %@ && 100%”");
    EXPECT_EQ(list->menuForRow(-1), nullptr);
    EXPECT_EQ(list->menuForRow(2), nullptr);

    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    std::unique_ptr<QMenu> chinese(list->menuForRow(0));
    EXPECT_EQ(chinese->actions().first()->text(), "删除“Plans”");
    UserDefaults::standard().setString("interfaceLanguage", "en");

    // Deleting another row keeps the open one marked.
    runOnlyItem(list->menuForRow(1));
    EXPECT_EQ(titles(), QStringList({"Plans"}));
    EXPECT_EQ(chat.recordID(), plans.id);
    EXPECT_EQ(list->markedID(), plans.id);

    // Deleting the open one resets the conversation.
    runOnlyItem(list->menuForRow(0));
    EXPECT_TRUE(list->rows().isEmpty());
    EXPECT_EQ(chat.recordID(), std::nullopt);
    EXPECT_TRUE(chat.messages().isEmpty());

    history.save(plans);
    history.save(other);
    chat.load(plans);
    runOnlyItem(list->menuForHeading());
    EXPECT_TRUE(history.saved.isEmpty());
    EXPECT_TRUE(list->rows().isEmpty());
    EXPECT_EQ(chat.recordID(), std::nullopt);
    EXPECT_TRUE(list->emptyNote().isVisible());
}

TEST_F(ChatHistoryListTest, ChoosingARowLoadsItsConversation)
{
    const ChatRecord plans = record("Plans", 5);
    const ChatRecord other = record("Other", 10);
    history.save(other);
    history.save(plans);
    list->render();
    int changes = 0;
    chat.onChange = [&] {
        ++changes;
        list->render();
    };

    list->table().setCurrentIndex(list->table().model()->index(1, 0));
    EXPECT_EQ(chat.recordID(), other.id);
    EXPECT_EQ(chat.messages(), other.messages);
    EXPECT_EQ(list->markedID(), other.id);
    const int loaded = changes;

    // The row already open is not loaded again; a record that cannot be read loads nothing.
    list->table().setCurrentIndex(list->table().model()->index(1, 0));
    EXPECT_EQ(changes, loaded);
    history.saved.removeIf([&](const ChatRecord& r) { return r.id == plans.id; });
    list->table().setCurrentIndex(list->table().model()->index(0, 0));
    EXPECT_EQ(chat.recordID(), other.id);
}
