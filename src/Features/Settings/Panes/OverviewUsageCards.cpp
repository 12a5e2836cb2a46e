#include "Features/Settings/Panes/OverviewUsageCards.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/Panes/ApplicationShareBar.h"
#include "Features/Settings/Panes/ApplicationsUsageCard.h"
#include "Features/Settings/Panes/OverviewApplicationsDetailController.h"
#include "Features/Settings/Panes/OverviewDetailPopover.h"
#include "Features/Settings/Panes/OverviewStatisticsFormat.h"
#include "Features/Settings/SettingsUI.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

const QString noValue = QStringLiteral("\u2014");
// Where an application label keeps the name it was given, before eliding.
const char* const fullTextProperty = "fullText";

QLabel* valueLabel()
{
    QLabel* label = SettingsUI::label(noValue, 14, QFont::DemiBold);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

OverviewUsageCards::OverviewUsageCards(QWidget* parent)
    : QWidget(parent)
    , recentPeriod(SettingsUI::note(QString()))
    , recentActiveValue(valueLabel())
    , streakValue(valueLabel())
    , averageValue(valueLabel())
    , applicationPeriod(SettingsUI::note(QString()))
    , applicationRows(new QWidget)
    , noApplications(SettingsUI::note(L10n::key("No source application data for this year.")))
    , sourceCoverage(SettingsUI::note(QString()))
    , applicationCard(new ApplicationsUsageCard)
    , viewAll(new QPushButton(L10n::string(L10n::key("View All"))))
    , rowsLayout(new QVBoxLayout(applicationRows))
{
    streakValue->setToolTip(L10n::string(L10n::key("Consecutive active days through today or yesterday.")));

    auto* activity = new QWidget;
    auto* activityLayout = new QVBoxLayout(activity);
    activityLayout->setContentsMargins(0, 0, 0, 0);
    activityLayout->setSpacing(16);
    activityLayout->addWidget(activityRow(L10n::key("Active in Last 7 Days"), recentActiveValue));
    activityLayout->addWidget(activityRow(L10n::key("Current Streak"), streakValue));
    activityLayout->addWidget(activityRow(L10n::key("Characters per Input"), averageValue));
    SurfaceView* recent = SettingsUI::section(L10n::key("Recent Usage"), { recentPeriod, activity });
    // Made as tall as the applications card, it keeps its rows at the top.
    if (auto* recentLayout = qobject_cast<QBoxLayout*>(recent->layout()))
        recentLayout->addStretch(1);

    viewAll->setAccessibleName(L10n::string(L10n::key("View All Applications")));
    viewAll->setAttribute(Qt::WA_MacSmallSize);
    connect(viewAll, &QPushButton::clicked, this, [this] { showApplications(); });
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(applicationPeriod, 1);
    headerLayout->addWidget(viewAll, 0, Qt::AlignVCenter);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(12);
    SurfaceView* applications = SettingsUI::section(
        L10n::key("Top Applications"), { header, applicationRows, noApplications, sourceCoverage });
    auto* cardLayout = new QVBoxLayout(applicationCard);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(applications);
    applicationCard->setAccessibleName(L10n::string(L10n::key("View All Applications")));
    applicationCard->setToolTip(applicationCard->accessibleName());
    applicationCard->onAction = [this] { showApplications(); };

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    // Equal widths, and the left card as tall as the right one.
    layout->addWidget(recent, 1);
    layout->addWidget(applicationCard, 1);

    noApplications->setVisible(true);
    applicationRows->setVisible(false);
    viewAll->setEnabled(false);
    applicationCard->setEnabled(false);
}

QWidget* OverviewUsageCards::activityRow(const QString& title, QLabel* value)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* titleLabel = SettingsUI::label(L10n::string(title), 12, QFont::Normal);
    titleLabel->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(titleLabel, 0, Qt::AlignBaseline);
    layout->addStretch(1);
    layout->addWidget(value, 0, Qt::AlignBaseline);
    return row;
}

