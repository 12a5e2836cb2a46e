#include "Features/SelectionAssistant/SelectionAssistantView.h"

#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeTextInjector.h"
#include "Features/Chat/ChatModels.h"
#include "Features/SelectionAssistant/ContextBadgeButton.h"
#include "Features/SelectionAssistant/InstructionTextView.h"
#include "Features/SelectionAssistant/SelectionAssistantHistory.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/SelectionAssistant/SelectionTransformer.h"
#include "Support/LoopbackLLMService.h"
#include "Support/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

using Record = SelectionAssistantHistoryStoring::Record;

QStringList shown(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->iconText());
    return texts;
}

// The card over the real history store in a file of its own.
class SelectionAssistantHistoryMenuTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    SelectionAssistantHistoryMenuTest()
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        card.resize(560, 420);
        card.onExpansionNeeded = [this] { ++expansions; };
        card.show(SelectedTextContext { TextInjector::Target { 4242, FakeAccessibility::element(7),
                                            TextInjector::Target::Validation::focusedElement, "kate", "Kate" },
                      "Live selection", QRectF(100, 200, 80, 16) },
            std::nullopt, false, std::nullopt);
        card.QWidget::show();
    }
    ~SelectionAssistantHistoryMenuTest() override { UserDefaults::standard().remove("interfaceLanguage"); }

    Record record(int n, const QString& model = "m1") const
    {
        return { QUuid::createUuid(), QDateTime(QDate(2026, 3, 1), QTime(9, n % 60)),
            QStringLiteral("Selection %1").arg(n), QStringLiteral("Instruction %1").arg(n),
            QStringLiteral("Result %1").arg(n), model };
    }
    QMenu& historyMenu()
    {
        card.historyButton().click();
        static QMenu none;
        return card.openMenu() ? *card.openMenu() : none;
    }
    QByteArray storedFile()
    {
        history.flush();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
    QString path = folder.filePath("selection-assistant-history-v1.json");
    FakeDesktop desktop;
    FakeTextInjector injector;
    SelectionAssistantHistory history { path };
    SelectionInstructions instructions { defaults };
    SelectionTransformer transformer { SelectionTransformer::makeSession(http) };
    ChatModels models { defaults, ChatModels::makeSession(http), ChatModels::selectionAssistantNamespace, scheduler };
    SelectionAssistantView card { refiner, transformer, injector, models, history, instructions, scheduler };
    int expansions = 0;
};

TEST_F(SelectionAssistantHistoryMenuTest, TheMenuListsTheTwentyNewestThenClearing)
{
    QMenu& empty = historyMenu();
    ASSERT_EQ(shown(empty), QStringList { "No saved transformations." });
    EXPECT_FALSE(empty.actions().first()->isEnabled());

    for (int n = 1; n <= 25; ++n)
        history.add(record(n));
    QMenu& menu = historyMenu();
    const QStringList texts = shown(menu);
    ASSERT_EQ(texts.size(), 22);
    EXPECT_TRUE(texts.first().startsWith("Instruction 25  ·  ")) << texts.first().toStdString();
    EXPECT_TRUE(texts.at(19).startsWith("Instruction 6  ·  "));
    EXPECT_EQ(texts.mid(20), (QStringList { "-", "Clear Selection History" }));
    EXPECT_EQ(menu.actions().first()->data().value<QUuid>(), history.records().first().id);
}

TEST_F(SelectionAssistantHistoryMenuTest, TitlesAreTheFirstLineAsTypedWithAShortDate)
{
    const QDateTime date(QDate(2026, 3, 1), QTime(9, 5));
    const QString en = "3/1/26 9:05\u202FAM";
    const struct {
        QString instruction;
        QString selection;
        QString title;
    } cases[] = {
        { "\n\r\u2028Second & %@ line\u2029third", "ignored", "Second & %@ line  ·  " },
        { "", "\u0085\fFrom the selection\vrest", "From the selection  ·  " },
        { "", "", "  ·  " },
        { QString(47, 'a') + QStringLiteral("👍🏽") + "overflow", "",
            QString(47, 'a') + QStringLiteral("👍🏽") + "  ·  " },
        { "<b>x</b>", "", "<b>x</b>  ·  " },
    };
    for (const auto& c : cases) {
        history.clear();
        history.add({ QUuid::createUuid(), date, c.selection, c.instruction, "r", "m" });
        QAction* entry = historyMenu().actions().first();
        // A "&" is escaped once, so that the menu shows it and takes no mnemonic from it.
        EXPECT_EQ(entry->text().left(c.title.size() + c.title.count('&')), QString(c.title).replace("&", "&&"));
    }
    const QString english = SelectionAssistantView::historyTitle("Hi", date);
    EXPECT_TRUE(english == "Hi  ·  " + en || english == "Hi  ·  3/1/26 9:05 AM") << english.toStdString();
    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    EXPECT_EQ(SelectionAssistantView::historyTitle("Hi", date), "Hi  ·  2026/3/1 09:05");
}

