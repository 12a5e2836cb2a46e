#include "Features/SelectionAssistant/SelectionAssistantView.h"

#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeSelectionHistory.h"
#include "Fakes/FakeTextInjector.h"
#include "Features/Chat/ChatModels.h"
#include "Features/SelectionAssistant/InstructionChip.h"
#include "Features/SelectionAssistant/InstructionTextView.h"
#include "Features/SelectionAssistant/SelectionInstructionButtons.h"
#include "Features/SelectionAssistant/SelectionInstructionEditor.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/SelectionAssistant/SelectionTransformer.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"
#include "Support/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{

using Item = SelectionInstructions::Item;
using BuiltIn = SelectionInstructions::BuiltIn;

// A menu's entries as shown: "-" for a separator, "Name >" for a submenu.
QStringList shown(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            texts.append("-");
        else if (action->menu())
            texts.append(action->iconText() + " >");
        else
            texts.append(action->iconText());
    }
    return texts;
}

QAction* entry(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->iconText() == text)
            return action;
    return nullptr;
}

QStringList chipTitles(const SelectionInstructionButtons& row)
{
    QStringList titles;
    for (const InstructionChip* chip : row.buttons())
        titles.append(chip->title());
    return titles;
}

// The card over a loopback chat service; the other application selects "Hello world".
class SelectionAssistantInstructionMenusTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    SelectionAssistantInstructionMenusTest()
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        const LLMRefiner::Configuration configuration(server.url("/v1").toString(), "sk-test", "gpt-test",
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 4096,
            LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
        EXPECT_EQ(refiner.saveProfile("a", "Service A", configuration, false, true), std::nullopt);
        desktop.workspace.frontmost = Workspace::RunningApplication { 4242, "kate", "Kate" };
        desktop.accessibility.focusedElements[4242] = 7;
        desktop.accessibility.selections[7] = "Hello world";
        card.resize(2000, 142);
        card.show(SelectedTextContext { TextInjector::Target { 4242, FakeAccessibility::element(7),
                                            TextInjector::Target::Validation::focusedElement, "kate", "Kate" },
                      "Hello world", QRectF(100, 200, 80, 16) },
            std::nullopt, false, std::nullopt);
        card.QWidget::show();
    }
    ~SelectionAssistantInstructionMenusTest() override { UserDefaults::standard().remove("interfaceLanguage"); }

    QMenu& openMoreMenu()
    {
        card.instructionButtons().openMore();
        EXPECT_NE(card.openMenu(), nullptr);
        static QMenu none;
        return card.openMenu() ? *card.openMenu() : none;
    }
    // Keeps a request open so that the card stays busy.
    void startLongRequest()
    {
        LoopbackHttpServer::Response open = LoopbackHttpServer::Response::stream({});
        open.keepStreaming = true;
        server.enqueue(open);
        card.submit("Translate");
        ASSERT_TRUE(card.isProcessing());
    }

    FakeDesktop desktop;
    FakeTextInjector injector;
    FakeSelectionHistory history;
    SelectionInstructions instructions { defaults };
    SelectionTransformer transformer { SelectionTransformer::makeSession(http) };
    ChatModels models { defaults, ChatModels::makeSession(http), ChatModels::selectionAssistantNamespace, scheduler };
    SelectionAssistantView card { refiner, transformer, injector, models, history, instructions, scheduler };
};

