#include "Features/Settings/Panes/HistorySettingsPane.h"

#include "Features/History/VoiceHistoryStatistics.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/Panes/HistoryRecordDetailViewController.h"
#include "Features/Settings/Panes/HistorySettingsRowView.h"
#include "Features/Settings/Panes/OverviewDetailPopover.h"
#include "Features/Settings/SettingsUI.h"
#include "Features/Settings/WrappingLabel.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int rowHeight = 76;
constexpr int listSpacing = 10;

QWidget* flexibleSpacer()
{
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

// Colours the role the label draws its text with: notes draw with the faint text role, not WindowText.
void setColor(QLabel* label, const PanelTheme::Color& color)
{
    QPalette palette = label->palette();
    palette.setColor(label->foregroundRole(), color.resolved(label->palette()));
    label->setPalette(palette);
}

} // namespace

HistorySettingsPane::HistorySettingsPane(VoiceHistoryStore& store, VoiceHistorySyncing& sync, Scheduler& scheduler,
    QWidget* parent)
    : QScrollArea(parent)
    , store(store)
    , sync(sync)
    , scheduler(scheduler)
    , life(std::make_shared<HistorySettingsPane*>(this))
{
    build();
    // Store and client tell their observers on the main thread.
    sync.addStateObserver([weak = std::weak_ptr(life)](const VoiceHistorySyncing::State&) {
        if (const auto pane = weak.lock())
            (*pane)->scheduleRefresh();
    });
    store.addChangeObserver([weak = std::weak_ptr(life)] {
        if (const auto pane = weak.lock())
            (*pane)->storeChanged();
    });
    // The client reads the stored settings on its own queue; its state observers hear when it has.
    if (!sync.storedConfiguration())
        sync.reloadStoredConfiguration();
    refresh();
}

HistorySettingsPane::~HistorySettingsPane()
{
    if (pendingPage)
        pendingPage->cancel();
    listRefresh.cancel();
    closeDetail();
    // Popovers let go but not yet deleted end with the pane's children, once this is no longer a
    // pane: they must not report their end to it.
    for (OverviewDetailPopover* popover : findChildren<OverviewDetailPopover*>(Qt::FindDirectChildrenOnly))
        popover->disconnect(this);
}

void HistorySettingsPane::showEvent(QShowEvent* event)
{
    if (changedWhileHidden) {
        changedWhileHidden = false;
        refresh();
    }
    QScrollArea::showEvent(event);
}

