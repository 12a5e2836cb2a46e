#include "Fakes/ManualScheduler.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/SettingsUI.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class SettingsUITest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString("interfaceLanguage", "en"); }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    // Lays out and shows a built view at a size.
    static void present(QWidget& view, QSize size)
    {
        view.resize(size);
        view.show();
        QApplication::processEvents();
    }

    // A widget's frame in the coordinates of another.
    static QRect frame(const QWidget& widget, const QWidget& in)
    {
        return QRect(widget.mapTo(&in, QPoint(0, 0)), widget.size());
    }

    static QWidget* fixed(QSize size)
    {
        auto* view = new QWidget;
        view->setFixedSize(size);
        return view;
    }
};

QLabel* child(QWidget& view, const char* name)
{
    return view.findChild<QLabel*>(name);
}

} // namespace

TEST_F(SettingsUITest, PageStacksHeaderAndSectionsWithTheirMarginsAndSpacings)
{
    auto* first = new QWidget;
    first->setFixedHeight(60);
    auto* second = new QWidget;
    second->setFixedHeight(40);
    std::unique_ptr<QScrollArea> page(SettingsUI::page("Appearance", "A subtitle.", {first, second}));
    present(*page, QSize(600, 500));
    QWidget& document = *page->widget();
    EXPECT_EQ(document.width(), page->viewport()->width()) << "no horizontal scrolling";

    QLabel* title = child(document, "pageTitle");
    QLabel* subtitle = child(document, "pageSubtitle");
    ASSERT_TRUE(title && subtitle);
    EXPECT_EQ(title->text(), "Appearance");
    EXPECT_EQ(title->font().pixelSize(), 24);
    EXPECT_EQ(frame(*title, document).topLeft(), QPoint(28, 16));
    EXPECT_EQ(frame(*subtitle, document).top(), frame(*title, document).bottom() + 1 + 6);

    const QRect one = frame(*first, document);
    const QRect two = frame(*second, document);
    EXPECT_EQ(one.top(), frame(*subtitle, document).bottom() + 1 + 24);
    EXPECT_EQ(two.top(), one.bottom() + 1 + 18);
    for (const QRect& section : {one, two}) {
        EXPECT_EQ(section.left(), 28);
        EXPECT_EQ(section.width(), 600 - 56) << "sections take the column's width";
    }

    // A taller page scrolls, and still does not scroll sideways.
    present(*page, QSize(600, 150));
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(page->widget()->width(), page->viewport()->width());
}

TEST_F(SettingsUITest, PageTrailingViewSitsAtTheRightCentredOnTheHeader)
{
    auto* trailing = new QPushButton("Restore");
    std::unique_ptr<QScrollArea> page(SettingsUI::page("Appearance", "A subtitle.", {}, trailing));
    present(*page, QSize(600, 300));
    QWidget& document = *page->widget();
    const QRect button = frame(*trailing, document);
    const QRect title = frame(*child(document, "pageTitle"), document);
    const QRect subtitle = frame(*child(document, "pageSubtitle"), document);
    EXPECT_EQ(button.right() + 1, 600 - 28);
    EXPECT_NEAR(button.center().y(), (title.top() + subtitle.bottom()) / 2.0, 1);
    EXPECT_LE(title.right(), button.left() - 16);
}

