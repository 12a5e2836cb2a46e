#include "Features/Settings/Panes/HistorySettingsPane.h"

#include "Fakes/FakeKeychain.h"
#include "Fakes/ManualScheduler.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncClient.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Settings/Panes/HistorySettingsRowView.h"
#include "Features/Settings/WrappingLabel.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/Screenshots.h"
#include "Support/VoiceHistorySyncServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

using State = VoiceHistorySyncing::State;

const QString serverKey = "sk-history-pane-1";
const QDateTime base = QDateTime::fromString("2026-03-01T12:00:00Z", Qt::ISODate);

class HistorySettingsPaneTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString("interfaceLanguage", "en"); }
    void TearDown() override
    {
        pane.reset();
        client.reset();
        UserDefaults::standard().remove("interfaceLanguage");
    }

    // Writes `count` records, one minute apart, the newest first, before the store reads its file.
    void seed(int count, const std::function<QString(int)>& text = [](int i) { return QString("Record %1").arg(i); })
    {
        VoiceHistoryStore::PersistedStore persisted;
        for (int i = 0; i < count; ++i) {
            VoiceHistoryRecord record;
            record.clientID = QString("id-%1").arg(i);
            record.text = text(i);
            record.durationMs = 1500;
            record.recordedAt = base.addSecs(-60 * i).toString(Qt::ISODateWithMs);
            record.updatedAt = record.recordedAt;
            persisted.records.append(record);
        }
        QFile file(dir.filePath("history.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(persisted.toJson());
    }
    void open()
    {
        store = std::make_unique<VoiceHistoryStore>(dir.filePath("history.json"));
        client = std::make_unique<VoiceHistorySyncClient>(*store, configurationStore, http.session(), scheduler);
        pane = std::make_unique<HistorySettingsPane>(*store, *client, scheduler);
        pane->now = [] { return base; };
        pane->resize(900, 900);
        pane->refresh();
        waitForPage();
    }
    // The store answers a page on its own queue: until the one the pane asked for last is shown.
    void waitForPage(HistorySettingsPane* shown = nullptr)
    {
        shown = shown ? shown : pane.get();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->isWaitingForPage(); }, 10000));
    }
    QList<HistorySettingsRowView*> rows() const
    {
        // In the order of the list.
        QList<HistorySettingsRowView*> shown;
        QLayout* layout = pane->findChild<QWidget*>("list")->layout();
        for (int i = 0; i < layout->count(); ++i)
            shown.append(static_cast<HistorySettingsRowView*>(layout->itemAt(i)->widget()));
        return shown;
    }
    template <typename T> T* child(const char* name) const { return pane->findChild<T*>(name); }
    QString status() const { return child<QLabel>("syncStatus")->text(); }
    bool statusIsRed() const
    {
        // The colour the label draws its text with, whichever role that is.
        QLabel* label = child<QLabel>("syncStatus");
        return label->palette().color(label->foregroundRole()) == PanelTheme::systemRed().resolved(label->palette());
    }
    // Lets the store's and the client's notices reach the pane, and the time it gathers the
    // history's changes in go by.
    void settle()
    {
        QCoreApplication::processEvents();
        scheduler.runPending();
        QCoreApplication::processEvents();
        scheduler.advance(HistorySettingsPane::listRefreshDelay);
    }

    QTemporaryDir dir;
    VoiceHistorySyncServer server {serverKey};
    ManualScheduler scheduler;
    ServiceHTTP http {scheduler};
    UserDefaults defaults {dir.filePath("settings.json")};
    FakeKeychain keychain;
    VoiceHistorySyncConfigurationStore configurationStore {defaults, "voiceHistorySync.enabled",
        "voiceHistorySync.endpoint", "voiceHistorySync.apiKey", keychain};
    std::unique_ptr<VoiceHistoryStore> store;
    std::unique_ptr<VoiceHistorySyncClient> client;
    std::unique_ptr<HistorySettingsPane> pane;
};

