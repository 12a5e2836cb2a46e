#pragma once

#include "Features/History/VoiceHistoryRecord.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncing.h"
#include "Platform/Scheduler.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QScrollArea>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class HistorySettingsRowView;
class OverviewDetailPopover;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The History page: the saved voice inputs and file transcriptions, newest first, 20 to a page, with
// a search, a sort menu, copy and delete per record and a popover with the full text; above the
// list, on demand, the card where history sync is set up.
class HistorySettingsPane final : public QScrollArea {
public:
    static constexpr int pageSize = 20;
    // A change of the history shows this long after it, in seconds: the changes that come meanwhile
    // (a sync merging page after page) are shown together, by one page.
    static constexpr double listRefreshDelay = 0.1;

    HistorySettingsPane(VoiceHistoryStore& store, VoiceHistorySyncing& sync,
        Scheduler& scheduler = MainScheduler::shared(), QWidget* parent = nullptr);
    ~HistorySettingsPane() override;

    // Rebuilds the sync status line and asks the store for the current page of the list, which
    // replaces the rows shown when it comes; the rows stay as they are until then.
    void refresh();
    // A page was asked for and has not come yet.
    bool isWaitingForPage() const { return pendingPage.has_value(); }
    // Called after a page of the list was put on screen.
    std::function<void()> onPageShown;
    // Brings the sync status up to date on the next turn of the scheduler's queue; repeated calls
    // before then do it once.
    void scheduleRefresh();

    void pageBackward();
    void pageForward();

    void toggleSyncSettings();
    // True when the sync card was opened and its form differs from what is stored.
    bool hasUnsavedChanges() const;
    // Puts the stored sync settings back into the form.
    void discardChanges();
    void saveSyncSettings();
    void syncNow();

    // "Just now", "5m ago", … for an internet date-time; other text is given back as it is.
    static QString relativeDate(const QString& recordedAt, const QDateTime& now);
    static QString duration(std::optional<qint64> durationMs);
    // The endpoint sends the key and the dictated text without encryption to another machine.
    static bool isUnencryptedRemote(const QString& endpoint);

    // The clock of the relative dates.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildSyncCard();
    void updateSyncStatus();
    void showStatus(const QString& text, bool isError);
    void markSyncSettingsChanged();
    void updateSecurityWarning();
    HistorySettingsRowView* makeRow(const VoiceHistoryRecord& record);
    QWidget* makeMetadataStack(const VoiceHistoryRecord& record);
    QWidget* metadata(const QString& symbol, const QString& text);
    QIcon rowSymbol(const QString& name, const QColor& color, double size);
    QPushButton* actionButton(const QString& title, const QString& symbol, const QString& clientID);
    void requestPage();
    // The history changed: the page is asked for again listRefreshDelay later, or once the page on
    // its way came (at most one is on its way), unless the page shown holds the change already.
    void storeChanged();
    void scheduleListRefresh();
    void refreshListIfStale();
    void showPage(const VoiceHistoryStore::RecordPage& found);
    void showRows(const QList<VoiceHistoryRecord>& records);
    void fillSyncForm(const VoiceHistorySyncConfiguration& configuration);
    void updatePager(qsizetype recordCount);
    void revealListTop();
    void copyRecord(QPushButton* sender, const QString& clientID);
    void toggleDetail(const VoiceHistoryRecord& record, HistorySettingsRowView* anchor);
    void presentDetail(const VoiceHistoryRecord& record, HistorySettingsRowView* anchor);
    void closeDetail();
    void reanchorDetailIfNeeded(const QList<VoiceHistoryRecord>& records);

    VoiceHistoryStore& store;
    VoiceHistorySyncing& sync;
    Scheduler& scheduler;

    QLineEdit* searchField = nullptr;
    QComboBox* sort = nullptr;
    QWidget* list = nullptr;
    QVBoxLayout* listLayout = nullptr;
    QWidget* emptyStateStack = nullptr;
    QLabel* syncStatus = nullptr;
    QLabel* securityWarning = nullptr;
    QVBoxLayout* rootStack = nullptr;
    QWidget* syncSection = nullptr;
    QWidget* historySection = nullptr;
    bool refreshScheduled = false;
    // The history changed since the page shown or on its way was asked for.
    bool listStale = false;
    WorkItem listRefresh;
    // The store's change count that the page shown holds.
    quint64 shownChanges = 0;
    bool changedWhileHidden = false;
    bool waitingForLoad = false;
    bool syncSettingsVisible = false;
    bool syncSettingsLoaded = false;
    QPointer<OverviewDetailPopover> detailPopover;
    // The same popover as an object, for telling which one ended.
    const QObject* shownPopover = nullptr;
    std::optional<VoiceHistoryRecord> detailRecord;
    QHash<QString, HistorySettingsRowView*> rowByID;
    // Each row of the page shown with what it was drawn from, in the list's order: a row whose
    // record and relative date stay the same is kept as it is when the next page comes.
    struct ShownRow {
        VoiceHistoryRecord record;
        QString recordedWhen;
        HistorySettingsRowView* view = nullptr;
    };
    QList<ShownRow> shownRows;
    // The colours the rows were drawn in; rows are drawn again when they change.
    std::array<QRgb, 3> rowColors {};
    QPointer<HistorySettingsRowView> detailAnchor;
    // The symbols of the rows of the page shown, by name, colour and size.
    QHash<QString, QIcon> rowSymbols;
    // The page asked for last; a newer question cancels it, so a slow search's answer never
    // replaces the answer to what the user typed since.
    std::optional<VoiceHistoryStore::PageRequest> pendingPage;
    // The list scrolls to its top once the page asked for by the pager is shown.
    bool revealWhenShown = false;
    int page = 0;
    int pageCount = 1;
    QPushButton* previousPage = nullptr;
    QPushButton* nextPage = nullptr;
    QLabel* pageLabel = nullptr;
    QWidget* pager = nullptr;
    // The stored sync settings the form was last filled from, by the client's copy of them; the
    // form is filled again when a fresh read differs while the user has not touched it.
    std::optional<VoiceHistorySyncConfiguration> formFilledFrom;
    QCheckBox* enabled = nullptr;
    QLineEdit* endpoint = nullptr;
    QLineEdit* apiKey = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* syncButton = nullptr;
    // Store and sync observers outlive the pane; they find this empty once it is gone.
    std::shared_ptr<HistorySettingsPane*> life;
};
