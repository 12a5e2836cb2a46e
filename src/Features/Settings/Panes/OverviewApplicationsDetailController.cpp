#include "Features/Settings/Panes/OverviewApplicationsDetailController.h"

#include "Features/Localization/L10n.h"
#include "Features/Settings/Panes/OverviewApplicationsTableView.h"
#include "Features/Settings/Panes/OverviewDetailContent.h"
#include "Features/Settings/Panes/OverviewStatisticsFormat.h"
#include "Features/Settings/SettingsUI.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

struct Column {
    QString identifier;
    QString title;
    int width;
    Qt::Alignment alignment;
};

const Column columns[] = {
    { QStringLiteral("name"), L10n::key("Application"), 280, Qt::AlignLeft },
    { QStringLiteral("characters"), L10n::key("Characters Entered"), 120, Qt::AlignRight },
    { QStringLiteral("share"), L10n::key("Share"), 80, Qt::AlignRight },
};

QString coverageSentence(const VoiceHistoryStatistics& statistics, const QLocale& locale)
{
    return L10n::format(QStringLiteral("Known sources cover %@ of characters. Shares use known sources only."),
        OverviewStatisticsFormat::percent(statistics.knownSourceCharacterCount, statistics.characterCount, locale));
}

QList<OverviewApplicationsDetailController::Row> tableRows(
    const VoiceHistoryStatistics& statistics, const QLocale& locale)
{
    QList<OverviewApplicationsDetailController::Row> rows;
    rows.reserve(statistics.applications.size());
    for (const auto& application : statistics.applications)
        rows.append({ application.name,
            OverviewStatisticsFormat::number(double(application.characterCount), locale, 0),
            OverviewStatisticsFormat::percent(
                application.characterCount, statistics.knownSourceCharacterCount, locale) });
    return rows;
}

} // namespace

OverviewApplicationsDetailController::OverviewApplicationsDetailController(
    const VoiceHistoryStatistics& statistics, const QLocale& locale, QWidget* parent)
    : QWidget(parent)
    , year(statistics.year)
    , coverage(coverageSentence(statistics, locale))
    , rows(tableRows(statistics, locale))
    , table(new OverviewApplicationsTableView)
{
    loadView();
}

int OverviewApplicationsDetailController::tableHeight(qsizetype rowCount)
{
    return int(std::clamp<qsizetype>(rowHeight * rowCount + OverviewApplicationsTableView::headerHeight, 100, 360));
}

QTableWidgetItem* OverviewApplicationsDetailController::cell(const QString& column, int row) const
{
    const Row& values = rows.at(row);
    const QString text = column == QLatin1String("characters") ? values.characters
        : column == QLatin1String("share")                     ? values.share
                                                               : values.name;
    // Names come from other programs: an item's text is never read as markup.
    auto* item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, column);
    item->setFlags(Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignVCenter | (column == QLatin1String("name") ? Qt::AlignLeft : Qt::AlignRight));
    item->setToolTip(text);
    return item;
}

void OverviewApplicationsDetailController::loadView()
{
    table->setColumnCount(3);
    for (int index = 0; index < 3; ++index) {
        const Column& column = columns[index];
        auto* header = new QTableWidgetItem(L10n::string(column.title));
        header->setTextAlignment(column.alignment | Qt::AlignVCenter);
        table->setHorizontalHeaderItem(index, header);
        table->setColumnWidth(index, column.width);
    }
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(0);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setFixedHeight(OverviewApplicationsTableView::headerHeight);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTextElideMode(Qt::ElideRight);
    table->setWordWrap(false);
    table->setAccessibleName(L10n::string(QStringLiteral("All Applications")));
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setFixedHeight(tableHeight(rows.size()));

    table->setRowCount(numberOfRows());
    for (int row = 0; row < numberOfRows(); ++row)
        for (int index = 0; index < 3; ++index)
            table->setItem(row, index, cell(columns[index].identifier, row));

    QLabel* note = SettingsUI::note(coverage);
    note->setObjectName(QStringLiteral("coverage"));
    const QString title = L10n::format(QStringLiteral("All Applications · %@"), QString::number(year));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(OverviewDetailContent::detailContent(title, { table, note }, contentWidth));
}