TEST_F(SelectionAssistantInstructionMenusTest, TheMoreMenuListsOverflowThenNewEditAndRestore)
{
    const QStringList builtInNames = chipTitles(card.instructionButtons());
    ASSERT_EQ(builtInNames.size(), 6);
    const struct {
        const char* label;
        std::function<void(SelectionInstructions&)> change;
        int width;
        QStringList menu;
    } cases[] = {
        { "nothing overflows, built-ins unchanged", [](SelectionInstructions&) {}, 2000,
            { "New Instruction…", "Edit or Delete Instruction >" } },
        { "every built-in hidden, nothing of the user's",
            [](SelectionInstructions& store) {
                for (BuiltIn builtIn : SelectionInstructions::builtIns)
                    store.deleteBuiltIn(builtIn);
            },
            2000, { "New Instruction…", "-", "Restore Default Instructions" } },
        { "an edited built-in can be restored",
            [](SelectionInstructions& store) { store.saveBuiltIn(BuiltIn::polish, "Polish & Shine", "Shine it"); },
            2000, { "New Instruction…", "Edit or Delete Instruction >", "-", "Restore Default Instructions" } },
        { "too narrow for any chip", [](SelectionInstructions&) {}, 51,
            builtInNames + QStringList { "-", "New Instruction…", "Edit or Delete Instruction >" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        instructions.restoreBuiltIns();
        c.change(instructions);
        card.instructionButtons().resize(c.width, 22);
        card.instructionButtons().reload(instructions);
        EXPECT_EQ(shown(openMoreMenu()), c.menu);
    }

    // The submenu lists every instruction, overflowing or not; names are shown as typed.
    instructions.restoreBuiltIns();
    ASSERT_TRUE(instructions.save("Q&A", "Answer the questions", QUuid::createUuid()).ok());
    card.instructionButtons().resize(2000, 22);
    card.instructionButtons().reload(instructions);
    QAction* edit = entry(openMoreMenu(), "Edit or Delete Instruction");
    ASSERT_TRUE(edit && edit->menu());
    EXPECT_EQ(shown(*edit->menu()), QStringList { "Q&A" } + builtInNames);
    EXPECT_EQ(edit->menu()->actions().first()->text(), "Q&&A") << "never a mnemonic";
}

TEST_F(SelectionAssistantInstructionMenusTest, AnOverflowEntrySubmitsItsInstructionAndAWrongPayloadDoesNothing)
{
    card.instructionButtons().resize(51, 22);
    card.instructionButtons().layoutChips();
    QMenu& menu = openMoreMenu();
    QAction* polish = entry(menu, SelectionInstructions::name(BuiltIn::polish));
    ASSERT_NE(polish, nullptr);
    EXPECT_EQ(polish->data().toString(), SelectionInstructions::instruction(BuiltIn::polish));

    polish->setData(42);
    polish->trigger();
    EXPECT_TRUE(card.turns.isEmpty()) << "an entry whose payload is not text is ignored";
    QAction* editPolish = entry(*entry(menu, "Edit or Delete Instruction")->menu(), polish->iconText());
    editPolish->setData(QStringLiteral("Polish Writing"));
    editPolish->trigger();
    EXPECT_EQ(card.instructionEditor(), nullptr) << "an edit entry needs a whole instruction";

    server.enqueue(LoopbackHttpServer::Response::stream({ event("Done"), "data: [DONE]\n\n" }));
    polish->setData(SelectionInstructions::instruction(BuiltIn::polish));
    polish->trigger();
    ASSERT_FALSE(card.turns.isEmpty());
    EXPECT_EQ(card.turns.first().text, SelectionInstructions::instruction(BuiltIn::polish));
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return !card.isProcessing(); }));
}

TEST_F(SelectionAssistantInstructionMenusTest, WhileARequestRunsNothingOpensRunsOrChanges)
{
    card.instructionButtons().resize(51, 22);
    card.instructionButtons().layoutChips();
    QAction* overflow = openMoreMenu().actions().first();
    QAction* fresh = entry(*card.openMenu(), "New Instruction…");
    startLongRequest();
    const QList<Item> before = instructions.all();

    overflow->trigger();
    fresh->trigger();
    card.instructionButtons().contextDelete(0);
    card.instructionButtons().contextEdit(0);
    EXPECT_EQ(card.turns.size(), 2) << "only the running request's turns";
    EXPECT_EQ(card.instructionEditor(), nullptr);
    EXPECT_EQ(instructions.all(), before);
    card.instructionButtons().openMore();
    EXPECT_EQ(card.openMenu(), nullptr) << "no menu while busy, and the earlier one is gone";
    card.stopGeneration();
    server.closeConnections();
}