void HistorySettingsPane::build()
{
    auto* title = SettingsUI::label(L10n::string(QStringLiteral("History")), 24, QFont::DemiBold);
    // The page takes the keyboard focus to scroll; screen readers then say which page it is.
    setAccessibleName(title->text());
    auto* subtitle = SettingsUI::note(QStringLiteral(
        "View voice inputs and file transcriptions saved on this computer. Click a record to see its full text."));
    auto* header = new QWidget;
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(0, 0, 0, 0);
    headerStack->setSpacing(6);
    headerStack->addWidget(title);
    headerStack->addWidget(subtitle);

    const QString syncSettingsTitle = L10n::string(QStringLiteral("Sync Settings"));
    auto* syncSettings = new QPushButton(
        SettingsUI::symbol(QStringLiteral("gearshape"), palette().color(QPalette::ButtonText), 13), syncSettingsTitle);
    syncSettings->setObjectName(QStringLiteral("syncSettings"));
    connect(syncSettings, &QPushButton::clicked, this, &HistorySettingsPane::toggleSyncSettings);
    auto* headerRow = new QWidget;
    auto* headerLayout = new QHBoxLayout(headerRow);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(16);
    headerLayout->addWidget(header, 1);
    headerLayout->addWidget(syncSettings, 0, Qt::AlignVCenter);

    searchField = new QLineEdit;
    searchField->setObjectName(QStringLiteral("search"));
    searchField->setPlaceholderText(L10n::string(QStringLiteral("Search history")));
    // The placeholder is all the field shows of what it is for; screen readers do not say it.
    searchField->setAccessibleName(searchField->placeholderText());
    searchField->setClearButtonEnabled(true);
    connect(searchField, &QLineEdit::textChanged, this, [this] {
        page = 0;
        refresh();
    });
    sort = new QComboBox;
    sort->setObjectName(QStringLiteral("sort"));
    sort->addItem(L10n::string(QStringLiteral("Newest first")));
    sort->addItem(L10n::string(QStringLiteral("Oldest first")));
    sort->setFixedWidth(140);
    connect(sort, &QComboBox::currentIndexChanged, this, [this] {
        page = 0;
        refresh();
    });
    // Screen readers hear a pop-up by its value; what it orders comes from the label it is the buddy of.
    auto* sortLabel = new QLabel(L10n::string(QStringLiteral("Sort by")));
    sortLabel->setTextFormat(Qt::PlainText);
    sortLabel->setBuddy(sort);
    auto* toolbar = new QWidget;
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    toolbarLayout->setSpacing(10);
    toolbarLayout->addWidget(searchField, 1);
    toolbarLayout->addSpacing(6);
    toolbarLayout->addWidget(sortLabel);
    toolbarLayout->addWidget(sort);

    list = new QWidget;
    list->setObjectName(QStringLiteral("list"));
    listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(listSpacing);
    listLayout->setAlignment(Qt::AlignTop);

    emptyStateStack = new QWidget;
    auto* emptyLayout = new QVBoxLayout(emptyStateStack);
    emptyLayout->setSpacing(8);
    auto* clock = new QLabel;
    clock->setPixmap(SettingsUI::symbol(QStringLiteral("clock.arrow.circlepath"),
        PanelTheme::Color::role(QPalette::PlaceholderText, 0.6).resolved(palette()), 30).pixmap(30, 30));
    clock->setAlignment(Qt::AlignHCenter);
    auto* emptyState = SettingsUI::note(
        QStringLiteral("No history yet. Record your voice or transcribe a file to get started."));
    emptyState->setObjectName(QStringLiteral("emptyState"));
    emptyState->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(clock);
    emptyLayout->addWidget(emptyState);

    pageLabel = SettingsUI::label(QString(), 12, QFont::Normal);
    pageLabel->setObjectName(QStringLiteral("pageLabel"));
    setColor(pageLabel, PanelTheme::secondaryLabel());
    const auto pagerButton = [this](const QString& symbol, const QString& label, void (HistorySettingsPane::*action)()) {
        const QString title = L10n::string(label);
        auto* button = new QPushButton(SettingsUI::symbol(symbol, palette().color(QPalette::ButtonText), 13), QString());
        button->setToolTip(title);
        button->setAccessibleName(title);
        connect(button, &QPushButton::clicked, this, action);
        return button;
    };
    previousPage = pagerButton(QStringLiteral("chevron.left"), QStringLiteral("Previous"), &HistorySettingsPane::pageBackward);
    previousPage->setObjectName(QStringLiteral("previousPage"));
    nextPage = pagerButton(QStringLiteral("chevron.right"), QStringLiteral("Next"), &HistorySettingsPane::pageForward);
    nextPage->setObjectName(QStringLiteral("nextPage"));
    pager = new QWidget;
    auto* pagerLayout = new QHBoxLayout(pager);
    pagerLayout->setContentsMargins(0, 0, 0, 0);
    pagerLayout->setSpacing(12);
    pagerLayout->addWidget(flexibleSpacer());
    pagerLayout->addWidget(previousPage);
    pagerLayout->addWidget(pageLabel);
    pagerLayout->addWidget(nextPage);
    pagerLayout->addWidget(flexibleSpacer());
    pager->setVisible(false);

    historySection = SettingsUI::section(QStringLiteral("Recent Voice Inputs"), {list, emptyStateStack, pager});
    syncSection = buildSyncCard();

    auto* document = new QWidget;
    rootStack = new QVBoxLayout(document);
    rootStack->setContentsMargins(28, 16, 28, 28);
    rootStack->setSpacing(18);
    rootStack->addWidget(headerRow);
    rootStack->addSpacing(6);
    rootStack->addWidget(toolbar);
    rootStack->addWidget(historySection);
    rootStack->addStretch(1);

    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(document);
}

