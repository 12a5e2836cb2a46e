#include "Features/Localization/L10n.h"
#include "Features/Settings/Panes/OverviewStatisticsFormat.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

const QLocale english = L10n::locale(AppLanguage::english);
const QLocale chinese = L10n::locale(AppLanguage::simplifiedChinese);

class OverviewStatisticsFormatTest : public ::testing::Test {
protected:
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }
    static void useLanguage(const char* code) { UserDefaults::standard().setString(AppLanguage::storageKey, code); }
};

} // namespace

TEST_F(OverviewStatisticsFormatTest, DurationsTruncateToWholeUnitsInTheInterfaceLanguage)
{
    const struct {
        qint64 ms;
        const char* english;
        const char* chinese;
    } cases[] = {
        { 0, "0s", "0秒" },
        { 999, "0s", "0秒" },
        { 59'999, "59s", "59秒" },
        { 60'000, "1m 0s", "1分0秒" },
        { 3'599'999, "59m 59s", "59分59秒" },
        { 3'600'000, "1h 0m", "1小时0分" },
        { 7'260'000, "2h 1m", "2小时1分" },
        { 360'000'000'000, "100000h 0m", "100000小时0分" },
        { -90'000, "\u22121m 30s", "\u22121分30秒" },
        { -500, "\u22120s", "\u22120秒" },
        { std::numeric_limits<qint64>::min(), "\u22122562047788015h 12m", "\u22122562047788015小时12分" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        useLanguage("en");
        EXPECT_EQ(OverviewStatisticsFormat::duration(c.ms), QString::fromUtf8(c.english));
        useLanguage("zh-Hans");
        EXPECT_EQ(OverviewStatisticsFormat::duration(c.ms), QString::fromUtf8(c.chinese));
    }
}

TEST_F(OverviewStatisticsFormatTest, PercentagesHaveNoFractionDigits)
{
    const struct {
        qint64 part, total;
        const char* text;
    } cases[] = {
        { 1, 3, "33%" },
        { 2, 3, "67%" },
        { 0, 0, "0%" },
        { 5, 0, "0%" },
        { 5, -3, "0%" },
        { 3, 3, "100%" },
        // Halves go to the even neighbour, as a number formatter rounds them.
        { 1, 8, "12%" },
        { 3, 8, "38%" },
        { 29, 1000, "3%" },
        { 1000, 1, "100,000%" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OverviewStatisticsFormat::percent(c.part, c.total, english), c.text);
        EXPECT_EQ(OverviewStatisticsFormat::percent(c.part, c.total, chinese), c.text);
    }
}

TEST_F(OverviewStatisticsFormatTest, NumbersAreGroupedWithFixedFractionDigits)
{
    const struct {
        double value;
        int digits;
        const char* english;
        const char* chinese;
    } cases[] = {
        { 12345, 0, "12,345", "12,345" },
        { 1234567.0, 0, "1,234,567", "1,234,567" },
        { 0, 0, "0", "0" },
        { 3.0, 1, "3.0", "3.0" },
        { 3.25, 1, "3.2", "3.2" },
        { 0.35, 1, "0.4", "0.4" },
        { 9.96, 1, "10.0", "10.0" },
        { 1234.5, 2, "1,234.50", "1,234.50" },
        { 2.5, 0, "2", "2" },
        { -1.75, 1, "-1.8", "-1.8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(OverviewStatisticsFormat::number(c.value, english, c.digits), c.english);
        EXPECT_EQ(OverviewStatisticsFormat::number(c.value, chinese, c.digits), c.chinese);
    }
    // Grouping and decimal mark come from the locale.
    EXPECT_EQ(OverviewStatisticsFormat::number(1234.5, QLocale(QLocale::German), 1), "1.234,5");
}
