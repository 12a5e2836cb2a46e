#include "Fakes/FakeDisplayOptions.h"
#include "Features/Settings/Panes/AppearanceThemeCell.h"
#include "Features/Settings/Panes/AppearanceThemeListView.h"
#include "Features/Localization/L10n.h"
#include "Features/Speech/OverlayContentView.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Style = OverlayAppearance::Style;
using Accent = OverlayAppearance::Accent;
using Position = OverlayAppearance::Position;
using State = OverlayContentView::State;
using PreviewState = AppearanceThemeListView::PreviewState;

class ThemeList : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        list.onSelect = [this](Style style) { selections.append(style); };
        list.resize(800, 400);
        list.display({Style::graphite, Accent::mint, Position::bottom}, PreviewState::speaking);
        list.show();
        QCoreApplication::processEvents();
    }

    FakeDisplayOptions options;
    AppearanceThemeListView list {options};
    QList<Style> selections;
};

} // namespace

TEST_F(ThemeList, OnlyRowsInViewHaveCellsAndTheChosenStyleIsScrolledIntoView)
{
    const QList<int> prepared = list.preparedRows();
    EXPECT_EQ(prepared.first(), 0);
    EXPECT_LT(prepared.size(), 8);
    EXPECT_EQ(list.cellForRow(0)->titleText(), "Graphite");
    EXPECT_EQ(list.cellForRow(0)->previewView().text(), "Your words, as you speak.");

    // A style far down the list is brought into view, and cells scrolled away are reused.
    list.display({Style::auroraVeil, Accent::blue, Position::bottom}, PreviewState::quiet);
    QCoreApplication::processEvents();
    EXPECT_TRUE(list.preparedRows().contains(57));
    EXPECT_FALSE(list.preparedRows().contains(0));
    EXPECT_TRUE(list.cellForRow(57)->isChecked());
    EXPECT_EQ(list.cellForRow(57)->previewView().appearance(),
              (OverlayAppearance {Style::auroraVeil, Accent::blue, Position::bottom}));
    EXPECT_TRUE(selections.isEmpty());
}

TEST_F(ThemeList, SelectingReportsANewStyleOnceAndNeverEmptiesTheSelection)
{
    list.selectRow(0);
    list.selectRow(-1);
    list.selectRow(58);
    EXPECT_TRUE(selections.isEmpty());
    EXPECT_EQ(list.selectedRow(), 0);

    QTest::keyClick(&list.tableView(), Qt::Key_Up);
    EXPECT_TRUE(selections.isEmpty());
    QTest::keyClick(&list.tableView(), Qt::Key_Down);
    QTest::keyClick(&list.tableView(), Qt::Key_Down);
    EXPECT_EQ(selections, QList<Style>({Style::paper, Style::midnight}));
    EXPECT_TRUE(list.cellForRow(2)->isChecked());
    EXPECT_FALSE(list.cellForRow(0)->isChecked());
}

TEST_F(ThemeList, AScreenReadersPressOnARowChoosesItsTheme)
{
    const auto press = [&](int row) {
        QWidget* rowView = list.cellForRow(row)->parentWidget();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(rowView);
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_EQ(face->text(QAccessible::Name), list.cellForRow(row)->titleText());
        face->actionInterface()->doAction(face->actionInterface()->actionNames().first());
    };
    press(1);
    EXPECT_EQ(selections, QList<Style>({Style::paper}));

    // Row views are reused as the list scrolls: a reused one chooses the row it shows now.
    list.display({Style::auroraVeil, Accent::blue, Position::bottom}, PreviewState::quiet);
    QCoreApplication::processEvents();
    ASSERT_FALSE(list.preparedRows().contains(1));
    press(56);
    EXPECT_EQ(list.selectedRow(), 56);
    EXPECT_EQ(selections.size(), 2);
}

// Scrolling moves what is already drawn; the list's rounded corners must not travel with it. What the
// window shows after a scroll is compared with the same position drawn afresh, along both edges of
// the list, where a corner carried into a row shows as a notch.
TEST(AppearanceThemeListScrolling, ScrolledRowsMatchAFreshDrawing)
{
    FakeDisplayOptions options;
    for (const char* language : { "en", "zh-Hans" }) {
        for (const bool dark : { false, true }) {
            SCOPED_TRACE(std::string(language) + (dark ? " dark" : " light"));
            UserDefaults::standard().setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            AppearanceThemeListView shown(options);
            shown.resize(640, 400);
            shown.display({ Style::graphite, Accent::mint, Position::bottom }, PreviewState::quiet);
            shown.show();
            QCoreApplication::processEvents();
            QScrollBar& bar = *shown.scrollArea().verticalScrollBar();
            QImage seen;
            for (const int step : { 37, 90, 211, -53 }) {
                bar.setValue(bar.value() + step);
                QCoreApplication::processEvents();
                seen = QGuiApplication::primaryScreen()
                           ->grabWindow(shown.winId())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
                const QImage fresh = shown.grab().toImage().convertToFormat(QImage::Format_RGB32);
                ASSERT_EQ(seen.size(), fresh.size());
                QList<int> differing;
                for (int y = 0; y < seen.height(); ++y) {
                    for (const int x : { 0, 1, 2, 3, 4, 5, seen.width() - 6, seen.width() - 5, seen.width() - 4,
                             seen.width() - 3, seen.width() - 2, seen.width() - 1 }) {
                        if (seen.pixel(x, y) != fresh.pixel(x, y)) {
                            differing.append(y);
                            break;
                        }
                    }
                }
                EXPECT_TRUE(differing.isEmpty())
                    << "after scrolling to " << bar.value() << ", lines " << differing.size() << " from "
                    << (differing.isEmpty() ? -1 : differing.first());
            }
            seen.save(Screenshots::folder()
                + QStringLiteral("/appearance-theme-list-scrolled-%1-%2.png").arg(language, dark ? "dark" : "light"));
        }
    }
    UserDefaults::standard().remove("interfaceLanguage");
}