QWidget* HistorySettingsPane::buildSyncCard()
{
    enabled = new QCheckBox(L10n::string(QStringLiteral("Enable history sync")));
    enabled->setObjectName(QStringLiteral("enabled"));
    connect(enabled, &QCheckBox::clicked, this, &HistorySettingsPane::markSyncSettingsChanged);
    endpoint = new QLineEdit;
    endpoint->setObjectName(QStringLiteral("endpoint"));
    endpoint->setPlaceholderText(QStringLiteral("https://sync.example.com"));
    connect(endpoint, &QLineEdit::textEdited, this, &HistorySettingsPane::markSyncSettingsChanged);
    apiKey = new QLineEdit;
    apiKey->setObjectName(QStringLiteral("apiKey"));
    apiKey->setEchoMode(QLineEdit::Password);
    apiKey->setPlaceholderText(QStringLiteral("sk-..."));
    connect(apiKey, &QLineEdit::textEdited, this, &HistorySettingsPane::markSyncSettingsChanged);
    auto* form = SettingsUI::form({{QStringLiteral("Endpoint"), endpoint}, {QStringLiteral("API Key"), apiKey}});

    const QColor buttonText = palette().color(QPalette::ButtonText);
    saveButton = new QPushButton(SettingsUI::symbol(QStringLiteral("square.and.arrow.down"), buttonText, 12),
        L10n::string(QStringLiteral("Save Sync Settings")));
    saveButton->setObjectName(QStringLiteral("saveButton"));
    connect(saveButton, &QPushButton::clicked, this, &HistorySettingsPane::saveSyncSettings);
    syncButton = new QPushButton(SettingsUI::symbol(QStringLiteral("arrow.triangle.2.circlepath"), buttonText, 12),
        L10n::string(QStringLiteral("Sync Now")));
    syncButton->setObjectName(QStringLiteral("syncButton"));
    connect(syncButton, &QPushButton::clicked, this, &HistorySettingsPane::syncNow);
    auto* buttons = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(8);
    buttonLayout->addWidget(saveButton);
    buttonLayout->addWidget(syncButton);
    buttonLayout->addWidget(flexibleSpacer());

    syncStatus = SettingsUI::note(QString());
    syncStatus->setObjectName(QStringLiteral("syncStatus"));
    securityWarning = SettingsUI::note(QStringLiteral(
        "This endpoint uses plain HTTP to another computer: the API key and your dictated text travel unencrypted."));
    securityWarning->setObjectName(QStringLiteral("securityWarning"));
    setColor(securityWarning, PanelTheme::systemRed());
    securityWarning->setVisible(false);
    auto* note = SettingsUI::note(QStringLiteral(
        "Only final text and recording metadata are synced. Audio, partial results, speech keys, and refinement "
        "keys stay local. API keys are stored in the system keyring on this computer."));

    auto* card = SettingsUI::section(QStringLiteral("Connection"),
        {enabled, form, buttons, syncStatus, securityWarning, note});
    card->setParent(this);
    card->setVisible(false);
    return card;
}

void HistorySettingsPane::refresh()
{
    updateSyncStatus();
    requestPage();
}

