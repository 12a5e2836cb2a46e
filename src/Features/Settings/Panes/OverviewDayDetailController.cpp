#include "Features/Settings/Panes/OverviewDayDetailController.h"

#include "Features/Localization/L10n.h"
#include "Features/Settings/Panes/OverviewDetailContent.h"
#include "Features/Settings/Panes/OverviewStatisticsFormat.h"
#include "Features/Settings/SettingsUI.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace
{

const QString noValue = QStringLiteral("\u2014");

QLabel* valueLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

} // namespace

OverviewDayDetailController::OverviewDayDetailController(
    const VoiceHistoryStatistics::Day& day, const QLocale& locale, QWidget* parent)
    : QWidget(parent)
    , day(day)
    , locale(locale)
{
    loadView();
}

void OverviewDayDetailController::loadView()
{
    const bool compared = day.comparedDurationMs >= 1;
    const QString speed = compared
        ? OverviewStatisticsFormat::number(double(day.estimatedTypingMs) / double(day.comparedDurationMs), locale, 1)
            + QStringLiteral("\u00D7")
        : noValue;
    const std::pair<QString, QString> rows[] = {
        { L10n::key("Voice Inputs"), OverviewStatisticsFormat::number(day.recordCount, locale, 0) },
        { L10n::key("Characters Entered"), OverviewStatisticsFormat::number(double(day.characterCount), locale, 0) },
        { L10n::key("Audio Duration"), OverviewStatisticsFormat::duration(day.durationMs) },
        { L10n::key("Estimated Time Saved"),
            compared ? OverviewStatisticsFormat::duration(day.estimatedTimeSavedMs) : noValue },
        { L10n::key("Speed vs Typing"), speed },
    };
    // The settings pages' two-column form, with a label column wide enough for these titles.
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("dayFigures"));
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    grid->setColumnMinimumWidth(0, labelColumnWidth);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const auto& [title, value] : rows) {
        auto* titleLabel = new QLabel(L10n::string(title));
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setFixedWidth(labelColumnWidth);
        grid->addWidget(titleLabel, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(valueLabel(value), row, 1);
        ++row;
    }

    QList<QWidget*> views = { form };
    if (day.recordCount == 0) {
        QLabel* note = SettingsUI::note(L10n::key("No voice inputs on this day."));
        note->setObjectName(QStringLiteral("noInputs"));
        views.append(note);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(OverviewDetailContent::detailContent(
        locale.toString(day.date.date(), QLocale::LongFormat), views, contentWidth));
}
