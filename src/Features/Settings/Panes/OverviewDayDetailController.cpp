#include "Features/Settings/Panes/OverviewDayDetailController.h"

#include "Features/Localization/L10n.h"
#include "Features/Settings/Panes/OverviewDetailContent.h"
#include "Features/Settings/Panes/OverviewStatisticsFormat.h"
#include "Features/Settings/SettingsUI.h"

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
    const QList<SettingsUI::FormRow> rows = {
        { L10n::key("Voice Inputs"), valueLabel(OverviewStatisticsFormat::number(day.recordCount, locale, 0)) },
        { L10n::key("Characters Entered"),
            valueLabel(OverviewStatisticsFormat::number(double(day.characterCount), locale, 0)) },
        { L10n::key("Audio Duration"), valueLabel(OverviewStatisticsFormat::duration(day.durationMs)) },
        { L10n::key("Estimated Time Saved"),
            valueLabel(compared ? OverviewStatisticsFormat::duration(day.estimatedTimeSavedMs) : noValue) },
        { L10n::key("Speed vs Typing"), valueLabel(speed) },
    };
    QWidget* form = SettingsUI::form(rows);
    form->setObjectName(QStringLiteral("dayFigures"));
    SettingsUI::setFormLabelWidth(*form, labelColumnWidth);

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
