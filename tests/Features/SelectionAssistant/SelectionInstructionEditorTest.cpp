#include "Features/SelectionAssistant/SelectionInstructionEditor.h"

#include "Features/Localization/L10n.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using BuiltIn = SelectionInstructions::BuiltIn;

class SelectionInstructionEditorTest : public ::testing::Test
{
protected:
    SelectionInstructionEditorTest()
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        parent.resize(560, 420);
        parent.show();
    }
    ~SelectionInstructionEditorTest() override { UserDefaults::standard().remove("interfaceLanguage"); }

    SelectionInstructions::Item item(qsizetype index) const { return instructions.all().at(index); }
    void present(SelectionInstructionEditor& editor)
    {
        editor.present(parent, [this] { ++completions; });
    }

    UserDefaults defaults;
    SelectionInstructions instructions { defaults };
    QWidget parent;
    int completions = 0;
};

TEST_F(SelectionInstructionEditorTest, ValidatesWhileTheUserTypes)
{
    ASSERT_TRUE(instructions.save("Reply", "Write a reply", QUuid::createUuid()).ok());
    SelectionInstructionEditor editor(instructions, std::nullopt, "");
    EXPECT_EQ(editor.panel().size(), QSize(440, 340));
    EXPECT_EQ(editor.panel().windowTitle(), "New Instruction");
    EXPECT_EQ(editor.deleteButton(), nullptr);
    EXPECT_EQ(editor.validation().text(), "Enter a name and an instruction.");
    EXPECT_FALSE(editor.saveButton().isEnabled());

    const struct {
        QString name;
        QString instruction;
        QString message;
    } cases[] = {
        { "Short", "", "Enter a name and an instruction." },
        { "  ", "Do it", "Enter a name and an instruction." },
        { QString(61, 'n'), "Do it", "Use a name of 60 characters or fewer." },
        { QString(60, 'n'), "Do it", "Custom instructions are saved only on this computer." },
        { "Short", QString(4001, 'i'), "Use an instruction of 4,000 characters or fewer." },
        { " rEPLY ", "Do it", "An instruction with this name already exists." },
        { "<b>Bold</b>", "Do it", "Custom instructions are saved only on this computer." },
    };
    for (const auto& c : cases) {
        editor.name().setText(c.name);
        editor.instruction().setPlainText(c.instruction);
        EXPECT_EQ(editor.validation().text(), c.message) << c.name.left(10).toStdString();
        EXPECT_EQ(editor.saveButton().isEnabled(), c.message.startsWith("Custom")) << c.name.left(10).toStdString();
    }
    EXPECT_EQ(editor.validation().textFormat(), Qt::PlainText);
}

TEST_F(SelectionInstructionEditorTest, EditingABuiltInStoresAnOverrideAndKeepsItsOwnNameValid)
{
    SelectionInstructions::Item correct = item(2);
    ASSERT_EQ(correct.source, SelectionInstructions::Item::Source::builtIn(BuiltIn::correct));
    SelectionInstructionEditor editor(instructions, correct, "ignored draft");
    present(editor);
    EXPECT_EQ(editor.panel().windowTitle(), "Edit Instruction");
    EXPECT_EQ(editor.name().text(), correct.name);
    EXPECT_EQ(editor.instruction().toPlainText(), correct.instruction);
    ASSERT_NE(editor.deleteButton(), nullptr);
    EXPECT_TRUE(editor.saveButton().isEnabled()) << "its own name is no duplicate";

    editor.name().setText(item(0).name.toUpper());
    EXPECT_FALSE(editor.saveButton().isEnabled());
    editor.name().setText("  Proofread  ");
    editor.instruction().setPlainText("Fix typos only.");
    editor.saveButton().click();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(editor.panel().isVisible());
    EXPECT_TRUE(instructions.custom().isEmpty()) << "a built-in never becomes the user's own";
    EXPECT_EQ(instructions.builtInOverrides().value("correct").name, "Proofread");
    EXPECT_EQ(item(2).name, "Proofread");
}

TEST_F(SelectionInstructionEditorTest, DeleteHidesABuiltInOrRemovesTheUsersOwn)
{
    ASSERT_TRUE(instructions.save("Mine", "My own", QUuid::createUuid()).ok());
    {
        SelectionInstructionEditor editor(instructions, item(0), "");
        present(editor);
        editor.deleteButton()->click();
    }
    EXPECT_TRUE(instructions.custom().isEmpty());
    {
        SelectionInstructionEditor editor(instructions, item(0), "");
        present(editor);
        editor.deleteButton()->click();
    }
    EXPECT_TRUE(instructions.hiddenBuiltIns().contains("polish"));
    EXPECT_EQ(completions, 2);
}

TEST_F(SelectionInstructionEditorTest, EscapeAndCancelEndTheFormOnceWithoutAChange)
{
    const QList<SelectionInstructions::Item> before = instructions.all();
    SelectionInstructionEditor editor(instructions, item(1), "");
    present(editor);
    editor.name().setText("Other");
    QTest::keyClick(&editor.name(), Qt::Key_Escape);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(editor.panel().isVisible());
    EXPECT_EQ(instructions.all(), before);
    editor.cancel();
    EXPECT_EQ(completions, 1) << "the completion runs once";

    // Return saves only a valid form.
    SelectionInstructionEditor fresh(instructions, std::nullopt, "");
    present(fresh);
    QTest::keyClick(&fresh.name(), Qt::Key_Return);
    EXPECT_TRUE(fresh.panel().isVisible());
    fresh.name().setText("Reply");
    fresh.instruction().setPlainText("Write a reply");
    QTest::keyClick(&fresh.name(), Qt::Key_Return);
    EXPECT_FALSE(fresh.panel().isVisible());
    EXPECT_EQ(instructions.custom().size(), 1);
}

TEST_F(SelectionInstructionEditorTest, SpokenTextGoesWhereTheUserTypes)
{
    SelectionInstructionEditor editor(instructions, std::nullopt, "Answer ");
    present(editor);
    QApplication::setActiveWindow(&editor.panel());
    editor.name().setFocus();
    ASSERT_TRUE(editor.name().hasFocus());
    editor.insertVoiceText("Reply");
    EXPECT_EQ(editor.name().text(), "Reply");
    EXPECT_TRUE(editor.saveButton().isEnabled());

    editor.instruction().setFocus();
    editor.instruction().moveCursor(QTextCursor::End);
    editor.insertVoiceText("politely");
    EXPECT_EQ(editor.instruction().toPlainText(), "Answer politely");
    EXPECT_EQ(editor.name().text(), "Reply");
}

TEST_F(SelectionInstructionEditorTest, Screenshots)
{
    for (const Screenshots::Look& look : Screenshots::cardLooks()) {
        ScopedPalette palette(look.palette);
        UserDefaults::standard().setString("interfaceLanguage", look.language);
        SelectionInstructions store(defaults);
        SelectionInstructionEditor fresh(store, std::nullopt, "");
        present(fresh);
        QApplication::processEvents();
        Screenshots::save(fresh.panel(), QStringLiteral("selection-instruction-editor-new-%1").arg(look.name));
        SelectionInstructionEditor edit(store, store.all().at(3), "");
        edit.name().setText(store.all().at(0).name);
        present(edit);
        QApplication::processEvents();
        Screenshots::save(edit.panel(), QStringLiteral("selection-instruction-editor-edit-%1").arg(look.name));
    }
}

} // namespace