TEST_F(SelectionAssistantHistoryMenuTest, ReopeningShowsTheRecordAsAFinishedConversation)
{
    history.add(record(1, "m1"));
    history.add({ QUuid::createUuid(), QDateTime::currentDateTime(), "<b>x</b> & more", "Shorter", "Short", "m2" });
    card.instruction().setPlainText("half typed");

    QAction* entry = historyMenu().actions().first();
    entry->setData(QStringLiteral("not an id"));
    entry->trigger();
    entry->setData(QVariant::fromValue(QUuid::createUuid()));
    entry->trigger();
    EXPECT_FALSE(card.reopenedRecord()) << "a wrong payload or an unknown record does nothing";
    EXPECT_EQ(card.context()->text, "Live selection");

    historyMenu().actions().first()->trigger();
    ASSERT_TRUE(card.reopenedRecord());
    EXPECT_EQ(card.statusText(), "History item loaded. Model: m2");
    EXPECT_EQ(card.turns,
        QList<VoiceQuestionMessage>(
            { { VoiceQuestionMessage::Role::user, "Shorter" }, { VoiceQuestionMessage::Role::assistant, "Short" } }));
    EXPECT_TRUE(card.isResultComplete());
    EXPECT_FALSE(card.context()) << "the live selection is gone";
    EXPECT_EQ(card.instruction().toPlainText(), "");
    EXPECT_FALSE(card.instruction().document()->isUndoAvailable());
    EXPECT_EQ(card.contextBadge().title(), "15 chars") << "the stored selection";
    EXPECT_FALSE(card.copyButton().isHidden());
    EXPECT_TRUE(card.replaceButton().isHidden()) << "nothing to replace in another application";
    EXPECT_EQ(expansions, 1);

    // A model name is filled in as it is, in one pass.
    history.add({ QUuid::createUuid(), QDateTime::currentDateTime(), "s", "i", "r", "%@ & %1" });
    historyMenu().actions().first()->trigger();
    EXPECT_EQ(card.statusText(), "History item loaded. Model: %@ & %1");
    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    historyMenu().actions().at(1)->trigger();
    EXPECT_EQ(card.statusText(), QStringLiteral("已载入历史记录。模型：m2"));
}

TEST_F(SelectionAssistantHistoryMenuTest, ClearingEmptiesTheFileAndLeavesAReopenedRecord)
{
    history.add(record(1));
    history.add(record(2));
    const QString before = card.statusText();
    QAction* clear = historyMenu().actions().last();
    ASSERT_EQ(clear->iconText(), "Clear Selection History");
    clear->trigger();
    EXPECT_TRUE(history.records().isEmpty());
    EXPECT_EQ(card.statusText(), before) << "no reopened record: the card is left as it is";
    EXPECT_EQ(card.context()->text, "Live selection");
    EXPECT_EQ(QJsonDocument::fromJson(storedFile())["records"].toArray().size(), 0);

    history.add(record(3));
    historyMenu().actions().first()->trigger();
    ASSERT_TRUE(card.reopenedRecord());
    historyMenu().actions().last()->trigger();
    EXPECT_EQ(card.statusText(), "Selection history cleared.");
    EXPECT_FALSE(card.reopenedRecord());
    EXPECT_TRUE(card.turns.isEmpty());
    EXPECT_TRUE(card.copyButton().isHidden());
    EXPECT_TRUE(card.contextBadge().isHidden());
    EXPECT_EQ(storedFile(), QByteArray("{\"records\":[]}"));
}

TEST_F(SelectionAssistantHistoryMenuTest, Screenshots)
{
    history.add({ QUuid::createUuid(), QDateTime::currentDateTime(), "Hello world", "Translate to French",
        "**Bonjour** le monde", "gpt-4o-mini" });
    for (const Screenshots::Look& look : Screenshots::cardLooks()) {
        ScopedPalette palette(look.palette);
        UserDefaults::standard().setString("interfaceLanguage", look.language);
        UserDefaults::standard().setString(OverlayAppearance::styleKey, look.style);
        SelectionAssistantView fresh { refiner, transformer, injector, models, history, instructions, scheduler };
        fresh.resize(560, 420);
        fresh.QWidget::show();
        fresh.historyButton().click();
        ASSERT_NE(fresh.openMenu(), nullptr);
        fresh.openMenu()->actions().first()->trigger();
        QApplication::processEvents();
        Screenshots::save(fresh, QStringLiteral("selection-card-history-%1").arg(look.name));
        Screenshots::save(*fresh.openMenu(), QStringLiteral("selection-history-menu-%1").arg(look.name));
    }
    UserDefaults::standard().remove(OverlayAppearance::styleKey);
}

} // namespace

// The global key watch sees an Escape meant for the menu too, before or after the menu took it:
// either way the menu closes and the card stays.
TEST_F(SelectionAssistantHistoryMenuTest, EscapeForAnOpenMenuClosesOnlyTheMenu)
{
    history.add(record(1));
    EXPECT_FALSE(card.closeMenu()) << "no menu was open";
    QMenu& menu = historyMenu();
    ASSERT_TRUE(menu.isVisible());
    EXPECT_TRUE(card.closeMenu()) << "the watch first";
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(card.isVisible());

    QMenu& again = historyMenu();
    ASSERT_TRUE(again.isVisible());
    again.close(); // the menu first
    scheduler.advance(0.1);
    EXPECT_TRUE(card.closeMenu());
    scheduler.advance(1);
    EXPECT_FALSE(card.closeMenu()) << "a later Escape is the card's";
}
