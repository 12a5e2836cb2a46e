#pragma once

#include "Features/History/VoiceHistoryStatistics.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <optional>

class ApplicationsUsageCard;
class OverviewDetailPopover;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The two cards below the heat map: activity of the last seven days, and the three applications
// that took the most dictated characters of the year, with the whole list one click away.
class OverviewUsageCards : public QWidget {
public:
    static constexpr int listedApplications = 3;

    explicit OverviewUsageCards(QWidget* parent = nullptr);

    // Replaces every text and row; closes the applications popover.
    void update(const VoiceHistoryStatistics& statistics, const QLocale& locale);
    // Opens the list of every application of the shown figures; nothing without applications.
    void showApplications();

    QLabel* const recentPeriod;
    QLabel* const recentActiveValue;
    QLabel* const streakValue;
    QLabel* const averageValue;
    QLabel* const applicationPeriod;
    QWidget* const applicationRows;
    QLabel* const noApplications;
    QLabel* const sourceCoverage;
    ApplicationsUsageCard* const applicationCard;
    QPushButton* const viewAll;

    const std::optional<VoiceHistoryStatistics>& statistics() const { return shown; }
    OverviewDetailPopover* applicationPopover() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* activityRow(const QString& title, QLabel* value);
    QWidget* applicationRow(const VoiceHistoryStatistics::ApplicationUsage& application, qint64 knownCharacters);
    void closeApplicationPopover();

    QVBoxLayout* rowsLayout;
    std::optional<VoiceHistoryStatistics> shown;
    QLocale locale;
    QPointer<OverviewDetailPopover> popover;
};
