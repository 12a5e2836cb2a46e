#include "Features/History/VoiceHistoryStore.h"
#include "Features/Localization/L10n.h"
#include "Features/Settings/Panes/ApplicationShareBar.h"
#include "Features/Settings/Panes/CalendarHeatmapView.h"
#include "Features/Settings/Panes/OverviewSettingsPane.h"
#include "Features/Settings/Panes/OverviewUsageCards.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <future>
#include <random>

namespace
{

struct Input {
    QDateTime at;
    QString text;
    QString application;
};

int thisYear()
{
    return Clock::now().toTimeZone(QTimeZone::systemTimeZone()).date().year();
}

// Noon of a day in the current year, the given number of years back.
QDateTime noon(int yearsBack, int month, int day)
{
    return QDateTime(QDate(thisYear() - yearsBack, month, day), QTime(12, 0), QTimeZone::systemTimeZone());
}

// A history file written before the store opens it, so records can carry any date.
class History {
public:
    explicit History(const QList<Input>& inputs)
    {
        VoiceHistoryStore::PersistedStore document;
        int index = 0;
        for (const auto& input : inputs) {
            VoiceHistoryRecord record;
            record.clientID = QStringLiteral("record-%1").arg(index++);
            record.text = input.text;
            record.durationMs = 2000;
            record.sourceKind = VoiceHistoryRecordKind::voiceInput;
            if (!input.application.isEmpty()) {
                record.sourceAppBundleID = "app." + input.application;
                record.sourceAppName = input.application;
            }
            record.recordedAt = input.at.toUTC().toString(Qt::ISODateWithMs);
            record.updatedAt = record.recordedAt;
            document.records.append(record);
        }
        const QString path = directory.filePath("voice-history-v1.json");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toJson());
        file.close();
        store = std::make_unique<VoiceHistoryStore>(path);
    }

    QTemporaryDir directory;
    std::unique_ptr<VoiceHistoryStore> store;
};

// Lets queued refreshes, their computations and their results run to the end.
void settle(OverviewSettingsPane& pane)
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::processEvents();
        pane.statisticsQueue().drain();
        QCoreApplication::processEvents();
    }
}

QList<Input> yearOfHistory()
{
    std::mt19937 random(7);
    const QStringList applications = { "Editor", "Mail", "Terminal", "Browser", "Notes" };
    const QDate today = Clock::now().toTimeZone(QTimeZone::systemTimeZone()).date();
    QList<Input> inputs;
    for (QDate date(today.year(), 1, 1); date <= today; date = date.addDays(1)) {
        const int count = std::uniform_int_distribution(0, 9)(random) * (random() % 3 != 0);
        for (int index = 0; index < count; ++index)
            inputs.append({ QDateTime(date, QTime(9 + index, 0), QTimeZone::systemTimeZone()),
                QStringLiteral("Dictated text number %1 for the day").arg(index),
                applications[qsizetype(random() % applications.size())] });
    }
    return inputs;
}

} // namespace