TEST_F(ThemeList, PreviewStatesShowEachStylesOwnWords)
{
    struct Case {
        PreviewState state;
        Style style;
        State content;
        QString text;
    };
    const Case cases[] = {
        {PreviewState::processing, Style::tailwind, State::processing, "正在收好这一句…"},
        {PreviewState::processing, Style::graphite, State::processing, "Processing…"},
        {PreviewState::sent, Style::graphite, State::sent, "Text sent"},
        {PreviewState::sent, Style::hug, State::sent, "已发送 · 你的话被好好抱住了。"},
        {PreviewState::quiet, Style::daylight, State::listening, "Start where you are…"},
        {PreviewState::speaking, Style::graphite, State::listening, "Your words, as you speak."},
    };
    for (const Case& c : cases) {
        OverlayContentView content(options);
        c.state.display(content, c.style);
        EXPECT_EQ(content.state(), c.content) << c.style.rawValue().toStdString();
        EXPECT_EQ(content.text(), L10n::string(c.text)) << c.style.rawValue().toStdString();
    }

    EXPECT_FALSE(PreviewState::fromRawValue(4));
    EXPECT_FALSE(PreviewState::fromRawValue(-1));
    EXPECT_EQ(PreviewState::fromRawValue(3), PreviewState::sent);
}

TEST(AppearanceThemeCell, DetailTakesAtMostTwoLines)
{
    QFont font;
    font.setPixelSize(12);
    const QString text = "Projected layers sweep through translucent blue, like a voice transmitted from the future.";
    const QString cut = AppearanceThemeCell::twoLines(text, font, 120);
    const QStringList lines = cut.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(AppearanceThemeCell::twoLines("Short.", font, 120), "Short.");
}

namespace {

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour of the text in an area: the pixel most unlike the area's background.
QColor ink(const QImage& shot, const QRect& area, const QColor& background)
{
    QColor text = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (distance(shot.pixelColor(x, y), background) > distance(text, background))
                text = shot.pixelColor(x, y);
    return text;
}

} // namespace

// Inside the list a label takes the list's text colour unless told otherwise: each preview must
// still draw its words in its style's colour, whatever the desktop's palette, and each description
// keeps the palette's secondary colour.
TEST(AppearanceThemeListColours, EachPreviewDrawsItsTextInItsStylesColour)
{
    UserDefaults::standard().setString("interfaceLanguage", "en");
    for (const bool dark : {false, true}) {
        const QPalette colours = dark ? Screenshots::dark() : Screenshots::light();
        ScopedPalette palette(colours);
        FakeDisplayOptions options;
        AppearanceThemeListView list {options};
        list.resize(900, 300);
        list.display({Style::graphite, Accent::mint, Position::bottom}, PreviewState::speaking);
        list.show();
        QCoreApplication::processEvents();
        const QImage shot = list.grab().toImage();
        shot.save(Screenshots::folder() + (dark ? "/theme-list-text-dark.png" : "/theme-list-text-light.png"));
        // Graphite is a dark style, paper a light one.
        for (const int row : {0, 1}) {
            const Style style = Style::allCases()[row];
            SCOPED_TRACE(style.rawValue().toStdString() + (dark ? " in a dark palette" : " in a light palette"));
            const QLabel* label = list.cellForRow(row)->previewView().findChild<QLabel*>("label");
            ASSERT_NE(label, nullptr);
            const QRect area(label->mapTo(&list, QPoint(0, 0)), label->size());
            // The background is the far end of the label.
            const QColor text = ink(shot, area, shot.pixelColor(area.right() - 2, area.center().y()));
            const QColor expected = style.textColor();
            EXPECT_LT(distance(text, expected), 60) << text.name().toStdString() << " instead of "
                                                    << expected.name().toStdString();

            const QString words = L10n::string(style.detail());
            const QList<QLabel*> labels = list.cellForRow(row)->findChildren<QLabel*>();
            const auto detail = std::find_if(labels.begin(), labels.end(),
                                             [&](const QLabel* each) { return each->toolTip() == words; });
            ASSERT_NE(detail, labels.end());
            const QRect detailArea((*detail)->mapTo(&list, QPoint(0, 0)), (*detail)->size());
            // Below the description's two lines lies the row's background.
            const QColor behind = shot.pixelColor(detailArea.left() + 1, detailArea.bottom() - 1);
            // The secondary colour as the application's style made it for this palette.
            const QColor secondary = QApplication::palette().color(QPalette::PlaceholderText);
            const double alpha = secondary.alphaF();
            const QColor blended(int(secondary.red() * alpha + behind.red() * (1 - alpha)),
                                 int(secondary.green() * alpha + behind.green() * (1 - alpha)),
                                 int(secondary.blue() * alpha + behind.blue() * (1 - alpha)));
            const QColor description = ink(shot, detailArea, behind);
            EXPECT_LT(distance(description, blended), 60)
                << "description in " << description.name().toStdString() << " instead of "
                << blended.name().toStdString();
        }
    }
}
