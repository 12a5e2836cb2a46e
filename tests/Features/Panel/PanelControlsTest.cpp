#include "Features/Panel/PanelControls.h"
#include "Features/Panel/PanelFooter.h"
#include "Features/Panel/PanelScroller.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>

#include <gtest/gtest.h>

TEST(PanelScroller, KnobSitsItsInsetFromTheTrailingEdgeAndOnlyWhenThereIsSomethingToScroll)
{
    ScopedPalette light(Screenshots::light());
    QScrollArea view;
    view.setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setFixedSize(100, 1000);
    view.setWidget(content);
    PanelScroller* scroller = PanelScroller::install(view, 0);
    view.resize(200, 300);
    view.show();
    QApplication::processEvents();

    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << "the scroller floats over the content";
    EXPECT_EQ(view.viewport()->width(), 200);
    ASSERT_TRUE(scroller->isVisible());
    EXPECT_EQ(scroller->geometry().right() + 1, 200);
    for (const double inset : {0.0, 2.0}) {
        scroller->setTrailingInset(inset);
        const QRectF knob = scroller->knobRect();
        EXPECT_EQ(knob.width(), 2.5);
        EXPECT_DOUBLE_EQ(knob.right(), scroller->width() - inset);
        EXPECT_GT(knob.height(), 0);
    }
    // Scrolling either one moves the other.
    scroller->setValue(200);
    EXPECT_EQ(view.verticalScrollBar()->value(), 200);
    view.verticalScrollBar()->setValue(300);
    EXPECT_EQ(scroller->value(), 300);

    // Content that fits: no knob, nothing drawn.
    content->setFixedSize(100, 100);
    QApplication::processEvents();
    EXPECT_TRUE(scroller->knobRect().isEmpty());
    EXPECT_FALSE(scroller->isVisible());
}

TEST(PanelFooter, LeavesOutItsViewWhileItDoesNotFit)
{
    PanelFooter footer;
    auto* model = new QPushButton("Model");
    model->setFixedWidth(80);
    auto* hint = new QLabel("Return to send · Shift-Return for a new line");
    auto* send = new QPushButton("Send");
    send->setFixedWidth(60);
    footer.stack().setSpacing(8);
    footer.addArrangedView(model);
    footer.addArrangedView(hint);
    footer.stack().addStretch(1);
    footer.addArrangedView(send);
    footer.setLeavesOut(hint);
    const int fits = 80 + 8 + hint->sizeHint().width() + 8 + 60;

    const auto widthAndCheck = [&](int width) {
        footer.resize(width, 30);
        footer.show();
        for (int pass = 0; pass < 3; ++pass)
            QApplication::processEvents();
        return !hint->isHidden();
    };
    EXPECT_TRUE(widthAndCheck(fits + 40));
    EXPECT_FALSE(widthAndCheck(fits - 20));
    EXPECT_TRUE(widthAndCheck(fits + 40)) << "comes back when there is room again";

    // Never the first view, and never one that is not in the row.
    PanelFooter other;
    auto* first = new QLabel("A long first label that does not fit");
    auto* last = new QPushButton("Send");
    other.addArrangedView(first);
    other.addArrangedView(last);
    other.setLeavesOut(first);
    other.resize(60, 30);
    other.show();
    QApplication::processEvents();
    EXPECT_FALSE(first->isHidden());
    QWidget elsewhere;
    auto* outside = new QLabel("outside", &elsewhere);
    other.setLeavesOut(outside);
    QApplication::processEvents();
    EXPECT_FALSE(outside->isHidden());
}

TEST(PanelControls, ChoiceButtonAndItsMenuAboveIt)
{
    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    std::unique_ptr<QPushButton> copied(PanelControls::choice("Copied"));
    EXPECT_EQ(copied->text(), "已复制");
    UserDefaults::standard().setString("interfaceLanguage", "en");
    int clicks = 0;
    QWidget window;
    QPushButton* choice = PanelControls::choice("An unknown key", &window, [&] { ++clicks; });
    EXPECT_EQ(choice->text(), "An unknown key");
    EXPECT_TRUE(choice->isFlat());
    EXPECT_EQ(choice->font().pixelSize(), 11);
    EXPECT_FALSE(choice->icon().isNull());
    EXPECT_EQ(choice->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed) << "never truncated";
    choice->click();
    EXPECT_EQ(clicks, 1);

    QMenu menu;
    menu.addAction("One");
    menu.addAction("Two");
    PanelControls::popUp(menu, *choice);
    EXPECT_FALSE(menu.isVisible()) << "not shown in a window";

    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(choice);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(screen.center().x() - 100, screen.center().y(), 200, 60);
    window.show();
    QApplication::processEvents();
    PanelControls::popUp(menu, *choice);
    ASSERT_TRUE(menu.isVisible());
    const QPoint button = choice->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(menu.geometry().left(), button.x());
    EXPECT_EQ(menu.geometry().bottom() + 1, button.y() - 4);
    menu.close();
    UserDefaults::standard().remove("interfaceLanguage");
}