void HistorySettingsPane::requestPage()
{
    // A window opened while a long history is still being read does not wait for it: the list
    // follows once the records are there.
    if (isVisible() && !store.isLoaded()) {
        if (!waitingForLoad) {
            waitingForLoad = true;
            QTimer::singleShot(100, this, [this] {
                waitingForLoad = false;
                requestPage();
            });
        }
        return;
    }

    // The store searches on its own queue and answers on this thread: a keystroke costs the main
    // thread no more than asking, whatever the size of the history, and the rows shown stay until
    // the new page is there. What is asked for now holds every change so far.
    listStale = false;
    if (pendingPage)
        pendingPage->cancel();
    pendingPage = store.requestRecordPage(searchField->text().trimmed(), sort->currentIndex() == 1,
        qsizetype(page) * pageSize, pageSize, [weak = std::weak_ptr(life)](VoiceHistoryStore::RecordPage found) {
            if (const auto pane = weak.lock())
                (*pane)->showPage(found);
        });
}

void HistorySettingsPane::showPage(const VoiceHistoryStore::RecordPage& found)
{
    pendingPage.reset();
    shownChanges = found.changeCount;
    const qsizetype count = found.total;
    pageCount = int(std::max<qsizetype>(1, (count + pageSize - 1) / pageSize));
    // A page past the end (the last records of the last page went) came back as the last page.
    page = std::clamp(int(found.first / pageSize), 0, pageCount - 1);
    const QList<VoiceHistoryRecord>& shown = found.records;
    showRows(shown);
    const int rows = int(shown.size());
    list->setMinimumHeight(std::max(96, rowHeight * rows + listSpacing * std::max(rows - 1, 0)));
    emptyStateStack->setVisible(count == 0);
    updatePager(count);
    reanchorDetailIfNeeded(shown);
    if (std::exchange(revealWhenShown, false))
        revealListTop();
    // Changes that came while the page was on its way and that it does not hold.
    if (listStale)
        scheduleListRefresh();
    if (onPageShown)
        onPageShown();
}

void HistorySettingsPane::showRows(const QList<VoiceHistoryRecord>& records)
{
    // Rows are drawn again when the colours change, so that a change of light or dark shows.
    const std::array<QRgb, 3> colors {PanelTheme::controlBackground().resolved(palette()).rgba(),
        PanelTheme::accent().resolved(palette()).rgba(), palette().color(QPalette::ButtonText).rgba()};
    QList<ShownRow> previous = colors == rowColors ? shownRows : QList<ShownRow>();
    if (colors != rowColors) {
        rowSymbols.clear();
        rowColors = colors;
    }
    const QDateTime current = now();
    QList<ShownRow> next;
    for (const VoiceHistoryRecord& record : records) {
        ShownRow row {record, relativeDate(record.recordedAt, current), nullptr};
        const auto same = std::find_if(previous.begin(), previous.end(), [&](const ShownRow& shown) {
            return shown.view && shown.record == row.record && shown.recordedWhen == row.recordedWhen;
        });
        if (same != previous.end())
            row.view = std::exchange(same->view, nullptr);
        next.append(row);
    }
    const bool unchanged = next.size() == shownRows.size()
        && std::equal(next.cbegin(), next.cend(), shownRows.cbegin(),
            [](const ShownRow& a, const ShownRow& b) { return a.view == b.view; });
    if (!unchanged) {
        while (QLayoutItem* item = listLayout->takeAt(0))
            delete item;
        // What is not kept goes: the rows of a page left, and all of them when the colours changed.
        for (const ShownRow& row : std::as_const(shownRows)) {
            if (std::none_of(next.cbegin(), next.cend(), [&](const ShownRow& kept) { return kept.view == row.view; }))
                delete row.view;
        }
        rowByID.clear();
        for (ShownRow& row : next) {
            if (!row.view)
                row.view = makeRow(row.record);
            listLayout->addWidget(row.view);
            rowByID.insert(row.record.clientID, row.view);
        }
    }
    shownRows = next;
}

void HistorySettingsPane::storeChanged()
{
    listStale = true;
    scheduleListRefresh();
}

