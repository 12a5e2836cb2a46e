#include "Features/Settings/Panes/ApplicationShareBar.h"
#include "Features/Settings/Panes/ApplicationsUsageCard.h"
#include "Features/Settings/Panes/OverviewApplicationsDetailController.h"
#include "Features/Settings/Panes/OverviewDetailPopover.h"
#include "Features/Settings/Panes/OverviewUsageCards.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

const QLocale english(QLocale::English, QLocale::UnitedStates);

VoiceHistoryStatistics withApplications(QList<VoiceHistoryStatistics::ApplicationUsage> applications, qint64 known)
{
    VoiceHistoryStatistics statistics;
    statistics.year = 2025;
    statistics.characterCount = 20000;
    statistics.applications = std::move(applications);
    statistics.knownSourceCharacterCount = known;
    statistics.recentActivity = { QDateTime(QDate(2025, 6, 9), QTime(0, 0)), QDateTime(QDate(2025, 6, 15), QTime(0, 0)),
        4, 2, 1234.4 };
    return statistics;
}

QList<QLabel*> rowLabels(const OverviewUsageCards& cards)
{
    return cards.applicationRows->findChildren<QLabel*>();
}

QList<ApplicationShareBar*> bars(const OverviewUsageCards& cards)
{
    return cards.applicationRows->findChildren<ApplicationShareBar*>();
}

} // namespace

TEST(OverviewUsageCards, WithoutApplicationsTheCardIsDisabledAndSaysSo)
{
    OverviewUsageCards cards;
    VoiceHistoryStatistics statistics = withApplications({}, 0);
    statistics.recentActivity.averageCharacters.reset();
    cards.update(statistics, english);
    cards.resize(900, 400);
    cards.show();

    EXPECT_TRUE(cards.noApplications->isVisibleTo(&cards));
    EXPECT_FALSE(cards.applicationRows->isVisibleTo(&cards));
    EXPECT_FALSE(cards.viewAll->isEnabled());
    EXPECT_FALSE(cards.applicationCard->isEnabled());
    EXPECT_EQ(cards.applicationCard->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(cards.applicationCard->press());
    QTest::mouseClick(cards.applicationPeriod, Qt::LeftButton);
    QTest::keyClick(cards.applicationCard, Qt::Key_Space);
    EXPECT_EQ(cards.applicationPopover(), nullptr);
    EXPECT_EQ(cards.averageValue->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(cards.recentActiveValue->text(), "4 / 7 days");
    EXPECT_EQ(cards.streakValue->text(), "2 days");
    EXPECT_EQ(cards.recentPeriod->text(), "6/9/25 \u2013 6/15/25");
    EXPECT_EQ(cards.applicationPeriod->text(), "2025 · Top 3 by characters");
    EXPECT_EQ(cards.sourceCoverage->text(), "Known sources cover 0% of characters. Shares use known sources only.");
}

TEST(OverviewUsageCards, ListsTheFirstThreeApplicationsAndOpensTheWholeListFromAnywhereOnTheCard)
{
    OverviewUsageCards cards;
    cards.resize(900, 400);
    cards.show();
    const auto statistics = withApplications(
        { { "Editor", 6000 }, { "Mail", 3000 }, { "Terminal", 1000 }, { "Notes", 500 }, { "Chat", 12 } }, 10512);
    cards.update(statistics, english);
    cards.update(statistics, english);

    EXPECT_EQ(bars(cards).size(), 3) << "a second update replaces the rows";
    QStringList texts;
    for (QLabel* label : rowLabels(cards))
        texts.append(label->property("fullText").toString().isEmpty() ? label->text() : label->property("fullText").toString());
    EXPECT_EQ(texts, QStringList({ "Editor", "57%", "Mail", "29%", "Terminal", "10%" }));
    EXPECT_DOUBLE_EQ(bars(cards)[0]->fraction(), 6000.0 / 10512.0);
    EXPECT_EQ(cards.averageValue->text(), "1,234 characters");
    EXPECT_TRUE(cards.viewAll->isEnabled());
    EXPECT_EQ(cards.applicationCard->focusPolicy(), Qt::StrongFocus);

    const auto opened = [&](auto&& open) {
        open();
        OverviewDetailPopover* popover = cards.applicationPopover();
        auto* content = popover ? dynamic_cast<OverviewApplicationsDetailController*>(popover->content()) : nullptr;
        const int rows = content ? content->numberOfRows() : -1;
        if (popover)
            popover->close();
        return rows;
    };
    EXPECT_EQ(opened([&] { cards.viewAll->click(); }), 5);
    EXPECT_EQ(opened([&] { QTest::mouseClick(cards.applicationPeriod, Qt::LeftButton); }), 5) << "the header text";
    EXPECT_EQ(opened([&] { QTest::keyClick(cards.applicationCard, Qt::Key_Return); }), 5);
    EXPECT_EQ(opened([&] { QTest::keyClick(cards.applicationCard, Qt::Key_Space); }), 5);

    cards.showApplications();
    ASSERT_TRUE(cards.applicationPopover());
    cards.update(statistics, english);
    EXPECT_EQ(cards.applicationPopover(), nullptr) << "an update closes the popover";
}

TEST(OverviewUsageCards, ALongNameIsCutWhileTheShareStaysWholeAndNoKnownSourceLeavesBarsEmpty)
{
    OverviewUsageCards cards;
    cards.resize(700, 400);
    cards.show();
    const QString longName = QString("A browser window with a very long title <b>not bold</b> ").repeated(4);
    cards.update(withApplications({ { longName, 900 }, { "Mail", 100 } }, 0), english);
    QCoreApplication::processEvents();

    const auto labels = rowLabels(cards);
    ASSERT_EQ(labels.size(), 4);
    EXPECT_TRUE(labels[0]->text().endsWith(QChar(0x2026))) << labels[0]->text().toStdString();
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(labels[0]->parentWidget()->toolTip().contains("&lt;b&gt;not bold&lt;/b&gt;")) << "the tooltip shows the name as text";
    EXPECT_EQ(labels[1]->text(), "0%");
    EXPECT_GE(labels[1]->width(), labels[1]->sizeHint().width());
    for (ApplicationShareBar* bar : bars(cards))
        EXPECT_EQ(bar->fraction(), 0);
}