TEST_F(SettingsUITest, SectionInsetsItsColumnAndKeepsTheFooterAtTheBottom)
{
    std::unique_ptr<SurfaceView> empty(SettingsUI::section("Accent", {}));
    present(*empty, QSize(400, empty->sizeHint().height()));
    QLabel* title = child(*empty, "sectionTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(frame(*title, *empty), QRect(18, 16, 400 - 36, title->height()));
    EXPECT_EQ(empty->height(), 16 + title->height() + 16);
    EXPECT_EQ(empty->radius(), 10);
    EXPECT_EQ(empty->border(), PanelTheme::separator());

    QWidget* body = fixed(QSize(80, 30));
    QWidget* footer = new QWidget;
    footer->setFixedHeight(20);
    std::unique_ptr<SurfaceView> card(SettingsUI::section("Accent", {body}, footer));
    present(*card, QSize(400, card->sizeHint().height()));
    const QRect bodyFrame = frame(*body, *card);
    EXPECT_EQ(bodyFrame.top(), 16 + child(*card, "sectionTitle")->height() + 14);
    EXPECT_EQ(frame(*footer, *card), QRect(18, bodyFrame.bottom() + 1 + 14, 364, 20));
    EXPECT_EQ(card->height(), frame(*footer, *card).bottom() + 1 + 16);

    // Stretched, the card keeps its footer 16 points above its bottom.
    present(*card, QSize(400, card->height() + 50));
    EXPECT_EQ(frame(*footer, *card).bottom() + 1, card->height() - 16);
    EXPECT_EQ(frame(*body, *card).top(), bodyFrame.top());
}

TEST_F(SettingsUITest, FormLabelColumnIsAlwaysTheSameWidth)
{
    auto* field = new QLineEdit;
    auto* choice = new QComboBox;
    auto* editor = new QPlainTextEdit;
    std::unique_ptr<QWidget> form(SettingsUI::form({{"URL", field},
                                                    {"A label far longer than the column it sits in", choice},
                                                    {"Prompt", editor}}));
    present(*form, QSize(500, 300));
    const QList<QLabel*> labels = form->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    for (QLabel* label : labels)
        EXPECT_EQ(label->width(), SettingsUI::formLabelWidth) << label->text().toStdString();
    for (QWidget* control : {static_cast<QWidget*>(field), static_cast<QWidget*>(choice), static_cast<QWidget*>(editor)}) {
        EXPECT_EQ(control->x(), 110 + 16);
        EXPECT_EQ(control->width(), 500 - 126) << "controls fill the second column";
    }
    EXPECT_EQ(std::min(labels[1]->y(), choice->y()), field->geometry().bottom() + 1 + 16) << "rows 16 apart";
    // A one-line control and its label share a centre line; a tall control has its label at its top.
    EXPECT_NEAR(labels[0]->geometry().center().y(), field->geometry().center().y(), 1);
    EXPECT_EQ(labels[2]->y(), editor->y());

    SettingsUI::setFormLabelWidth(*form, 190);
    QApplication::processEvents();
    for (QLabel* label : labels)
        EXPECT_EQ(label->width(), 190);
    EXPECT_EQ(field->x(), 190 + 16);

    std::unique_ptr<QWidget> none(SettingsUI::form({}));
    EXPECT_NE(none->layout(), nullptr);
}

TEST_F(SettingsUITest, EachRowTitleLabelsItsFieldPopUpOrSliderForScreenReaders)
{
    auto* field = new QLineEdit;
    auto* choice = new QComboBox;
    choice->addItems({ "Soft", "Mint" });
    auto* slider = new QSlider(Qt::Horizontal);
    // A row of a field and its button, as panes build them.
    auto* pathRow = new QWidget;
    auto* pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathLayout->setSpacing(8);
    auto* path = new QLineEdit;
    auto* choose = new QPushButton("Choose…");
    pathLayout->addWidget(path, 1);
    pathLayout->addWidget(choose);
    auto* check = new QCheckBox("Launch");
    std::unique_ptr<QWidget> form(SettingsUI::form({ { "URL", field }, { "Speed & accuracy", choice },
        { "Volume", slider }, { "Executable", pathRow }, { "Startup", check } }));
    present(*form, QSize(500, 300));

    const auto labelsOf = [](QWidget* control) {
        QStringList names;
        for (const auto& [label, relation] :
            QAccessible::queryAccessibleInterface(control)->relations(QAccessible::Label))
            names.append(label->text(QAccessible::Name));
        return names;
    };
    EXPECT_EQ(labelsOf(field), QStringList { "URL" });
    EXPECT_EQ(labelsOf(choice), QStringList { "Speed & accuracy" });
    EXPECT_EQ(labelsOf(slider), QStringList { "Volume" });
    EXPECT_EQ(labelsOf(path), QStringList { "Executable" });
    EXPECT_EQ(path->accessibleName(), "Executable");
    EXPECT_TRUE(labelsOf(check).isEmpty()) << "a check box says its own title";
    // The row's views sit in the form itself, spaced and stretched as their row had them.
    EXPECT_EQ(path->parentWidget(), form.get());
    EXPECT_EQ(path->x(), 110 + 16);
    EXPECT_EQ(choose->x(), path->geometry().right() + 1 + 8);
    EXPECT_EQ(choose->geometry().right(), 500 - 1);
    SettingsUI::setFormRowVisible(*form, 3, false);
    EXPECT_TRUE(path->isHidden() && choose->isHidden());
    SettingsUI::setFormRowVisible(*form, 3, true);
    EXPECT_TRUE(path->isVisible() && choose->isVisible());

    // A title with "&" looks as one without a buddy does: no mnemonic, no lost "&".
    QLabel* title = nullptr;
    for (QLabel* label : form->findChildren<QLabel*>())
        if (label->buddy() == choice)
            title = label;
    ASSERT_NE(title, nullptr);
    QLabel plain("Speed & accuracy");
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    plain.setFixedSize(title->size());
    const auto drawn = [](QWidget& label) {
        QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    EXPECT_EQ(drawn(*title), drawn(plain));
}

TEST_F(SettingsUITest, TextsAreLookedUpInTheInterfaceLanguageWhenBuilt)
{
    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    auto* control = new QCheckBox;
    std::unique_ptr<QScrollArea> page(SettingsUI::page(
        "Appearance", "Copied", {SettingsUI::section("Permissions", {SettingsUI::form({{"Microphone", control}}),
                                                                      SettingsUI::note("No translation for this key")})}));
    QWidget& document = *page->widget();
    EXPECT_EQ(child(document, "pageTitle")->text(), "外观");
    EXPECT_EQ(child(document, "pageSubtitle")->text(), "已复制");
    EXPECT_EQ(child(document, "sectionTitle")->text(), "权限");
    QStringList texts;
    for (QLabel* label : document.findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains("麦克风"));
    EXPECT_TRUE(texts.contains("No translation for this key"));
    // Outside text never turns into markup.
    EXPECT_EQ(SettingsUI::note("<b>bold</b>")->textFormat(), Qt::PlainText);
}

TEST_F(SettingsUITest, FlashCopiedShowsCopiedThenRestoresTheButton)
{
    ManualScheduler scheduler;
    QPushButton button("Copy");
    const QIcon icon = SettingsUI::symbol("display", Qt::black, 12);
    button.setIcon(icon);
    SettingsUI::flashCopied(&button, 1.5, scheduler);
    EXPECT_EQ(button.text(), "Copied");
    EXPECT_FALSE(button.isEnabled());
    EXPECT_NE(button.icon().cacheKey(), icon.cacheKey());
    scheduler.advance(1.49);
    EXPECT_EQ(button.text(), "Copied");
    EXPECT_FALSE(button.isEnabled());
    scheduler.advance(0.01);
    EXPECT_EQ(button.text(), "Copy");
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.icon().cacheKey(), icon.cacheKey());

    // A button gone before the time is up is left alone.
    auto* gone = new QPushButton("Copy");
    SettingsUI::flashCopied(gone, 1.5, scheduler);
    delete gone;
    scheduler.advance(2);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(SettingsUITest, Screenshots)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            auto* copy = new QPushButton(SettingsUI::symbol("checkmark", Qt::gray, 12), "Copy");
            auto* accent = new QComboBox;
            accent->addItems({"Mint", "Blue"});
            auto* url = new QLineEdit("https://example.com/v1");
            const QList<QWidget*> sections {
                SettingsUI::section("Appearance", {SettingsUI::form({{"Accent", accent}, {"URL", url}}),
                                                   SettingsUI::note("Changes save automatically for your next recording.")},
                                    copy),
                SettingsUI::section("Permissions", {SettingsUI::note("Manage voice, keyboard, and screenshot access.")}),
            };
            QWidget window;
            window.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(SettingsUI::page(
                "Appearance", "See every style before you choose. Click a row to apply it, or use the arrow keys.",
                sections, new QPushButton("Restore Defaults")));
            present(window, QSize(640, 480));
            Screenshots::save(window, QStringLiteral("settings-page-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}