void HistorySettingsPane::scheduleListRefresh()
{
    if (listRefresh.isValid() && !listRefresh.isCancelled())
        return;
    listRefresh = scheduler.after(listRefreshDelay, [weak = std::weak_ptr(life)] {
        if (const auto pane = weak.lock()) {
            (*pane)->listRefresh = WorkItem();
            (*pane)->refreshListIfStale();
        }
    });
}

void HistorySettingsPane::refreshListIfStale()
{
    // The page on its way asks again when it comes, if it must.
    if (!listStale || pendingPage || waitingForLoad)
        return;
    if (store.changeCount() == shownChanges) {
        listStale = false;
        return;
    }
    // A pane in a closed window (or behind another page) catches up when it is shown again.
    if (!isVisible() && !isWindow()) {
        changedWhileHidden = true;
        return;
    }
    requestPage();
}

void HistorySettingsPane::scheduleRefresh()
{
    if (refreshScheduled)
        return;
    refreshScheduled = true;
    scheduler.async([weak = std::weak_ptr(life)] {
        const auto pane = weak.lock();
        if (!pane)
            return;
        (*pane)->refreshScheduled = false;
        // A pane in a closed window (or behind another page) catches up when it is shown again.
        if (!(*pane)->isVisible() && !(*pane)->isWindow()) {
            (*pane)->changedWhileHidden = true;
            return;
        }
        (*pane)->updateSyncStatus();
    });
}

void HistorySettingsPane::updatePager(qsizetype recordCount)
{
    pager->setVisible(recordCount > pageSize);
    pageLabel->setText(L10n::format(QStringLiteral("Page %ld of %ld"), qlonglong(page + 1), qlonglong(pageCount))
        + QStringLiteral(" \u00B7 ") + L10n::format(QStringLiteral("%ld records"), qlonglong(recordCount)));
    previousPage->setEnabled(page > 0);
    nextPage->setEnabled(page < pageCount - 1);
}

void HistorySettingsPane::pageBackward()
{
    if (page <= 0)
        return;
    --page;
    revealWhenShown = true;
    refresh();
}

void HistorySettingsPane::pageForward()
{
    if (page >= pageCount - 1)
        return;
    ++page;
    revealWhenShown = true;
    refresh();
}

void HistorySettingsPane::revealListTop()
{
    widget()->adjustSize();
    const QPoint top = list->mapTo(widget(), QPoint(0, 0));
    verticalScrollBar()->setValue(std::max(0, top.y() - 8));
}

HistorySettingsRowView* HistorySettingsPane::makeRow(const VoiceHistoryRecord& record)
{
    auto* row = new HistorySettingsRowView;
    row->setRadius(10);
    row->setFill(PanelTheme::controlBackground());
    row->setBorder(PanelTheme::separator());
    row->setMinimumHeight(rowHeight);
    row->setToolTip(L10n::string(QStringLiteral("Click to view full text")));
    row->setAccessibleName(record.text);

    auto* icon = new QLabel;
    icon->setPixmap(rowSymbol(QStringLiteral("mic.fill"), PanelTheme::accent().resolved(palette()), 17)
                        .pixmap(17, 17));
    icon->setAccessibleName(L10n::string(QStringLiteral("Voice input")));
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Record texts are outside text: never read as markup.
    // Two lines at most, cut at the end; a long unbroken word breaks anywhere rather than widening
    // the pane.
    auto* text = new WrappingLabel(record.text);
    text->setFont(PanelTheme::systemFont(15, QFont::Medium));
    text->setMaximumLineCount(2);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(text);
    column->addWidget(makeMetadataStack(record), 0, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    QPushButton* copy = actionButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), record.clientID);
    connect(copy, &QPushButton::clicked, this, [this, copy, id = record.clientID] { copyRecord(copy, id); });
    QPushButton* remove = actionButton(QStringLiteral("Delete"), QStringLiteral("trash"), record.clientID);
    connect(remove, &QPushButton::clicked, this, [this, id = record.clientID] { store.deleteRecord(id); });
    buttons->addWidget(copy);
    buttons->addWidget(remove);

    auto* content = new QHBoxLayout(row);
    content->setContentsMargins(16, 11, 16, 11);
    content->setSpacing(12);
    content->addWidget(icon, 0, Qt::AlignVCenter);
    content->addLayout(column, 1);
    content->addLayout(buttons);

    row->onOpenDetail = [pane = QPointer<HistorySettingsPane>(this), anchor = QPointer<HistorySettingsRowView>(row),
                            record] {
        if (pane && anchor)
            pane->toggleDetail(record, anchor);
    };
    return row;
}

