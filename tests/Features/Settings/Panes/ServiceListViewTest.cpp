#include "Features/Settings/Panes/ServiceCardView.h"
#include "Features/Settings/Panes/ServiceListView.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Item = ServiceListView::Item;
using Icon = ServiceListView::Icon;

QList<Item> items()
{
    return {
        {"apple", "System Speech", "Speech on this computer.", Icon::apple, {"System", "Live preview"}, true},
        {"groq", "Groq", "whisper · Upload.", Icon::groq, {"Cloud", "cloud"}, false},
        {"mine", "Mine", "Own service.", Icon::custom, {"Custom API"}, true},
    };
}

QStringList buttonTitles(QWidget& card)
{
    QStringList titles;
    for (QToolButton* button : card.findChildren<QToolButton*>())
        if (button->objectName() != "serviceTitle")
            titles.append(button->text());
    return titles;
}

QStringList badgeTexts(QWidget& card)
{
    QStringList texts;
    for (QWidget* badge : card.findChildren<QWidget*>("badge"))
        texts.append(badge->findChild<QLabel*>("badgeText")->text());
    return texts;
}

class ServiceList : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        list.onSelect = [this](const QString& id) { selected.append(id); };
        list.onTest = [this] { ++tests; };
        list.onConfigure = [this] { ++configures; };
        list.onUse = [this] { ++uses; };
        auto* layout = new QVBoxLayout(editor);
        layout->addWidget(new QLabel("Endpoint"));
        layout->addWidget(field);
        list.resize(700, 600);
        list.show();
    }
    void TearDown() override
    {
        delete editor;
        delete status;
        delete feedback;
        UserDefaults::standard().remove("interfaceLanguage");
    }
    void display(const QString& selectedID, std::optional<QString> activeID, bool expanded, bool testing = false)
    {
        list.display(items(), selectedID, activeID, editor, expanded, testing, status, feedback);
        QApplication::processEvents();
    }
    ServiceCardView& card(int index) { return *list.cards().at(index); }

    ServiceListView list;
    QPointer<QWidget> editor = new QWidget;
    QLineEdit* field = new QLineEdit;
    QPointer<QLabel> status = new QLabel("status");
    QPointer<QLabel> feedback = new QLabel("feedback");
    QStringList selected;
    int tests = 0;
    int configures = 0;
    int uses = 0;
};

} // namespace

TEST_F(ServiceList, OnlyTheSelectedCardCarriesActionsAndTheBorrowedViews)
{
    display("groq", std::nullopt, false);
    ASSERT_EQ(list.cards().size(), 3);
    EXPECT_EQ(buttonTitles(card(1)), (QStringList{"Configure", "Test", "Use Service"}));
    EXPECT_TRUE(buttonTitles(card(0)).isEmpty());
    EXPECT_EQ(card(1).findChild<QFrame*>("editorSeparator"), nullptr) << "collapsed: no editor, no separator";
    EXPECT_TRUE(card(1).isAncestorOf(feedback));
    EXPECT_TRUE(card(1).isAncestorOf(status));
    EXPECT_FALSE(card(1).isAncestorOf(editor));

    display("groq", QString("groq"), true);
    EXPECT_EQ(buttonTitles(card(1)), (QStringList{"Hide", "Test", "Save"}));
    EXPECT_TRUE(card(1).isAncestorOf(editor));
    EXPECT_NE(card(1).findChild<QFrame*>("editorSeparator"), nullptr);
    auto* column = qobject_cast<QVBoxLayout*>(card(1).layout());
    EXPECT_LT(column->indexOf(feedback->parentWidget()), column->indexOf(status->parentWidget()))
        << "feedback sits above the status line";

    // Nothing selected: no card has actions or borrowed views, and the views survive, kept hidden.
    display("nowhere", std::nullopt, true);
    for (ServiceCardView* each : list.cards()) {
        EXPECT_TRUE(buttonTitles(*each).isEmpty());
        EXPECT_FALSE(each->isAncestorOf(editor));
    }
    ASSERT_TRUE(editor && status && feedback);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(editor->isWindow());

    list.display({}, "apple", std::nullopt, editor, true, false, status, feedback);
    EXPECT_TRUE(list.cards().isEmpty());
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->isWindow());
}

