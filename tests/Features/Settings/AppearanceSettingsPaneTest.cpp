#include "Fakes/FakeDisplayOptions.h"
#include "Fakes/ManualScheduler.h"
#include "Features/Settings/Panes/AppearanceSettingsPane.h"
#include "Features/Settings/Panes/AppearanceThemeCell.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlayPanel.h"
#include "Platform/UserDefaults.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Style = OverlayAppearance::Style;
using Accent = OverlayAppearance::Accent;
using Position = OverlayAppearance::Position;
using State = OverlayContentView::State;

class AppearancePane : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        // The preview pill comes and goes at once.
        options.setReduceMotion(true);
        pane = std::make_unique<AppearanceSettingsPane>(defaults, scheduler, options);
        pane->resize(900, 700);
        pane->show();
        QCoreApplication::processEvents();
    }

    QComboBox& popUp(const char* name) const { return *pane->findChild<QComboBox*>(name); }
    QLabel& currentTheme() const { return *pane->findChild<QLabel*>("currentTheme"); }
    QString stored(const QString& key) const { return defaults.string(key).value_or(QString()); }
    QWidget& table() const { return pane->themeList().tableView(); }

    // Chooses an item of a pop-up with the keyboard, as a user does.
    void choose(QComboBox& box, int index)
    {
        box.setFocus();
        while (box.currentIndex() < index)
            QTest::keyClick(&box, Qt::Key_Down);
        while (box.currentIndex() > index)
            QTest::keyClick(&box, Qt::Key_Up);
    }

    UserDefaults defaults;
    ManualScheduler scheduler;
    FakeDisplayOptions options;
    std::unique_ptr<AppearanceSettingsPane> pane;
};

} // namespace

TEST_F(AppearancePane, ChoosingStyleAccentAndPositionSavesThemAndThePreviewsFollow)
{
    EXPECT_EQ(currentTheme().text(), "Current: Graphite");
    EXPECT_FALSE(defaults.contains(OverlayAppearance::styleKey));

    // A click on a row, then the arrow keys from there.
    const double pitch = AppearanceThemeListView::rowHeight + AppearanceThemeListView::rowSpacing;
    QTest::mouseClick(&table(), Qt::LeftButton, {}, QPoint(40, int(2 * pitch + 45)));
    EXPECT_EQ(stored(OverlayAppearance::styleKey), "midnight");
    QTest::keyClick(&table(), Qt::Key_Down);
    EXPECT_EQ(stored(OverlayAppearance::styleKey), "frosted");
    EXPECT_EQ(stored(OverlayAppearance::accentKey), "mint");
    EXPECT_EQ(stored(OverlayAppearance::positionKey), "bottom");
    EXPECT_EQ(currentTheme().text(), "Current: Frosted");
    ASSERT_NE(pane->themeList().cellForRow(3), nullptr);
    EXPECT_TRUE(pane->themeList().cellForRow(3)->isChecked());
    EXPECT_FALSE(pane->themeList().cellForRow(2)->isChecked());

    choose(popUp("accent"), 2);
    EXPECT_EQ(stored(OverlayAppearance::accentKey), "lavender");
    // Every row in view shows the new accent; the check mark stays.
    for (const int row : pane->themeList().preparedRows()) {
        const AppearanceThemeCell& cell = *pane->themeList().cellForRow(row);
        EXPECT_EQ(cell.previewView().appearance().accent, Accent::lavender) << row;
        EXPECT_EQ(cell.isChecked(), row == 3) << row;
    }

    // A new position is saved and shown with the real pill for 3 seconds.
    choose(popUp("position"), 1);
    EXPECT_EQ(stored(OverlayAppearance::positionKey), "top");
    OverlayPanel* pill = pane->positionPreviewPanel();
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->content().appearance(), (OverlayAppearance {Style::frosted, Accent::lavender, Position::top}));
    EXPECT_EQ(pill->content().text(), "Your words, as you speak.");

    // While it shows, a new style restyles it at once.
    QTest::keyClick(&table(), Qt::Key_Up);
    EXPECT_EQ(stored(OverlayAppearance::styleKey), "midnight");
    EXPECT_EQ(pill->content().appearance().style, Style::midnight);

    // Each click of the preview button restarts the 3 seconds.
    scheduler.advance(2);
    QTest::mouseClick(pane->findChild<QAbstractButton*>("previewPosition"), Qt::LeftButton);
    scheduler.advance(2);
    EXPECT_TRUE(pill->isVisible());
    scheduler.advance(1.1);
    EXPECT_FALSE(pill->isVisible());

    // A hidden pill stays hidden when the look changes.
    choose(popUp("accent"), 6);
    EXPECT_EQ(stored(OverlayAppearance::accentKey), "theme");
    EXPECT_FALSE(pill->isVisible());
}

TEST_F(AppearancePane, RestoreDefaultsAndReloadingWhatWasSavedElsewhere)
{
    OverlayAppearance {Style::ruby, Accent::red, Position::center}.save(defaults);
    pane->reloadAppearance();
    EXPECT_EQ(popUp("accent").currentIndex(), 5);
    EXPECT_EQ(popUp("position").currentIndex(), 2);
    EXPECT_EQ(currentTheme().text(), "Current: Ruby");
    EXPECT_EQ(pane->themeList().selectedRow(), 18);

    // Reloading saves nothing of its own.
    defaults.remove(OverlayAppearance::accentKey);
    pane->reloadAppearance();
    EXPECT_FALSE(defaults.contains(OverlayAppearance::accentKey));
    EXPECT_EQ(popUp("accent").currentIndex(), 0);

    QTest::mouseClick(pane->findChild<QAbstractButton*>("restoreDefaults"), Qt::LeftButton);
    EXPECT_EQ(stored(OverlayAppearance::styleKey), "graphite");
    EXPECT_EQ(stored(OverlayAppearance::accentKey), "mint");
    EXPECT_EQ(stored(OverlayAppearance::positionKey), "bottom");
    EXPECT_EQ(pane->themeList().selectedRow(), 0);
    EXPECT_EQ(popUp("position").currentIndex(), 0);
    // Restoring does not bring up a position preview.
    EXPECT_EQ(pane->positionPreviewPanel(), nullptr);
}

TEST_F(AppearancePane, PreviewStateRerendersTheRowsAndSavesNothing)
{
    auto* group = pane->findChild<QButtonGroup*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->checkedId(), 1);
    QTest::mouseClick(group->button(2), Qt::LeftButton);
    EXPECT_FALSE(defaults.contains(OverlayAppearance::styleKey));
    const AppearanceThemeCell& graphite = *pane->themeList().cellForRow(0);
    EXPECT_EQ(graphite.previewView().state(), State::processing);
    EXPECT_EQ(graphite.previewView().text(), "Processing…");

    // The pill goes when the page goes.
    pane->previewPosition();
    ASSERT_TRUE(pane->positionPreviewPanel()->isVisible());
    pane->hide();
    EXPECT_FALSE(pane->positionPreviewPanel()->isVisible());
    EXPECT_EQ(scheduler.pendingCount(), 0);
}