QIcon HistorySettingsPane::rowSymbol(const QString& name, const QColor& color, double size)
{
    // Every row shows the same six symbols; drawing each once per page keeps a keystroke's page cheap.
    const QString key = name + QLatin1Char('/') + QString::number(color.rgba()) + QLatin1Char('/') + QString::number(size);
    const auto found = rowSymbols.constFind(key);
    if (found != rowSymbols.cend())
        return *found;
    return *rowSymbols.insert(key, SettingsUI::symbol(name, color, size));
}

QWidget* HistorySettingsPane::makeMetadataStack(const VoiceHistoryRecord& record)
{
    auto* stack = new QWidget;
    auto* layout = new QHBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(metadata(QStringLiteral("mic.fill"), L10n::string(QStringLiteral("Voice"))));
    layout->addWidget(metadata(QStringLiteral("clock"), relativeDate(record.recordedAt, now())));
    layout->addWidget(metadata(QStringLiteral("timer"), duration(record.durationMs)));
    stack->setAttribute(Qt::WA_TransparentForMouseEvents);
    return stack;
}

QWidget* HistorySettingsPane::metadata(const QString& symbol, const QString& text)
{
    auto* item = new QWidget;
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* image = new QLabel;
    image->setPixmap(rowSymbol(symbol, PanelTheme::secondaryLabel().resolved(palette()), 11).pixmap(11, 11));
    auto* label = SettingsUI::label(text, 11, QFont::Normal);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("metadata"));
    setColor(label, PanelTheme::secondaryLabel());
    layout->addWidget(image);
    layout->addWidget(label);
    return item;
}

QPushButton* HistorySettingsPane::actionButton(const QString& title, const QString& symbol, const QString& clientID)
{
    const bool isDelete = title == QStringLiteral("Delete");
    const QColor tint = isDelete ? PanelTheme::systemRed().resolved(palette()) : palette().color(QPalette::ButtonText);
    auto* button = new QPushButton(rowSymbol(symbol, tint, 12), L10n::string(title));
    QFont font = button->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    button->setFont(font);
    button->setObjectName(clientID);
    if (isDelete) {
        QPalette colors = button->palette();
        colors.setColor(QPalette::ButtonText, tint);
        button->setPalette(colors);
    }
    return button;
}

void HistorySettingsPane::copyRecord(QPushButton* sender, const QString& clientID)
{
    if (const auto record = store.findRecord(clientID); record && !record->isDeleted) {
        QGuiApplication::clipboard()->setText(record->text);
        SettingsUI::flashCopied(sender, 1.5, scheduler);
    }
}

QString HistorySettingsPane::relativeDate(const QString& recordedAt, const QDateTime& now)
{
    const std::optional<QDateTime> date = VoiceHistoryStatistics::parseRecordedAt(recordedAt);
    if (!date)
        return recordedAt;
    const qint64 seconds = (now.toMSecsSinceEpoch() - date->toMSecsSinceEpoch()) / 1000;
    if (seconds < 60)
        return L10n::string(QStringLiteral("Just now"));
    if (seconds < 3600)
        return L10n::format(QStringLiteral("%ldm ago"), qlonglong(seconds / 60));
    if (seconds < 86400)
        return L10n::format(QStringLiteral("%ldh ago"), qlonglong(seconds / 3600));
    return L10n::format(QStringLiteral("%ldd ago"), qlonglong(seconds / 86400));
}