void OverviewUsageCards::update(const VoiceHistoryStatistics& statistics, const QLocale& locale)
{
    closeApplicationPopover();
    shown = statistics;
    this->locale = locale;

    const auto& recent = statistics.recentActivity;
    recentPeriod->setText(recent.startDate.isValid() && recent.endDate.isValid()
            ? locale.toString(recent.startDate.date(), QLocale::ShortFormat) + QStringLiteral(" \u2013 ")
                + locale.toString(recent.endDate.date(), QLocale::ShortFormat)
            : QString());
    recentActiveValue->setText(L10n::format(QStringLiteral("%ld / 7 days"), qlonglong(recent.activeDays)));
    streakValue->setText(L10n::format(QStringLiteral("%ld days"), qlonglong(recent.streakDays)));
    averageValue->setText(recent.averageCharacters
            ? L10n::format(QStringLiteral("%@ characters"), OverviewStatisticsFormat::number(*recent.averageCharacters, locale, 0))
            : noValue);
    applicationPeriod->setText(
        L10n::format(QStringLiteral("%@ · Top 3 by characters"), QString::number(statistics.year)));
    sourceCoverage->setText(L10n::format(
        QStringLiteral("Known sources cover %@ of characters. Shares use known sources only."),
        OverviewStatisticsFormat::percent(statistics.knownSourceCharacterCount, statistics.characterCount, locale)));

    const bool hasApplications = !statistics.applications.isEmpty();
    noApplications->setVisible(!hasApplications);
    applicationRows->setVisible(hasApplications);
    viewAll->setEnabled(hasApplications);
    applicationCard->setEnabled(hasApplications);

    while (QLayoutItem* item = rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype index = 0; index < std::min<qsizetype>(statistics.applications.size(), listedApplications); ++index)
        rowsLayout->addWidget(applicationRow(statistics.applications[index], statistics.knownSourceCharacterCount));
}

QWidget* OverviewUsageCards::applicationRow(
    const VoiceHistoryStatistics::ApplicationUsage& application, qint64 knownCharacters)
{
    // Names come from other programs: plain text, cut at the end to leave the share whole.
    auto* name = new QLabel(application.name);
    name->setTextFormat(Qt::PlainText);
    name->setProperty(fullTextProperty, application.name);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setMinimumWidth(0);
    name->installEventFilter(this);

    QLabel* share = SettingsUI::label(
        OverviewStatisticsFormat::percent(application.characterCount, knownCharacters, locale), 12, QFont::Medium);
    share->setForegroundRole(QPalette::PlaceholderText);

    auto* row = new QWidget;
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(5);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(name, 1, Qt::AlignBaseline);
    header->addWidget(share, 0, Qt::AlignBaseline);
    rowLayout->addLayout(header);
    rowLayout->addWidget(new ApplicationShareBar(
        knownCharacters < 1 ? 0.0 : double(application.characterCount) / double(knownCharacters)));
    // Tooltips guess at markup; marked as rich text with the name escaped, the name stays text.
    const QString tip = application.name + QStringLiteral(" · ")
        + L10n::format(QStringLiteral("%@ characters"),
            OverviewStatisticsFormat::number(double(application.characterCount), locale, 0));
    row->setToolTip(QStringLiteral("<qt>%1</qt>").arg(tip.toHtmlEscaped()));
    return row;
}

bool OverviewUsageCards::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (auto* label = qobject_cast<QLabel*>(watched)) {
            const QString full = label->property(fullTextProperty).toString();
            label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, label->width()));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OverviewUsageCards::showApplications()
{
    if (!shown || shown->applications.isEmpty())
        return;
    closeApplicationPopover();
    popover = new OverviewDetailPopover(new OverviewApplicationsDetailController(*shown, locale), this);
    popover->show(applicationCard, applicationCard->rect());
}

void OverviewUsageCards::hideEvent(QHideEvent* event)
{
    closeApplicationPopover();
    QWidget::hideEvent(event);
}

OverviewDetailPopover* OverviewUsageCards::applicationPopover() const
{
    return popover;
}

void OverviewUsageCards::closeApplicationPopover()
{
    if (popover)
        popover->close();
    popover = nullptr;
}
