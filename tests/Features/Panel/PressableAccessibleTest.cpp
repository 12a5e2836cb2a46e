#include "Features/Panel/PressableAccessible.h"
#include "Features/Settings/Panes/ApplicationsUsageCard.h"
#include "Features/Settings/Panes/HistorySettingsRowView.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs the first action of the widget's accessibility, as a screen reader's "click" does.
void click(QWidget& widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr);
    ASSERT_FALSE(face->actionInterface()->actionNames().isEmpty());
    face->actionInterface()->doAction(face->actionInterface()->actionNames().first());
}

} // namespace

TEST(PressableAccessible, ScreenReadersPressClickableCardsAndRowsAsButtons)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>(int& presses)> make;
    };
    const QList<Case> cases {
        {"Top Applications card",
         [](int& presses) {
             auto card = std::make_unique<ApplicationsUsageCard>();
             card->onAction = [&presses] { ++presses; };
             return std::unique_ptr<QWidget>(std::move(card));
         }},
        {"History row",
         [](int& presses) {
             auto row = std::make_unique<HistorySettingsRowView>();
             row->onOpenDetail = [&presses] { ++presses; };
             return std::unique_ptr<QWidget>(std::move(row));
         }},
    };
    for (const Case& c : cases) {
        int presses = 0;
        std::unique_ptr<QWidget> widget = c.make(presses);
        widget->setAccessibleName("Named");
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget.get());
        ASSERT_NE(face, nullptr) << c.name;
        EXPECT_EQ(face->role(), QAccessible::Button) << c.name;
        EXPECT_EQ(face->text(QAccessible::Name), "Named") << c.name;
        click(*widget);
        EXPECT_EQ(presses, 1) << c.name;

        // Disabled, it is a disabled button that does nothing.
        widget->setEnabled(false);
        EXPECT_TRUE(face->state().disabled) << c.name;
        click(*widget);
        EXPECT_EQ(presses, 1) << c.name;
    }
}