TEST_F(SelectionAssistantInstructionMenusTest, DeletingFromAChipTakesItAwayAtOnceAndRestoreBringsDefaultsBack)
{
    ASSERT_TRUE(instructions.save("Mine", "My own", QUuid::createUuid()).ok());
    ASSERT_FALSE(instructions.saveBuiltIn(BuiltIn::shorten, "Shorter!", "Cut it"));
    card.render();
    card.instructionButtons().reload(instructions);
    SelectionInstructionButtons& row = card.instructionButtons();
    ASSERT_EQ(
        chipTitles(row).mid(0, 3), (QStringList { "Mine", SelectionInstructions::name(BuiltIn::polish), "Shorter!" }));

    row.contextDelete(1);
    EXPECT_FALSE(chipTitles(row).contains(SelectionInstructions::name(BuiltIn::polish)));
    row.contextDelete(0);
    EXPECT_FALSE(chipTitles(row).contains("Mine"));
    EXPECT_TRUE(instructions.custom().isEmpty());
    EXPECT_EQ(row.buttons().size(), 5);
    EXPECT_TRUE(row.buttons().first()->isEnabled()) << "reloaded chips keep the card's state";

    ASSERT_TRUE(instructions.save("Kept", "Stays", QUuid::createUuid()).ok());
    entry(openMoreMenu(), "Restore Default Instructions")->trigger();
    EXPECT_EQ(
        chipTitles(row),
        QStringList { "Kept" } +
            [] {
                QStringList names;
                for (BuiltIn builtIn : SelectionInstructions::builtIns)
                    names.append(SelectionInstructions::name(builtIn));
                return names;
            }())
        << "every built-in back with its own name; the user's own stay";
    EXPECT_TRUE(instructions.builtInOverrides().isEmpty());
}

TEST_F(SelectionAssistantInstructionMenusTest, NewInstructionStartsFromTheTypedTextAndSavingShowsTheChip)
{
    card.instruction().setPlainText("Answer politely");
    entry(openMoreMenu(), "New Instruction…")->trigger();
    SelectionInstructionEditor* editor = card.instructionEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->panel().isVisible());
    EXPECT_EQ(editor->panel().parentWidget(), card.window());
    EXPECT_EQ(editor->panel().windowModality(), Qt::WindowModal);
    EXPECT_EQ(editor->instruction().toPlainText(), "Answer politely");
    EXPECT_EQ(editor->name().text(), "");
    EXPECT_EQ(card.instruction().toPlainText(), "Answer politely") << "the input keeps its text";

    entry(openMoreMenu(), "New Instruction…")->trigger();
    EXPECT_EQ(card.instructionEditor(), editor) << "one editor at a time";

    editor->name().setText("Polite & Kind");
    ASSERT_TRUE(editor->saveButton().isEnabled());
    editor->saveButton().click();
    EXPECT_EQ(card.instructionEditor(), nullptr);
    EXPECT_FALSE(editor->panel().isVisible());
    EXPECT_EQ(chipTitles(card.instructionButtons()).first(), "Polite & Kind");
    ASSERT_EQ(instructions.custom().size(), 1);
    EXPECT_EQ(instructions.custom().first().instruction, "Answer politely");

    // Cancel changes nothing; an edit from a chip opens with the chip's own texts.
    card.instructionButtons().contextEdit(0);
    editor = card.instructionEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->name().text(), "Polite & Kind");
    EXPECT_EQ(editor->instruction().toPlainText(), "Answer politely");
    ASSERT_NE(editor->deleteButton(), nullptr);
    editor->name().setText("Changed");
    editor->cancel();
    EXPECT_EQ(card.instructionEditor(), nullptr);
    EXPECT_EQ(instructions.custom().first().name, "Polite & Kind");

    // A dialog already on the window keeps the editor away.
    QDialog other(card.window());
    other.setWindowModality(Qt::WindowModal);
    other.show();
    card.instructionButtons().contextEdit(0);
    EXPECT_EQ(card.instructionEditor(), nullptr);
}

TEST_F(SelectionAssistantInstructionMenusTest, Screenshots)
{
    instructions.deleteBuiltIn(BuiltIn::summarize);
    for (const Screenshots::Look& look : Screenshots::cardLooks()) {
        ScopedPalette palette(look.palette);
        UserDefaults::standard().setString("interfaceLanguage", look.language);
        card.instructionButtons().reload(instructions);
        card.instructionButtons().resize(300, 22);
        card.instructionButtons().layoutChips();
        QMenu& menu = openMoreMenu();
        menu.ensurePolished();
        menu.resize(menu.sizeHint());
        Screenshots::save(menu, QStringLiteral("selection-more-menu-%1").arg(look.name));
    }
}

} // namespace
