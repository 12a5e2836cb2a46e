#include "Features/Settings/Panes/OverviewSettingsPane.h"

#include "Features/History/VoiceHistoryStore.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Settings/Panes/CalendarHeatmapView.h"
#include "Features/Settings/Panes/OverviewStatisticsFormat.h"
#include "Features/Settings/Panes/OverviewUsageCards.h"
#include "Features/Settings/SettingsUI.h"
#include "Features/Panel/SurfaceView.h"
#include "Platform/Clock.h"
#include "Platform/MainQueue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

namespace
{

const QString noValue = QStringLiteral("\u2014");

QPushButton* yearButton(const QString& symbol, const QString& title)
{
    auto* button = new QPushButton;
    const QString text = L10n::string(title);
    button->setIcon(SettingsUI::symbol(symbol, button->palette().color(QPalette::ButtonText), 12));
    button->setAccessibleName(text);
    button->setToolTip(text);
    button->setFixedSize(28, 26);
    return button;
}

} // namespace

OverviewSettingsPane::OverviewSettingsPane(VoiceHistoryStore& store, QWidget* parent)
    : QWidget(parent)
    , store(store)
    , year(currentYear())
    , life(std::make_shared<OverviewSettingsPane*>(this))
    , queue(QStringLiteral("Tolvane.usage-statistics"))
{
}

OverviewSettingsPane::~OverviewSettingsPane()
{
    *life = nullptr;
}

int OverviewSettingsPane::currentYear()
{
    return Clock::now().toTimeZone(QTimeZone::systemTimeZone()).date().year();
}

QLocale OverviewSettingsPane::interfaceLocale()
{
    return L10n::locale(L10n::currentLanguage());
}

void OverviewSettingsPane::showEvent(QShowEvent* event)
{
    loadView();
    if (changedWhileHidden) {
        changedWhileHidden = false;
        refresh();
    }
    QWidget::showEvent(event);
}

void OverviewSettingsPane::loadView()
{
    if (loaded)
        return;
    loaded = true;

    heatmap = new CalendarHeatmapView;
    heatmap->setFixedHeight(CalendarHeatmapView::preferredHeight);
    heatmap->setAccessibleName(L10n::string(L10n::key("Calendar Heatmap")));
    noUsage = SettingsUI::note(L10n::key("No saved voice inputs this year."));
    usageCards = new OverviewUsageCards;

    SurfaceView* productivity = SettingsUI::section(L10n::key("Productivity Estimate"),
        { makeMetricsRow(),
            SettingsUI::note(L10n::key(
                "Estimated at 40 Chinese characters/min and 40 words/min. File transcriptions are excluded; above 1× means voice is faster.")) });
    SurfaceView* daily = SettingsUI::section(L10n::key("Daily Voice Inputs"),
        { heatmap, noUsage, SettingsUI::note(L10n::key("Click a day to view its data.")), makeHeatmapLegend() });
    QScrollArea* page = SettingsUI::page(L10n::key("Overview"), L10n::key("Your voice input productivity at a glance."),
        { productivity, daily, usageCards }, makeHeaderControls());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    // The store outlives no pane in particular, so the observer holds the pane only weakly.
    store.addChangeObserver([weak = std::weak_ptr(life)] {
        if (const auto alive = weak.lock(); alive && *alive)
            (*alive)->scheduleRefresh();
    });
    refresh();
}

QWidget* OverviewSettingsPane::makeHeaderControls()
{
    previousYearButton = yearButton(QStringLiteral("chevron.left"), L10n::key("Previous Year"));
    nextYearButton = yearButton(QStringLiteral("chevron.right"), L10n::key("Next Year"));
    yearValue = SettingsUI::label(QString(), 14, QFont::DemiBold);
    yearValue->setAlignment(Qt::AlignCenter);
    yearValue->setFixedWidth(48);
    auto* history = new QPushButton(L10n::string(L10n::key("View History")));
    history->setIcon(SettingsUI::symbol(
        QStringLiteral("clock.arrow.circlepath"), history->palette().color(QPalette::ButtonText), 12));
    connect(previousYearButton, &QPushButton::clicked, this, [this] { showPreviousYear(); });
    connect(nextYearButton, &QPushButton::clicked, this, [this] { showNextYear(); });
    connect(history, &QPushButton::clicked, this, [this] { openHistory(); });

    auto* controls = new QWidget;
    auto* layout = new QHBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(previousYearButton, 0, Qt::AlignVCenter);
    layout->addWidget(yearValue, 0, Qt::AlignVCenter);
    layout->addWidget(nextYearButton, 0, Qt::AlignVCenter);
    layout->addWidget(history, 0, Qt::AlignVCenter);
    return controls;
}

