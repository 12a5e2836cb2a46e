#pragma once

#include "Features/History/VoiceHistoryStatistics.h"
#include "Platform/SerialQueue.h"

#include <QLocale>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CalendarHeatmapView;
class OverviewUsageCards;
class QLabel;
class QPushButton;
class VoiceHistoryStore;

// The Overview page of the settings: a year of dictation as figures, a heat map of the days and the
// usage cards. The figures are worked out on a queue of their own whenever the history changes or
// another year is chosen; a result that a newer refresh or another year has overtaken is dropped.
class OverviewSettingsPane : public QWidget {
public:
    static constexpr VoiceHistoryStatistics::TypingBaseline baseline { 40, 40 };

    // Builds nothing: the page is made when it is first shown.
    explicit OverviewSettingsPane(VoiceHistoryStore& store, QWidget* parent = nullptr);
    ~OverviewSettingsPane() override;

    std::function<void()> onHistory;

    // Builds the page, listens to the store and starts the first refresh; once.
    void loadView();
    bool isViewLoaded() const { return loaded; }

    // Actions of the header buttons.
    void showPreviousYear();
    void showNextYear();
    void openHistory();

    int selectedYear() const { return year; }
    std::optional<int> oldestYear() const { return oldest; }
    SerialQueue& statisticsQueue() { return queue; }

    // Built by loadView.
    QLabel* yearValue = nullptr;
    QPushButton* previousYearButton = nullptr;
    QPushButton* nextYearButton = nullptr;
    QLabel* savedTimeValue = nullptr;
    QLabel* speedValue = nullptr;
    QLabel* recordValue = nullptr;
    QLabel* characterValue = nullptr;
    CalendarHeatmapView* heatmap = nullptr;
    OverviewUsageCards* usageCards = nullptr;
    QLabel* noUsage = nullptr;

    // "zh_Hans_CN" when the interface language resolves to Simplified Chinese, "en_US" otherwise;
    // read afresh at every use.
    static QLocale interfaceLocale();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeaderControls();
    QWidget* makeMetricsRow();
    QWidget* metricColumn(const QString& caption, QLabel* value);
    QWidget* makeHeatmapLegend();
    void scheduleRefresh();
    void refresh();
    void render(const VoiceHistoryStatistics& statistics);
    static int currentYear();

    VoiceHistoryStore& store;
    int year;
    std::optional<int> oldest;
    int refreshGeneration = 0;
    bool refreshScheduled = false;
    bool loaded = false;
    bool changedWhileHidden = false;
    // Work posted to the main thread checks this before touching the pane.
    std::shared_ptr<OverviewSettingsPane*> life;
    // Declared last so that it finishes its work before the fields above go.
    SerialQueue queue;
};