QString HistorySettingsPane::duration(std::optional<qint64> durationMs)
{
    if (!durationMs)
        return L10n::string(QStringLiteral("Duration unknown"));
    const qint64 seconds = *durationMs / 1000;
    if (*durationMs > 59999)
        return L10n::format(QStringLiteral("%ldm %lds"), qlonglong(seconds / 60), qlonglong(seconds % 60));
    return L10n::format(QStringLiteral("%lds"), qlonglong(seconds));
}

void HistorySettingsPane::toggleDetail(const VoiceHistoryRecord& record, HistorySettingsRowView* anchor)
{
    if (detailRecord && detailRecord->clientID == record.clientID && detailPopover && detailPopover->isVisible()) {
        closeDetail();
        return;
    }
    presentDetail(record, anchor);
}

void HistorySettingsPane::presentDetail(const VoiceHistoryRecord& record, HistorySettingsRowView* anchor)
{
    closeDetail();
    auto* controller = new HistoryRecordDetailViewController(record, makeMetadataStack(record), scheduler);
    detailPopover = new OverviewDetailPopover(controller, this);
    detailRecord = record;
    // A popover the user closed is gone with its record; one that closeDetail let go no longer
    // counts. Compared as a plain object: a widget reports its end before it stops being one.
    connect(detailPopover.data(), &QObject::destroyed, this, [this](QObject* gone) {
        if (gone == shownPopover || !detailPopover) {
            shownPopover = nullptr;
            detailRecord.reset();
        }
    });
    shownPopover = detailPopover.data();
    detailAnchor = anchor;
    detailPopover->show(anchor, anchor->rect());
}

void HistorySettingsPane::closeDetail()
{
    if (detailPopover) {
        OverviewDetailPopover* popover = detailPopover;
        detailPopover.clear();
        shownPopover = nullptr;
        popover->close();
        popover->deleteLater();
    }
    detailRecord.reset();
}

void HistorySettingsPane::reanchorDetailIfNeeded(const QList<VoiceHistoryRecord>& records)
{
    if (!detailPopover || !detailRecord)
        return;
    const auto found = std::find_if(records.begin(), records.end(),
        [&](const VoiceHistoryRecord& record) { return record.clientID == detailRecord->clientID; });
    HistorySettingsRowView* row = rowByID.value(detailRecord->clientID);
    if (found == records.end() || !row) {
        closeDetail();
        return;
    }
    if (*found == *detailRecord && row == detailAnchor)
        return;
    // The record changed, or its row was replaced: the content follows the record.
    presentDetail(*found, row);
}

void HistorySettingsPane::toggleSyncSettings()
{
    syncSettingsVisible = !syncSettingsVisible;
    if (!syncSettingsVisible) {
        rootStack->removeWidget(syncSection);
        syncSection->setVisible(false);
        return;
    }
    if (!syncSettingsLoaded) {
        discardChanges();
        syncSettingsLoaded = true;
    }
    rootStack->insertWidget(3, syncSection);
    syncSection->setVisible(true);
}

bool HistorySettingsPane::hasUnsavedChanges() const
{
    // A form not filled yet holds nothing of the user's.
    if (!syncSettingsLoaded || !formFilledFrom)
        return false;
    const VoiceHistorySyncConfiguration stored = sync.storedConfiguration().value_or(*formFilledFrom);
    return enabled->isChecked() != stored.enabled || endpoint->text() != stored.endpoint
        || apiKey->text() != stored.apiKey;
}