TEST_F(ServiceList, AStatusOrFeedbackLineComingAndGoingMovesNoControl)
{
    for (const bool expanded : {false, true}) {
        for (QLabel* line : {status.data(), feedback.data()}) {
            line->setWordWrap(true);
            line->clear();
            line->hide();
        }
        display("groq", std::nullopt, expanded);
        const auto where = [&](QWidget* view) { return QRect(view->mapTo(&list, QPoint()), view->size()); };
        const QList<QWidget*> controls {card(1).testButton(), field, &card(2)};
        QList<QRect> before;
        for (QWidget* control : controls)
            before.append(where(control));

        for (QLabel* line : {status.data(), feedback.data()}) {
            line->setText("Testing connection…");
            line->show();
        }
        QApplication::processEvents();
        for (qsizetype i = 0; i < controls.size(); ++i) {
            if (controls[i]->isVisible()) {
                EXPECT_EQ(where(controls[i]), before[i]) << "shown; control " << i << ", expanded " << expanded;
            }
        }

        for (QLabel* line : {status.data(), feedback.data()})
            line->hide();
        QApplication::processEvents();
        for (qsizetype i = 0; i < controls.size(); ++i) {
            if (controls[i]->isVisible()) {
                EXPECT_EQ(where(controls[i]), before[i]) << "hidden; control " << i << ", expanded " << expanded;
            }
        }
    }
}

TEST_F(ServiceList, BadgesShowUseOrReadinessAndTraitsInOrder)
{
    display("apple", std::nullopt, false);
    EXPECT_EQ(badgeTexts(card(0)), (QStringList{"System", "Live preview", "Configured"}));
    EXPECT_EQ(badgeTexts(card(1)), (QStringList{"Cloud", "cloud", "Setup needed"}));
    display("apple", QString("mine"), false);
    EXPECT_EQ(badgeTexts(card(2)), (QStringList{"In use", "Custom API"}));
    EXPECT_EQ(badgeTexts(card(0)).last(), "Configured");

    // Trait symbols match exactly; the width follows the localised text.
    EXPECT_EQ(ServiceListView::symbol("Cloud"), "cloud");
    EXPECT_EQ(ServiceListView::symbol("cloud"), "network");
    EXPECT_EQ(ServiceListView::symbol("Live preview"), "waveform");
    for (QWidget* badge : card(0).findChildren<QWidget*>("badge"))
        EXPECT_EQ(badge->width(), badge->findChild<QLabel*>("badgeText")->sizeHint().width() + 32);
    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    display("apple", std::nullopt, false);
    EXPECT_EQ(badgeTexts(card(0)).first(), "系统");
}

TEST_F(ServiceList, ClicksSelectTheCardExceptOnButtonsAndInTheEditor)
{
    display("apple", std::nullopt, true);
    QTest::mouseClick(card(1).findChild<QWidget*>("badge"), Qt::LeftButton);
    QTest::mouseClick(card(2).findChild<QLabel*>("serviceDetail"), Qt::LeftButton);
    QTest::mouseClick(card(2).findChild<QToolButton*>("serviceTitle"), Qt::LeftButton);
    EXPECT_EQ(selected, (QStringList{"groq", "mine", "mine"}));

    selected.clear();
    QTest::mouseClick(card(0).findChild<QToolButton*>("testService"), Qt::LeftButton);
    QTest::mouseClick(card(0).findChild<QToolButton*>("configureService"), Qt::LeftButton);
    QTest::mouseClick(card(0).findChild<QToolButton*>("useService"), Qt::LeftButton);
    QTest::mouseClick(editor->findChild<QLabel*>(), Qt::LeftButton);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, "wss://x");
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_EQ(field->text(), "wss://x");
    EXPECT_EQ((std::tuple{tests, configures, uses}), (std::tuple{1, 1, 1}));
}

TEST_F(ServiceList, TestButtonFollowsTheTestStateWithoutARebuild)
{
    display("groq", std::nullopt, false, true);
    QToolButton* test = card(1).testButton();
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->text(), "Testing…");
    EXPECT_FALSE(test->isEnabled());
    card(1).setTesting(false);
    EXPECT_EQ(test->text(), "Test");
    EXPECT_TRUE(test->isEnabled());
}

TEST(ServiceListImages, EveryServiceHasAPictureAndTemplatesTakeTheLabelColour)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    for (const Icon icon : {Icon::apple, Icon::qwen, Icon::deepseek, Icon::groq, Icon::cloudflare, Icon::gemini,
                            Icon::custom}) {
        const QImage image = ServiceListView::image(icon, palette, 24).pixmap(24, 24).toImage();
        ASSERT_FALSE(image.isNull()) << int(icon);
        bool onlyRed = true;
        bool anyPixel = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 200)
                    continue;
                anyPixel = true;
                onlyRed = onlyRed && pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60;
            }
        EXPECT_TRUE(anyPixel) << int(icon);
        // The two services with their own colours keep them.
        const bool ownColours = icon == Icon::qwen || icon == Icon::deepseek;
        EXPECT_EQ(onlyRed, !ownColours) << int(icon);
    }
}
