#pragma once

#include "Features/History/VoiceHistoryStatistics.h"

#include <QLocale>
#include <QWidget>

// The content of the popover that a click on a day of the heat map opens: the day's figures.
class OverviewDayDetailController : public QWidget {
public:
    static constexpr int contentWidth = 380;
    static constexpr int labelColumnWidth = 190;

    OverviewDayDetailController(const VoiceHistoryStatistics::Day& day, const QLocale& locale,
        QWidget* parent = nullptr);

    const VoiceHistoryStatistics::Day day;
    const QLocale locale;

private:
    void loadView();
};