void HistorySettingsPane::discardChanges()
{
    if (const std::optional<VoiceHistorySyncConfiguration> stored = sync.storedConfiguration())
        fillSyncForm(*stored);
    // Read afresh, off this thread: the form follows when the stored settings are not what it shows
    // and the user has not touched it meanwhile.
    sync.reloadStoredConfiguration([weak = std::weak_ptr(life)](const VoiceHistorySyncConfiguration& read) {
        const auto pane = weak.lock();
        if (!pane)
            return;
        HistorySettingsPane* self = *pane;
        const bool untouched = !self->formFilledFrom
            || (self->enabled->isChecked() == self->formFilledFrom->enabled
                && self->endpoint->text() == self->formFilledFrom->endpoint
                && self->apiKey->text() == self->formFilledFrom->apiKey);
        if (untouched && self->formFilledFrom != read) {
            self->fillSyncForm(read);
            self->updateSyncStatus();
        }
    });
    refresh();
}

void HistorySettingsPane::fillSyncForm(const VoiceHistorySyncConfiguration& configuration)
{
    formFilledFrom = configuration;
    enabled->setChecked(configuration.enabled);
    endpoint->setText(configuration.endpoint);
    apiKey->setText(configuration.apiKey);
    updateSecurityWarning();
}

void HistorySettingsPane::markSyncSettingsChanged()
{
    syncStatus->setText(L10n::string(QStringLiteral("Unsaved sync settings.")));
    updateSecurityWarning();
}

void HistorySettingsPane::saveSyncSettings()
{
    const std::optional<VoiceHistorySyncing::SaveError> error
        = sync.save({enabled->isChecked(), endpoint->text(), apiKey->text()});
    if (!error) {
        discardChanges();
        return;
    }
    const QString text = std::holds_alternative<VoiceHistorySyncError>(*error)
        ? std::get<VoiceHistorySyncError>(*error).errorDescription()
        : Keychain::message(std::get<Keychain::Error>(*error));
    showStatus(text, true);
}

void HistorySettingsPane::syncNow()
{
    sync.syncNow();
    syncStatus->setText(L10n::string(QStringLiteral("Syncing…")));
}

void HistorySettingsPane::updateSyncStatus()
{
    // Until the client has read the stored settings, no sync is offered from here.
    const std::optional<VoiceHistorySyncConfiguration> stored = sync.storedConfiguration();
    syncButton->setEnabled(stored && stored->enabled && !stored->apiKey.isEmpty());
    const VoiceHistorySyncing::State state = sync.currentState();
    using Kind = VoiceHistorySyncing::State::Kind;
    switch (state.kind) {
    case Kind::disabled:
        return showStatus(L10n::string(QStringLiteral("Sync is off")), false);
    case Kind::idle:
        return showStatus(L10n::string(QStringLiteral("Up to date")), false);
    case Kind::syncing:
        return showStatus(L10n::string(QStringLiteral("Syncing…")), false);
    case Kind::needsConfiguration:
        return showStatus(L10n::string(QStringLiteral("Configure an API key to sync")), false);
    case Kind::unauthorized:
        return showStatus(L10n::string(QStringLiteral("API key needs attention")), true);
    case Kind::waiting:
    case Kind::changesWaiting:
        return showStatus(state.text, false);
    }
}

void HistorySettingsPane::showStatus(const QString& text, bool isError)
{
    syncStatus->setText(text);
    setColor(syncStatus, isError ? PanelTheme::systemRed() : PanelTheme::secondaryLabel());
}

bool HistorySettingsPane::isUnencryptedRemote(const QString& text)
{
    const QUrl url(text.trimmed());
    if (url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    if (host == QStringLiteral("localhost") || host.endsWith(QStringLiteral(".localhost")))
        return false;
    const QHostAddress address(host);
    return address.isNull() || !address.isLoopback();
}

void HistorySettingsPane::updateSecurityWarning()
{
    securityWarning->setVisible(isUnencryptedRemote(endpoint->text()));
}
