#include "Features/Settings/Panes/OverviewDayDetailController.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <QGridLayout>
#include <QLabel>

#include <gtest/gtest.h>

namespace
{

using Day = VoiceHistoryStatistics::Day;

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
const QDateTime june15(QDate(2025, 6, 15), QTime(0, 0), QTimeZone::utc());

class OverviewDayDetailControllerTest : public ::testing::Test {
protected:
    void SetUp() override { useLanguage("en"); }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }
    static void useLanguage(const char* code) { UserDefaults::standard().setString(AppLanguage::storageKey, code); }

    static QGridLayout& grid(const OverviewDayDetailController& controller)
    {
        return *static_cast<QGridLayout*>(controller.findChild<QWidget*>("dayFigures")->layout());
    }
    static QString text(const OverviewDayDetailController& controller, int row, int column)
    {
        return static_cast<QLabel*>(grid(controller).itemAtPosition(row, column)->widget())->text();
    }
    static QStringList column(const OverviewDayDetailController& controller, int index)
    {
        QStringList texts;
        for (int row = 0; row < grid(controller).rowCount(); ++row)
            texts.append(text(controller, row, index));
        return texts;
    }
};

} // namespace

TEST_F(OverviewDayDetailControllerTest, ShowsTheDaysFiguresAndDashesWhereNothingWasCompared)
{
    const struct {
        const char* name;
        Day day;
        QStringList values;
        bool note;
    } cases[] = {
        { "a day without records", Day{ june15 }, { "0", "0", "0s", "\u2014", "\u2014" }, true },
        { "inputs without durations", Day{ june15, 2, 1234, 0, 0, 0, 0 }, { "2", "1,234", "0s", "\u2014", "\u2014" },
            false },
        { "inputs faster than typing", Day{ june15, 3, 12345, 95'000, 7'260'000, 9000, 3000 },
            { "3", "12,345", "1m 35s", "2h 1m", "3.0\u00D7" }, false },
        { "inputs slower than typing", Day{ june15, 1, 4, 8000, -90'000, 6000, 8000 },
            { "1", "4", "8s", "\u22121m 30s", "0.8\u00D7" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OverviewDayDetailController controller(c.day, english);
        EXPECT_EQ(controller.findChild<QLabel*>("detailTitle")->text(), "Sunday, June 15, 2025");
        EXPECT_EQ(column(controller, 0),
            QStringList({ "Voice Inputs", "Characters Entered", "Audio Duration", "Estimated Time Saved",
                "Speed vs Typing" }));
        EXPECT_EQ(column(controller, 1), c.values);
        const QLabel* note = controller.findChild<QLabel*>("noInputs");
        EXPECT_EQ(note != nullptr, c.note);
        if (note) {
            EXPECT_EQ(note->text(), "No voice inputs on this day.");
        }
    }
}

TEST_F(OverviewDayDetailControllerTest, LaysOutAWideLabelColumnInTheFixedContentWidth)
{
    OverviewDayDetailController controller(Day{ june15 }, english);
    controller.show();
    QCoreApplication::processEvents();
    // The content column is 380 points wide within 18-point margins.
    EXPECT_EQ(controller.width(), 380 + 36);
    const QWidget* figures = controller.findChild<QWidget*>("dayFigures");
    EXPECT_EQ(figures->width(), 380);
    EXPECT_EQ(figures->mapTo(&controller, QPoint()).x(), 18);
    for (int row = 0; row < grid(controller).rowCount(); ++row) {
        EXPECT_EQ(grid(controller).itemAtPosition(row, 0)->widget()->width(), 190);
        EXPECT_EQ(grid(controller).itemAtPosition(row, 1)->widget()->x(), 190 + 16);
    }
}

TEST_F(OverviewDayDetailControllerTest, ChineseInterfaceShowsChineseTitlesAndDate)
{
    useLanguage("zh-Hans");
    const OverviewDayDetailController controller(Day{ june15, 2, 12345, 61'000, 0, 0, 0 }, chinese);
    EXPECT_EQ(controller.findChild<QLabel*>("detailTitle")->text(), "2025年6月15日星期日");
    EXPECT_EQ(column(controller, 0), QStringList({ "语音输入次数", "输入字数", "音频时长", "预计节省时间", "相对打字速度" }));
    EXPECT_EQ(column(controller, 1), QStringList({ "2", "12,345", "1分1秒", "\u2014", "\u2014" }));
}
