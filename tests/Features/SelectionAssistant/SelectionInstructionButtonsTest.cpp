#include "Features/SelectionAssistant/SelectionInstructionButtons.h"

#include "Features/SelectionAssistant/InstructionChip.h"
#include "Platform/UserDefaults.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace
{

QStringList names(const QList<SelectionInstructions::Item>& items)
{
    QStringList out;
    for (const auto& item : items)
        out.append(item.name);
    return out;
}

class SelectionInstructionButtonsTest : public ::testing::Test
{
protected:
    SelectionInstructionButtonsTest() { row.reload(instructions); }

    // Lays the row out at a width and answers which chips show.
    QList<bool> visibleAt(int width)
    {
        row.resize(width, 22);
        row.layoutChips();
        QList<bool> shown;
        for (InstructionChip* chip : row.buttons())
            shown.append(!chip->isHidden());
        return shown;
    }

    UserDefaults defaults;
    SelectionInstructions instructions { defaults };
    SelectionInstructionButtons row;
};

TEST_F(SelectionInstructionButtonsTest, ARowTooNarrowForAnyChipPutsEveryInstructionInTheMoreChip)
{
    ASSERT_EQ(row.items().size(), 6);
    EXPECT_EQ(visibleAt(51), QList<bool>(6, false));
    EXPECT_EQ(row.moreButton().title(), "+6");
    EXPECT_EQ(names(row.overflowItems()), names(row.items()));
    const QRect more = row.moreButton().geometry();
    EXPECT_EQ(more.right() + 1, 51) << "the more chip sits flush with the right edge";
    EXPECT_EQ(more.height(), 22);
}

TEST_F(SelectionInstructionButtonsTest, ChipsAfterTheFirstThatDoesNotFitAllOverflowInOrder)
{
    // Room for exactly the first two chips at their natural widths.
    const auto natural = [&](int i) { return int(std::ceil(row.buttons()[i]->fittingWidth() + 18)); };
    const int width = natural(0) + 5 + natural(1) + 46 + 5;
    EXPECT_EQ(visibleAt(width), (QList<bool> { true, true, false, false, false, false }));
    EXPECT_EQ(row.moreButton().title(), "+4");
    EXPECT_EQ(names(row.overflowItems()), names(row.items().mid(2)));
    EXPECT_EQ(row.buttons()[1]->geometry(), QRect(natural(0) + 5, 0, natural(1), 22));
    EXPECT_EQ(row.moreButton().geometry().left(), natural(0) + 5 + natural(1) + 5)
        << "the more chip follows the last visible chip when they reach past its flush place";

    EXPECT_EQ(visibleAt(2000), QList<bool>(6, true)) << "widening brings them back";
    EXPECT_TRUE(row.overflowItems().isEmpty());
    EXPECT_EQ(row.moreButton().title(), "");
    EXPECT_EQ(row.moreButton().geometry().right() + 1, 2000);
}

TEST_F(SelectionInstructionButtonsTest, AVeryLongNameIsCappedAt200Points)
{
    ASSERT_TRUE(instructions.save(QString(50, 'W'), "Do it", QUuid::createUuid()).ok());
    row.reload(instructions);
    visibleAt(1000);
    EXPECT_EQ(row.buttons()[0]->geometry().width(), 200);
    EXPECT_LT(row.buttons()[0]->chipCell().titleRect(QRectF(0, 0, 200, 22)).width(),
        row.buttons()[0]->chipCell().titleWidth())
        << "the title is cut inside the chip";
}

TEST_F(SelectionInstructionButtonsTest, WithoutInstructionsOnlyTheBareMoreChipShows)
{
    for (const auto builtIn : SelectionInstructions::builtIns)
        instructions.deleteBuiltIn(builtIn);
    row.reload(instructions);
    visibleAt(300);
    EXPECT_TRUE(row.buttons().isEmpty());
    EXPECT_EQ(row.moreButton().title(), "");
    const int expected = std::max(28, int(std::ceil(row.moreButton().fittingWidth() + 12)));
    EXPECT_EQ(row.moreButton().geometry(), QRect(300 - expected, 0, expected, 22));
}

TEST_F(SelectionInstructionButtonsTest, ChoosingPassesTheInstructionTextOnlyFromEnabledChips)
{
    QStringList chosen;
    row.onChoose = [&](const QString& instruction) { chosen.append(instruction); };
    visibleAt(2000);
    row.buttons()[1]->click();
    EXPECT_EQ(chosen, QStringList { row.items()[1].instruction });
    EXPECT_NE(chosen.first(), row.items()[1].name);

    row.setEnabled(false, true);
    row.choose(*row.buttons()[1]);
    EXPECT_EQ(chosen.size(), 1) << "a disabled chip does nothing";
    EXPECT_EQ(row.buttons()[1]->contextMenu(), nullptr) << "and shows no context menu";
    EXPECT_DOUBLE_EQ(row.buttons()[1]->fillAlpha(), 0.05);
    EXPECT_EQ(row.buttons()[1]->currentLook(), InstructionChip::Look::off);
    EXPECT_TRUE(row.moreButton().isEnabled()) << "managing stays possible";
    row.setEnabled(false, false);
    EXPECT_FALSE(row.moreButton().isEnabled());
}

TEST_F(SelectionInstructionButtonsTest, TheContextMenuEditsAndDeletesItsOwnItem)
{
    QStringList edited, deleted;
    row.onEditItem = [&](const SelectionInstructions::Item& item) { edited.append(item.name); };
    row.onDeleteItem = [&](const SelectionInstructions::Item& item) { deleted.append(item.name); };
    const std::unique_ptr<QMenu> menu = row.buttons()[2]->contextMenu();
    ASSERT_TRUE(menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Edit…");
    EXPECT_EQ(actions[1]->text(), "Delete");
    actions[1]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(deleted, QStringList { row.items()[2].name });
    EXPECT_EQ(edited, QStringList { row.items()[2].name });
    EXPECT_EQ(row.contextMenu(6), nullptr);
    EXPECT_EQ(row.contextMenu(-1), nullptr);
    EXPECT_EQ(row.moreButton().contextMenu(), nullptr);
}

TEST(ChipCell, CentresTheSymbolAndTitleTogether)
{
    ChipCell cell;
    cell.title = QStringLiteral("Polish");
    cell.image = QPixmap(12, 12);
    const QRectF bounds(0, 0, 100, 22);
    const double name = std::ceil(cell.titleWidth());
    EXPECT_DOUBLE_EQ(cell.nameWidth(bounds), name);
    EXPECT_DOUBLE_EQ(cell.imageRect(bounds).x(), (100 - 12 - 5 - name) / 2);
    EXPECT_DOUBLE_EQ(cell.imageRect(bounds).y(), 5);
    EXPECT_DOUBLE_EQ(cell.titleRect(bounds).x(), cell.imageRect(bounds).right() + 5);
    EXPECT_DOUBLE_EQ(cell.nameWidth(QRectF(0, 0, 40, 22)), 40 - 18 - 12 - 5) << "cut to the room left";
    cell.title.clear();
    EXPECT_DOUBLE_EQ(cell.imageRect(bounds).x(), 44);
    EXPECT_TRUE(cell.titleRect(bounds).isEmpty());
}

} // namespace