TEST(OverviewSettingsPane, AnEmptyHistoryShowsZeroFiguresTheNoteAndNoYearToMoveTo)
{
    History history({});
    OverviewSettingsPane pane(*history.store);
    EXPECT_FALSE(pane.isViewLoaded()) << "nothing is built before the page is shown";
    pane.resize(900, 900);
    pane.show();
    settle(pane);

    EXPECT_EQ(pane.yearValue->text(), QString::number(thisYear()));
    EXPECT_EQ(pane.savedTimeValue->text(), "0s");
    EXPECT_EQ(pane.speedValue->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(pane.recordValue->text(), "0");
    EXPECT_EQ(pane.characterValue->text(), "0");
    EXPECT_TRUE(pane.noUsage->isVisibleTo(&pane));
    EXPECT_EQ(pane.noUsage->text(), "No saved voice inputs this year.");
    EXPECT_FALSE(pane.previousYearButton->isEnabled());
    EXPECT_FALSE(pane.nextYearButton->isEnabled());
    EXPECT_EQ(pane.heatmap->days().size(), QDate(thisYear(), 1, 1).daysInYear());
    EXPECT_TRUE(pane.usageCards->noApplications->isVisibleTo(&pane));
    EXPECT_FALSE(pane.usageCards->viewAll->isEnabled());
    pane.openHistory(); // no slot: nothing happens
}

TEST(OverviewSettingsPane, FiveApplicationsShowThreeRowsAndAHistoryChangeRefreshesTheFigures)
{
    History history({ { noon(0, 1, 2), "one two three", "Editor" }, { noon(0, 1, 2), "four five", "Mail" },
        { noon(0, 1, 3), "six", "Terminal" }, { noon(0, 1, 4), "seven", "Notes" }, { noon(0, 1, 5), "eight", "Chat" } });
    OverviewSettingsPane pane(*history.store);
    int historyOpened = 0;
    pane.onHistory = [&] { ++historyOpened; };
    pane.resize(900, 900);
    pane.show();
    settle(pane);

    EXPECT_EQ(pane.recordValue->text(), "5");
    EXPECT_FALSE(pane.noUsage->isVisibleTo(&pane));
    EXPECT_EQ(pane.usageCards->applicationRows->findChildren<ApplicationShareBar*>().size(), 3);
    EXPECT_TRUE(pane.usageCards->viewAll->isEnabled());

    const QString charactersBefore = pane.characterValue->text();
    ASSERT_TRUE(history.store->recordPersistently(QString("x").repeated(1200), std::nullopt, 3, QString("app.Editor"),
        QString("Editor"), VoiceHistoryRecordKind::voiceInput));
    settle(pane);
    EXPECT_EQ(pane.recordValue->text(), "6");
    EXPECT_NE(pane.characterValue->text(), charactersBefore);
    EXPECT_TRUE(pane.characterValue->text().contains(',')) << "grouped: " << pane.characterValue->text().toStdString();

    pane.openHistory();
    EXPECT_EQ(historyOpened, 1);
}

TEST(OverviewSettingsPane, YearButtonsStopAtTheOldestYearAndAStaleYearsResultIsDropped)
{
    History history({ { noon(2, 3, 1), "two years ago", "" }, { noon(1, 3, 1), "last year", "" },
        { noon(1, 3, 2), "last year again", "" }, { noon(0, 1, 1), "this year", "" } });
    OverviewSettingsPane pane(*history.store);
    pane.resize(900, 900);
    pane.show();
    settle(pane);
    EXPECT_EQ(pane.oldestYear(), thisYear() - 2);
    EXPECT_TRUE(pane.previousYearButton->isEnabled());
    EXPECT_FALSE(pane.nextYearButton->isEnabled());
    pane.showNextYear();
    EXPECT_EQ(pane.selectedYear(), thisYear()) << "no year after the current one";

    // The first step's result is computed; the second step is held back on the queue until the
    // first result has reached the pane.
    pane.previousYearButton->click();
    pane.statisticsQueue().drain();
    std::promise<void> release;
    pane.statisticsQueue().async([gate = release.get_future().share()] { gate.wait(); });
    pane.previousYearButton->click();
    EXPECT_EQ(pane.selectedYear(), thisYear() - 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.yearValue->text(), QString::number(thisYear())) << "last year's result was dropped";
    EXPECT_EQ(pane.recordValue->text(), "1");
    release.set_value();
    settle(pane);
    EXPECT_EQ(pane.yearValue->text(), QString::number(thisYear() - 2));
    EXPECT_EQ(pane.recordValue->text(), "1");
    EXPECT_FALSE(pane.previousYearButton->isEnabled());
    EXPECT_TRUE(pane.nextYearButton->isEnabled());

    pane.showPreviousYear();
    EXPECT_EQ(pane.selectedYear(), thisYear() - 2) << "no year before the oldest";
    pane.showNextYear();
    settle(pane);
    EXPECT_EQ(pane.yearValue->text(), QString::number(thisYear() - 1));
    EXPECT_EQ(pane.recordValue->text(), "2");
}

// Pictures of the page with a year of history in light and dark palettes and in both languages,
// for a person to look at.
TEST(OverviewSettingsPane, ScreenshotsOfTheOverviewPage)
{
    History history(yearOfHistory());
    for (const char* language : { "en", "zh-Hans" }) {
        UserDefaults::standard().setString(AppLanguage::storageKey, language);
        for (const bool dark : { false, true }) {
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            OverviewSettingsPane pane(*history.store);
            pane.resize(890, 1060);
            pane.show();
            settle(pane);
            EXPECT_TRUE(QFile::exists(Screenshots::save(
                pane, QStringLiteral("overview-page-%1-%2").arg(language, dark ? "dark" : "light"))));
        }
    }
    UserDefaults::standard().remove(AppLanguage::storageKey);
}
