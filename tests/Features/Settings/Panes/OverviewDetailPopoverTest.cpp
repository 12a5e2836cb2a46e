#include "Features/Localization/L10n.h"
#include "Features/Settings/Panes/OverviewApplicationsDetailController.h"
#include "Features/Settings/Panes/OverviewDayDetailController.h"
#include "Features/Settings/Panes/OverviewDetailPopover.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

TEST(OverviewDetailPopover, OpensBelowTheRectOrAboveItKeptOnTheScreen)
{
    const QRect screen(0, 0, 1440, 900);
    const QSize size(416, 300);
    const struct {
        const char* name;
        QRect rect;
        QPoint expected;
    } cases[] = {
        { "below, centred", QRect(500, 100, 12, 12), QPoint(298, 118) },
        { "above when there is no room below", QRect(500, 700, 12, 12), QPoint(298, 394) },
        { "kept inside the left edge", QRect(10, 100, 12, 12), QPoint(0, 118) },
        { "kept inside the right edge", QRect(1430, 100, 12, 12), QPoint(1024, 118) },
        { "below when neither side has room", QRect(500, 250, 12, 500), QPoint(298, 756) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OverviewDetailPopover::placement(c.rect, size, screen), c.expected);
    }
}

TEST(OverviewDetailPopover, HoldsItsContentAndIsDeletedWhenClosed)
{
    QWidget anchor;
    anchor.resize(200, 200);
    anchor.show();
    QPointer<OverviewDetailPopover> popover = new OverviewDetailPopover(new QLabel("content"), &anchor);
    popover->show(&anchor, QRect(20, 20, 10, 10));
    QCoreApplication::processEvents();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->content()->parentWidget(), popover.data());
    EXPECT_GE(popover->y(), anchor.mapToGlobal(QPoint(0, 30)).y());
    popover->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
}

// Pictures of both popovers in light and dark palettes and in both languages, for a person to
// look at.
TEST(OverviewDetailPopover, ScreenshotsOfTheDayAndApplicationsPopovers)
{
    VoiceHistoryStatistics year;
    year.year = 2025;
    year.characterCount = 90000;
    year.applications = { { "Editor", 48210 }, { "Mail", 12034 }, { "Terminal", 9000 },
        { "A browser with a rather long window title that is cut", 4400 }, { "Notes", 310 }, { "Chat", 12 } };
    year.knownSourceCharacterCount = 73966;
    const VoiceHistoryStatistics::Day day{ QDateTime(QDate(2025, 6, 15), QTime(0, 0), QTimeZone::utc()), 42, 1234,
        95'000, 7'260'000, 9000, 3000 };
    const VoiceHistoryStatistics::Day emptyDay{ day.date };
    QWidget anchor;
    anchor.resize(40, 40);
    anchor.show();
    for (const char* language : { "en", "zh-Hans" }) {
        UserDefaults::standard().setString(AppLanguage::storageKey, language);
        const QLocale locale = L10n::locale(AppLanguage::fromRawValue(language).value());
        for (const bool dark : { false, true }) {
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            const std::pair<const char*, QWidget*> contents[] = {
                { "day", new OverviewDayDetailController(day, locale) },
                { "empty-day", new OverviewDayDetailController(emptyDay, locale) },
                { "applications", new OverviewApplicationsDetailController(year, locale) },
            };
            for (const auto& [name, content] : contents) {
                auto* popover = new OverviewDetailPopover(content, &anchor);
                popover->show(&anchor, QRect(10, 10, 12, 12));
                QCoreApplication::processEvents();
                EXPECT_TRUE(QFile::exists(Screenshots::save(*popover,
                    QStringLiteral("overview-%1-popover-%2-%3").arg(name, language, dark ? "dark" : "light"))));
                popover->close();
            }
        }
    }
    UserDefaults::standard().remove(AppLanguage::storageKey);
}