QWidget* OverviewSettingsPane::makeMetricsRow()
{
    savedTimeValue = SettingsUI::label(noValue, 20, QFont::DemiBold);
    speedValue = SettingsUI::label(noValue, 20, QFont::DemiBold);
    recordValue = SettingsUI::label(QStringLiteral("0"), 20, QFont::DemiBold);
    characterValue = SettingsUI::label(QStringLiteral("0"), 20, QFont::DemiBold);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(metricColumn(L10n::key("Estimated Time Saved"), savedTimeValue), 1);
    layout->addWidget(metricColumn(L10n::key("Speed vs Typing"), speedValue), 1);
    layout->addWidget(metricColumn(L10n::key("Voice Inputs"), recordValue), 1);
    layout->addWidget(metricColumn(L10n::key("Characters Entered"), characterValue), 1);
    return row;
}

QWidget* OverviewSettingsPane::metricColumn(const QString& caption, QLabel* value)
{
    auto* column = new QWidget;
    // Equal shares of the row, whatever the texts' own widths.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* captionLabel = SettingsUI::label(L10n::string(caption), 11, QFont::Normal);
    captionLabel->setWordWrap(true);
    captionLabel->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(captionLabel);
    layout->addWidget(value);
    return column;
}

QWidget* OverviewSettingsPane::makeHeatmapLegend()
{
    auto* legend = new QWidget;
    auto* layout = new QHBoxLayout(legend);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addStretch(1);
    const auto caption = [legend](const QString& key) {
        QLabel* label = SettingsUI::label(L10n::string(key), 10, QFont::Normal);
        // In the notes' grey, or deeper for the thin strokes of a Chinese "少" at this size.
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText,
            PanelTheme::forSmallText(PanelTheme::secondaryLabel(), legend->palette(), label->text(), 10));
        label->setPalette(colors);
        return label;
    };
    layout->addWidget(caption(L10n::key("Less")), 0, Qt::AlignVCenter);
    for (int level = 0; level <= 4; ++level) {
        auto* swatch = new SurfaceView;
        swatch->setFixedSize(10, 10);
        swatch->setRadius(2);
        swatch->setFill(CalendarHeatmapView::levelColor(level));
        layout->addWidget(swatch, 0, Qt::AlignVCenter);
    }
    layout->addWidget(caption(L10n::key("More")), 0, Qt::AlignVCenter);
    return legend;
}

void OverviewSettingsPane::scheduleRefresh()
{
    if (!loaded || refreshScheduled)
        return;
    // A pane in a closed window (or behind another page) catches up when it is shown again.
    if (!isVisible() && !isWindow()) {
        changedWhileHidden = true;
        return;
    }
    refreshScheduled = true;
    MainQueue::async([weak = std::weak_ptr(life)] {
        if (const auto alive = weak.lock(); alive && *alive)
            (*alive)->refresh();
    });
}

void OverviewSettingsPane::refresh()
{
    if (!loaded)
        return;
    refreshScheduled = false;
    const int generation = ++refreshGeneration;
    const int shownYear = year;
    VoiceHistoryStore* source = &store;
    queue.async([source, generation, shownYear, weak = std::weak_ptr(life)] {
        const VoiceHistoryStatistics statistics = VoiceHistoryStatistics::calculate(source->usageRecords(), shownYear,
            baseline, Clock::now(), QCalendar(), QTimeZone::systemTimeZone());
        MainQueue::async([statistics, generation, shownYear, weak] {
            const auto alive = weak.lock();
            if (!alive || !*alive)
                return;
            OverviewSettingsPane& pane = **alive;
            if (generation == pane.refreshGeneration && shownYear == pane.year)
                pane.render(statistics);
        });
    });
}

void OverviewSettingsPane::render(const VoiceHistoryStatistics& statistics)
{
    const QLocale locale = interfaceLocale();
    yearValue->setText(QString::number(statistics.year));
    oldest = statistics.oldestYear;
    previousYearButton->setEnabled(oldest && *oldest < year);
    nextYearButton->setEnabled(year < currentYear());
    savedTimeValue->setText(OverviewStatisticsFormat::duration(statistics.estimatedTimeSavedMs));
    speedValue->setText(statistics.speedMultiplier
            ? OverviewStatisticsFormat::number(*statistics.speedMultiplier, locale, 1) + QStringLiteral("\u00D7")
            : noValue);
    recordValue->setText(OverviewStatisticsFormat::number(statistics.recordCount, locale, 0));
    characterValue->setText(OverviewStatisticsFormat::number(double(statistics.characterCount), locale, 0));

    heatmap->setDays(statistics.days);
    heatmap->setLocale(locale);
    heatmap->update();
    heatmap->setAccessibleDescription(L10n::format(QStringLiteral("%ld records · %ld active days"),
        qlonglong(statistics.recordCount), qlonglong(statistics.activeDays)));
    noUsage->setHidden(statistics.recordCount > 0);
    usageCards->update(statistics, locale);
}

void OverviewSettingsPane::showPreviousYear()
{
    if (!oldest || *oldest >= year)
        return;
    --year;
    refresh();
}

void OverviewSettingsPane::showNextYear()
{
    if (year >= currentYear())
        return;
    ++year;
    refresh();
}

void OverviewSettingsPane::openHistory()
{
    if (onHistory)
        onHistory();
}