TEST_F(HistorySettingsPaneTest, PagesAndSearchesTheRecords)
{
    struct Case {
        int records;
        QString query;
        int forward;
        int rows;
        bool pager;
        QString label;
        bool previous;
        bool next;
    };
    // Every third record says hello in some case.
    const auto text = [](int i) {
        return i % 3 == 0 ? QString("We said HeLLo there %1").arg(i) : QString("Nothing %1").arg(i);
    };
    const QList<Case> cases {
        {0, "", 0, 0, false, "Page 1 of 1 · 0 records", false, false},
        {20, "", 0, 20, false, "Page 1 of 1 · 20 records", false, false},
        {21, "", 0, 20, true, "Page 1 of 2 · 21 records", false, true},
        {21, "", 1, 1, true, "Page 2 of 2 · 21 records", true, false},
        {41, "", 1, 20, true, "Page 2 of 3 · 41 records", true, true},
        {41, "", 5, 1, true, "Page 3 of 3 · 41 records", true, false},
        {63, "  hELLo  ", 0, 20, true, "Page 1 of 2 · 21 records", false, true},
        {63, "  hELLo  ", 1, 1, true, "Page 2 of 2 · 21 records", true, false},
        {63, " hello there 6", 0, 2, false, "Page 1 of 1 · 2 records", false, false},
        {41, "absent", 0, 0, false, "Page 1 of 1 · 0 records", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 records, query '%2', %3 forward").arg(c.records).arg(c.query).arg(c.forward).toStdString());
        pane.reset();
        client.reset();
        seed(c.records, text);
        open();
        child<QLineEdit>("search")->setText(c.query);
        waitForPage();
        for (int i = 0; i < c.forward; ++i) {
            child<QPushButton>("nextPage")->click();
            waitForPage();
        }
        EXPECT_EQ(rows().size(), c.rows);
        EXPECT_EQ(!child<QWidget>("pageLabel")->parentWidget()->isHidden(), c.pager);
        EXPECT_EQ(child<QLabel>("pageLabel")->text(), c.label);
        EXPECT_EQ(child<QPushButton>("previousPage")->isEnabled(), c.previous);
        EXPECT_EQ(child<QPushButton>("nextPage")->isEnabled(), c.next);
        EXPECT_EQ(child<QLabel>("emptyState")->parentWidget()->isHidden(), c.rows > 0);
        if (!c.query.trimmed().isEmpty()) {
            for (HistorySettingsRowView* row : rows())
                EXPECT_TRUE(row->accessibleName().contains(c.query.trimmed(), Qt::CaseInsensitive));
        }
    }
}

TEST_F(HistorySettingsPaneTest, SearchAndSortGoBackToTheFirstPageAndOldestFirstReverses)
{
    seed(45);
    open();
    child<QPushButton>("nextPage")->click();
    waitForPage();
    child<QPushButton>("nextPage")->click();
    waitForPage();
    EXPECT_EQ(rows().first()->accessibleName(), "Record 40");
    child<QComboBox>("sort")->setCurrentIndex(1);
    waitForPage();
    EXPECT_EQ(child<QLabel>("pageLabel")->text(), "Page 1 of 3 · 45 records");
    EXPECT_EQ(rows().first()->accessibleName(), "Record 44") << "oldest at the top";
    child<QPushButton>("nextPage")->click();
    waitForPage();
    child<QLineEdit>("search")->setText("record");
    waitForPage();
    EXPECT_EQ(child<QLabel>("pageLabel")->text(), "Page 1 of 3 · 45 records");
}

// Keystrokes come faster than pages: a page may come back after newer keystrokes, and must then
// never be shown. Every page shown answers the text in the field at that moment, and the last one
// shown answers the last keystroke.
TEST_F(HistorySettingsPaneTest, ASupersededSearchIsNeverShown)
{
    const QStringList words {"alpha", "alphabet", "alpine", "beta", "alp", "Alpaca", "gamma"};
    seed(600, [&](int i) { return QString("%1 note %2").arg(words[i % words.size()]).arg(i); });
    open();
    auto* search = child<QLineEdit>("search");
    QStringList shownFor;
    pane->onPageShown = [&] {
        const QString query = search->text().trimmed();
        shownFor << query;
        qsizetype matches = 0;
        for (int i = 0; i < 600; ++i)
            matches += QString("%1 note %2").arg(words[i % words.size()]).arg(i).contains(query, Qt::CaseInsensitive);
        EXPECT_TRUE(child<QLabel>("pageLabel")->text().endsWith(QString(" %1 records").arg(matches)))
            << query.toStdString() << ": " << child<QLabel>("pageLabel")->text().toStdString();
        for (HistorySettingsRowView* row : rows())
            EXPECT_TRUE(row->accessibleName().contains(query, Qt::CaseInsensitive)) << query.toStdString();
    };
    // Each list is typed one text after another; a number lets that many of the store's answers
    // through before the next keystroke.
    struct Case {
        QStringList typed;
        int letThrough;
    };
    const QList<Case> cases {
        {{"a", "al", "alp", "alph", "alpha"}, 0},
        {{"alpha", "alph", "alp", "al"}, 0},
        {{"g", "ga", "gam", "", "b", "be"}, 1},
        {{"alpine", "alpaca", "zzz", "note 1"}, 1},
        {{"x", "", "ALP", "alpha 5"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.join(" > ").toStdString());
        shownFor.clear();
        for (const QString& text : c.typed) {
            search->setText(text);
            for (int i = 0; i < c.letThrough; ++i) {
                store->snapshot();
                MainQueue::runPosted();
            }
        }
        waitForPage();
        ASSERT_FALSE(shownFor.isEmpty());
        EXPECT_EQ(shownFor.last(), c.typed.last().trimmed());
        if (c.letThrough == 0) {
            EXPECT_EQ(shownFor.size(), 1) << "only the last keystroke's page";
        }
        // Nothing further arrives late.
        store->snapshot();
        settle();
        EXPECT_EQ(shownFor.last(), c.typed.last().trimmed());
    }
}

// A record's text takes two whole lines at most, the second cut at its end, and a long word with no
// space breaks inside itself instead of widening the pane.
TEST_F(HistorySettingsPaneTest, ALongRecordShowsTwoWholeLinesAndNeverWidensThePane)
{
    seed(2, [](int i) {
        return i == 0 ? QString("A long dictated paragraph about the meeting notes, the action items and who owns "
                                "which of them, so that it needs more than two lines to show in full. ")
                            .repeated(3)
                      : QString(5000, QChar('x'));
    });
    open();
    pane->show();
    QApplication::processEvents();
    for (HistorySettingsRowView* row : rows()) {
        auto* text = row->findChild<WrappingLabel*>();
        ASSERT_TRUE(text);
        SCOPED_TRACE(text->text().left(20).toStdString());
        const int lineSpacing = QFontMetrics(text->font()).lineSpacing();
        EXPECT_GE(text->height(), 2 * lineSpacing - 1) << "two whole lines, never cut at the top or bottom";
        EXPECT_LE(text->height(), 3 * lineSpacing) << "no more than two lines";
        EXPECT_LE(row->geometry().right(), pane->width()) << "the row stays within the pane";
    }
    EXPECT_LE(pane->minimumSizeHint().width(), 900);
}

TEST_F(HistorySettingsPaneTest, RelativeDatesAndDurations)
{
    const QDateTime now = QDateTime::fromString("2026-03-01T12:00:00.500Z", Qt::ISODateWithMs);
    const auto ago = [&](qint64 seconds) { return now.addSecs(-seconds).toString(Qt::ISODateWithMs); };
    const QList<std::pair<QString, QString>> dates {
        {ago(-30), "Just now"}, {ago(0), "Just now"}, {ago(59), "Just now"}, {ago(60), "1m ago"},
        {ago(3599), "59m ago"}, {ago(3600), "1h ago"}, {ago(86399), "23h ago"}, {ago(86400), "1d ago"},
        {ago(86400 * 400), "400d ago"}, {"2026-03-01 11:00:00", "2026-03-01 11:00:00"}, {"", ""},
    };
    for (const auto& [recordedAt, text] : dates)
        EXPECT_EQ(HistorySettingsPane::relativeDate(recordedAt, now), text) << recordedAt.toStdString();

    const QList<std::pair<std::optional<qint64>, QString>> durations {
        {0, "0s"}, {999, "0s"}, {59999, "59s"}, {60000, "1m 0s"}, {61500, "1m 1s"}, {3723000, "62m 3s"},
        {std::nullopt, "Duration unknown"},
    };
    for (const auto& [ms, text] : durations)
        EXPECT_EQ(HistorySettingsPane::duration(ms), text) << ms.value_or(-1);

    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    EXPECT_EQ(HistorySettingsPane::relativeDate(ago(7200), now), "2 小时前");
    EXPECT_EQ(HistorySettingsPane::duration(61500), "1分1秒");
    EXPECT_EQ(HistorySettingsPane::duration(std::nullopt), "时长未知");
}

TEST_F(HistorySettingsPaneTest, RowsShowTheirMetadataInTheClockOfThePane)
{
    seed(3);
    open();
    QStringList shown;
    for (QLabel* label : rows().at(2)->findChildren<QLabel*>("metadata"))
        shown.append(label->text());
    EXPECT_EQ(shown, (QStringList {"Voice", "2m ago", "1s"}));
    pane->now = [] { return base.addDays(2); };
    pane->refresh();
    waitForPage();
    shown.clear();
    for (QLabel* label : rows().at(0)->findChildren<QLabel*>("metadata"))
        shown.append(label->text());
    EXPECT_EQ(shown, (QStringList {"Voice", "2d ago", "1s"}));
}

TEST_F(HistorySettingsPaneTest, CopyFlashesAndDeleteRemovesAtOnceAndTextsArePlain)
{
    seed(2, [](int i) { return i == 0 ? QString("<b>not bold</b> and a long tail of words") : QString("Second"); });
    open();
    for (QLabel* label : rows().at(0)->findChildren<QLabel*>()) {
        if (label->text().contains("not bold")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }

    QPushButton* copy = nullptr;
    QPushButton* remove = nullptr;
    for (QPushButton* button : rows().at(0)->findChildren<QPushButton*>())
        (button->text() == "Copy" ? copy : remove) = button;
    ASSERT_TRUE(copy && remove);
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "<b>not bold</b> and a long tail of words");
    EXPECT_EQ(copy->text(), "Copied");
    scheduler.advance(1.4);
    EXPECT_EQ(copy->text(), "Copied");
    scheduler.advance(0.2);
    EXPECT_EQ(copy->text(), "Copy");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a button press opens no popover";

    remove->click();
    EXPECT_EQ(store->records(false).size(), 1);
    settle();
    waitForPage();
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().at(0)->accessibleName(), "Second");
}

// A pane in a closed window does no work for the changes it cannot show, and catches up when the
// window opens again.
TEST_F(HistorySettingsPaneTest, AClosedWindowsPaneCatchesUpWhenShownAgain)
{
    seed(2);
    open();
    QWidget window;
    pane->setParent(&window);
    // The pane belongs to the fixture, not to the window.
    const auto unparent = qScopeGuard([&] { pane->setParent(nullptr); });
    window.show();
    ASSERT_EQ(rows().size(), 2);
    QList<HistorySettingsRowView*> before = rows();

    window.hide();
    store->record("made while the window was closed", std::nullopt, 1, std::nullopt, std::nullopt);
    settle();
    EXPECT_EQ(rows(), before) << "no rows were rebuilt";

    window.show();
    waitForPage();
    ASSERT_EQ(rows().size(), 3);
    EXPECT_EQ(rows().at(0)->accessibleName(), "made while the window was closed");
}

// A sync changes the history many times a second, mostly where the page does not show: rows are
// drawn again only when what they show changed, and a burst of changes asks for one page.
TEST_F(HistorySettingsPaneTest, RowsStayUnlessTheirRecordsChangeAndABurstOfChangesAsksForOnePage)
{
    seed(30);
    open();
    QList<QPointer<HistorySettingsRowView>> before;
    for (HistorySettingsRowView* row : rows())
        before << row;
    const auto remoteRecord = [](const QString& id, const QString& text, const QDateTime& at, qint64 revision) {
        VoiceHistoryRemoteRecord item;
        item.clientID = id;
        item.text = text;
        item.recordedAt = at.toString(Qt::ISODateWithMs);
        item.revision = revision;
        item.durationMs = 1500;
        return item;
    };
    int pagesShown = 0;
    pane->onPageShown = [&] { ++pagesShown; };

    // Records older than the page: the page shows the same records, and keeps its rows.
    store->applyPullPage({remoteRecord("old-1", "From long ago", base.addDays(-30), 1)}, 1, std::nullopt, false);
    settle();
    waitForPage();
    EXPECT_EQ(child<QLabel>("pageLabel")->text(), "Page 1 of 2 · 31 records");
    ASSERT_EQ(rows().size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(rows().at(i), before.at(i)) << i;

    // A new text for the fourth record: that row alone is drawn again.
    store->applyPullPage({remoteRecord("id-3", "Edited on the laptop", base.addSecs(-180), 2)}, 2, std::nullopt, false);
    settle();
    waitForPage();
    EXPECT_EQ(rows().at(3)->accessibleName(), "Edited on the laptop");
    EXPECT_TRUE(before.at(3).isNull()) << "the old row is gone";
    for (int i = 0; i < 20; ++i) {
        if (i != 3) {
            EXPECT_EQ(rows().at(i), before.at(i)) << i;
        }
    }

    // Ten pages merged in quick succession, each told to the pane at once: one page shows them all.
    pagesShown = 0;
    for (int i = 0; i < 10; ++i) {
        store->applyPullPage({remoteRecord(QString("new-%1").arg(i), QString("New %1").arg(i), base.addSecs(i + 1), 3)},
            3 + i, std::nullopt, false);
        QCoreApplication::processEvents();
        scheduler.advance(0.005);
        waitForPage();
    }
    EXPECT_EQ(pagesShown, 0) << "no page while the changes keep coming";
    scheduler.advance(HistorySettingsPane::listRefreshDelay);
    waitForPage();
    EXPECT_EQ(pagesShown, 1);
    EXPECT_EQ(child<QLabel>("pageLabel")->text(), "Page 1 of 3 · 41 records");
    EXPECT_EQ(rows().at(0)->accessibleName(), "New 9");
    EXPECT_EQ(rows().at(10), before.at(0).data()) << "the rows of the records still shown stay";
}

// A search typed before a sync shows while the sync goes on merging page after page: the pages do
// not start the search again.
TEST_F(HistorySettingsPaneTest, ASearchShowsItsPageWhilePagesKeepMerging)
{
    // Long texts, so that the search takes many of the store's steps.
    const QString filler = QString("the design review moved to Thursday ").repeated(150);
    seed(3000, [&](int i) { return filler + QString::number(i); });
    open();
    auto* search = child<QLineEdit>("search");
    bool shown = false;
    pane->onPageShown = [&] { shown = search->text() == "quarterly"; };
    search->setText("quarterly");
    int merged = 0;
    for (; !shown && merged < 600; ++merged) {
        VoiceHistoryRemoteRecord item;
        item.clientID = QString("remote-%1").arg(merged);
        item.text = QString("The quarterly figures, part %1").arg(merged);
        item.recordedAt = base.addSecs(merged + 1).toString(Qt::ISODateWithMs);
        item.revision = 1;
        store->applyPullPage({item}, merged + 1, 5000, true);
        settle();
    }
    ASSERT_TRUE(shown) << "no page in " << merged << " merged pages";
    // The page holds matching records merged while the search ran, the newest first.
    const QString label = child<QLabel>("pageLabel")->text();
    const int total = label.section(" · ", 1).section(' ', 0, 0).toInt();
    EXPECT_GE(total, 1) << label.toStdString();
    EXPECT_LE(total, merged) << label.toStdString();
    ASSERT_EQ(rows().size(), std::min(total, HistorySettingsPane::pageSize));
    EXPECT_EQ(rows().at(0)->accessibleName(), QString("The quarterly figures, part %1").arg(total - 1));
}

// The sync key lives in the keychain, whose reads wait on another process: typing, history changes
// and the sync card never read it on the main thread.
TEST_F(HistorySettingsPaneTest, TheSyncKeyIsNeverReadOnTheMainThread)
{
    seed(5);
    ASSERT_EQ(configurationStore.setConfiguration({false, "http://127.0.0.1:8090", "sk-stored-secret"}), std::nullopt);
    open();
    auto* search = child<QLineEdit>("search");
    for (const QString& text : QStringList {"r", "re", "rec", "reco", "recor", "record", "record ", "record 1", "record", ""}) {
        search->setText(text);
        waitForPage();
        store->record("dictated while typing " + text, std::nullopt, 1, std::nullopt, std::nullopt);
        settle();
    }
    child<QPushButton>("syncSettings")->click();
    auto* apiKey = child<QLineEdit>("apiKey");
    ASSERT_TRUE(QTest::qWaitFor([&] { return apiKey->text() == "sk-stored-secret"; }, 10000));
    QTest::keyClicks(apiKey, "x");
    EXPECT_TRUE(pane->hasUnsavedChanges());
    pane->discardChanges();
    EXPECT_EQ(apiKey->text(), "sk-stored-secret");
    EXPECT_FALSE(child<QPushButton>("syncButton")->isEnabled());
    settle();

    ASSERT_FALSE(keychain.readThreads.empty()) << "the client read it";
    for (const std::thread::id thread : keychain.readThreads)
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(HistorySettingsPaneTest, RowPressTogglesTheDetailWhichFollowsTheRecord)
{
    seed(25);
    open();
    pane->show();
    const auto popover = [] { return QApplication::activePopupWidget(); };
    QTest::mouseClick(rows().at(1), Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_NE(popover(), nullptr);
    QTest::mouseClick(rows().at(1), Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(popover(), nullptr) << "a second press on the same row closes it";

    QTest::mouseClick(rows().at(1), Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_NE(popover(), nullptr);
    pane->refresh();
    // Only the page is let through: other events waiting here close the popup in the offscreen
    // platform. A short history is searched in one step, done once the queue answers a read.
    store->snapshot();
    MainQueue::runPosted();
    ASSERT_FALSE(pane->isWaitingForPage());
    EXPECT_NE(popover(), nullptr) << "a refresh keeps it on the new row";
    store->deleteRecord("id-1");
    settle();
    waitForPage();
    EXPECT_EQ(popover(), nullptr) << "deleting its record closes it";

    QTest::mouseClick(rows().at(0), Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_NE(popover(), nullptr);
    child<QPushButton>("nextPage")->click();
    waitForPage();
    EXPECT_EQ(popover(), nullptr) << "paging away closes it";
    pane->hide();
}

TEST_F(HistorySettingsPaneTest, SyncCardEditsSavesAndReports)
{
    open();
    EXPECT_FALSE(pane->hasUnsavedChanges()) << "never opened";
    ASSERT_EQ(configurationStore.setConfiguration({false, "http://127.0.0.1:8090", "sk-stored-secret"}), std::nullopt);
    child<QPushButton>("syncSettings")->click();
    auto* enabled = child<QCheckBox>("enabled");
    auto* endpoint = child<QLineEdit>("endpoint");
    auto* apiKey = child<QLineEdit>("apiKey");
    // The key comes from the keychain off the main thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return apiKey->text() == "sk-stored-secret"; }, 10000));
    EXPECT_EQ(endpoint->text(), "http://127.0.0.1:8090");
    EXPECT_EQ(apiKey->echoMode(), QLineEdit::Password);
    EXPECT_NE(apiKey->displayText(), "sk-stored-secret");
    EXPECT_FALSE(apiKey->displayText().contains("secret"));
    EXPECT_EQ(status(), "Sync is off");
    EXPECT_FALSE(child<QPushButton>("syncButton")->isEnabled()) << "stored as disabled";

    QTest::keyClicks(endpoint, "x");
    EXPECT_EQ(status(), "Unsaved sync settings.");
    EXPECT_TRUE(pane->hasUnsavedChanges());
    QTest::keyClick(endpoint, Qt::Key_Backspace);
    EXPECT_FALSE(pane->hasUnsavedChanges());
    child<QPushButton>("syncSettings")->click();
    child<QPushButton>("syncSettings")->click();
    QTest::keyClicks(apiKey, "z");
    child<QPushButton>("syncSettings")->click();
    EXPECT_TRUE(pane->hasUnsavedChanges()) << "a hidden card still counts";
    child<QPushButton>("syncSettings")->click();
    EXPECT_EQ(apiKey->text(), "sk-stored-secretz") << "reopening keeps the edit";

    // A bad endpoint: red message, nothing stored, the typed text stays.
    const State before = client->currentState();
    endpoint->setText("ftp://sync.example.com?x=1");
    enabled->setChecked(true);
    child<QPushButton>("saveButton")->click();
    EXPECT_EQ(status(), "Enter an HTTP or HTTPS sync endpoint without credentials or query parameters.");
    EXPECT_TRUE(statusIsRed());
    EXPECT_EQ(configurationStore.configuration(),
        (VoiceHistorySyncConfiguration {false, "http://127.0.0.1:8090", "sk-stored-secret"}));
    EXPECT_EQ(client->currentState(), before);
    EXPECT_EQ(endpoint->text(), "ftp://sync.example.com?x=1");
    EXPECT_FALSE(child<QPushButton>("syncButton")->isEnabled()) << "the form's key plays no part";

    // Enabled without a key is refused too.
    endpoint->setText(server.endpoint().toString());
    apiKey->setText("   ");
    child<QPushButton>("saveButton")->click();
    EXPECT_TRUE(statusIsRed());
    EXPECT_EQ(configurationStore.configuration().apiKey, "sk-stored-secret");

    // So is a key with a line break inside, which would reach the service as a header of its own.
    apiKey->setText("abc\r\nX-Injected: yes");
    child<QPushButton>("saveButton")->click();
    EXPECT_EQ(status(), "Remove line breaks and control characters from the API key.");
    EXPECT_TRUE(statusIsRed());
    EXPECT_EQ(configurationStore.configuration().apiKey, "sk-stored-secret");

    // Spaces around the values are trimmed on the way in; the form then matches the store.
    endpoint->setText("  " + server.endpoint().toString() + " ");
    apiKey->setText(" " + serverKey + "\n");
    child<QPushButton>("saveButton")->click();
    EXPECT_EQ(configurationStore.configuration(),
        (VoiceHistorySyncConfiguration {true, server.endpoint().toString(), serverKey}));
    EXPECT_EQ(endpoint->text(), server.endpoint().toString());
    EXPECT_FALSE(pane->hasUnsavedChanges());
    EXPECT_TRUE(child<QPushButton>("syncButton")->isEnabled());
    EXPECT_FALSE(statusIsRed());

    ASSERT_TRUE(DesktopTools::waitUntil([&] { return client->currentState() == State::idle(); }));
    child<QPushButton>("syncButton")->click();
    EXPECT_EQ(status(), "Syncing…") << "at once, before the client reports";
    ASSERT_TRUE(DesktopTools::waitUntil([&] {
        settle();
        return status() == "Up to date";
    }));
}

TEST_F(HistorySettingsPaneTest, RejectedKeyShowsInRedAndRemoteRecordsAppear)
{
    open();
    child<QPushButton>("syncSettings")->click();
    server.putRemote("remote-1", "Dictated on the laptop", base.addSecs(-30).toString(Qt::ISODateWithMs));
    child<QCheckBox>("enabled")->setChecked(true);
    child<QLineEdit>("endpoint")->setText(server.endpoint().toString());
    child<QLineEdit>("apiKey")->setText("sk-wrong");
    child<QPushButton>("saveButton")->click();
    ASSERT_TRUE(DesktopTools::waitUntil([&] {
        settle();
        return status() == "API key needs attention";
    }));
    EXPECT_TRUE(statusIsRed());
    EXPECT_TRUE(rows().isEmpty());

    child<QLineEdit>("apiKey")->setText(serverKey);
    child<QPushButton>("saveButton")->click();
    ASSERT_TRUE(DesktopTools::waitUntil([&] {
        settle();
        return rows().size() == 1;
    }));
    EXPECT_EQ(rows().at(0)->accessibleName(), "Dictated on the laptop");
}

// A change the service refuses is not "Up to date": the card says how many changes wait and why.
TEST_F(HistorySettingsPaneTest, ChangesTheServiceRefusesShowOnTheCard)
{
    open();
    store->recordPersistently(QString("a long transcription ").repeated(150), "en-US", 60, "org.kde.kate", "Kate",
        VoiceHistoryRecordKind::voiceInput);
    server.maximumPushBytes = 2000;
    child<QPushButton>("syncSettings")->click();
    child<QCheckBox>("enabled")->setChecked(true);
    child<QLineEdit>("endpoint")->setText(server.endpoint().toString());
    child<QLineEdit>("apiKey")->setText(serverKey);
    child<QPushButton>("saveButton")->click();
    ASSERT_TRUE(DesktopTools::waitUntil([&] {
        settle();
        return status() == "1 change waiting: the service refused it as too large.";
    })) << status().toStdString();
    EXPECT_FALSE(statusIsRed());

    for (const char* language : {"en", "zh-Hans"}) {
        UserDefaults::standard().setString("interfaceLanguage", language);
        client->syncNow();
        ASSERT_TRUE(DesktopTools::waitUntil([&] {
            settle();
            return client->currentState().kind == State::Kind::changesWaiting
                && client->currentState().text.startsWith(language == QStringLiteral("en") ? "1 change" : "1 项");
        }));
        for (const bool dark : {false, true}) {
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            HistorySettingsPane shown(*store, *client, scheduler);
            shown.now = [] { return base; };
            shown.resize(900, 700);
            shown.toggleSyncSettings();
            shown.refresh();
            Screenshots::save(shown, QString("history-pane-changes-waiting-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}

TEST_F(HistorySettingsPaneTest, PlainHttpToAnotherHostIsWarnedAbout)
{
    const QList<std::pair<QString, bool>> cases {
        {"http://127.0.0.1:8090", false}, {"http://localhost:8090/sync", false}, {"http://[::1]:8090", false},
        {"http://127.8.9.1", false}, {"https://sync.example.com", false}, {"HTTP://sync.example.com", true},
        {"http://192.168.1.20:8090", true}, {"http://localhost.example.com", true}, {"not a url", false},
    };
    for (const auto& [endpoint, warned] : cases)
        EXPECT_EQ(HistorySettingsPane::isUnencryptedRemote(endpoint), warned) << endpoint.toStdString();

    open();
    child<QPushButton>("syncSettings")->click();
    child<QLineEdit>("endpoint")->clear();
    QTest::keyClicks(child<QLineEdit>("endpoint"), "http://10.0.0.5:8090");
    EXPECT_FALSE(child<QLabel>("securityWarning")->isHidden());
    child<QLineEdit>("endpoint")->clear();
    QTest::keyClicks(child<QLineEdit>("endpoint"), "https://10.0.0.5");
    EXPECT_TRUE(child<QLabel>("securityWarning")->isHidden());
}

TEST_F(HistorySettingsPaneTest, Screenshots)
{
    seed(23, [](int i) {
        return i == 0 ? QString("A long dictated paragraph that goes on and on about the meeting notes, the action "
                                "items and who owns which of them, so that it needs more than two lines to show.")
                      : QString("Short note %1").arg(i);
    });
    open();
    ASSERT_EQ(configurationStore.setConfiguration({true, "http://192.168.1.20:8090", "sk-secret"}), std::nullopt);
    child<QPushButton>("syncSettings")->click();
    pane->resize(900, 1100);
    for (const char* language : {"en", "zh-Hans"}) {
        UserDefaults::standard().setString("interfaceLanguage", language);
        for (const bool dark : {false, true}) {
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            HistorySettingsPane shown(*store, *client, scheduler);
            shown.now = [] { return base; };
            shown.resize(900, 1100);
            shown.toggleSyncSettings();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return shown.findChild<QLineEdit*>("endpoint")->text() == "http://192.168.1.20:8090"; }, 10000));
            shown.refresh();
            // Shown, so that the texts in the picture are measured where they show.
            shown.show();
            QApplication::processEvents();
            waitForPage(&shown);
            // The rows of a page that arrives after showing are shown by the next turn of the loop.
            QApplication::processEvents();
            Screenshots::save(shown, QString("history-pane-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}

} // namespace
