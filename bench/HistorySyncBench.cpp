#include "Fakes/FakeKeychain.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncClient.h"
#include "Features/History/VoiceHistorySyncProtocol.h"
#include "Features/Settings/Panes/HistorySettingsPane.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Support/LongHistory.h"
#include "Support/ProcessMemory.h"
#include "Support/VoiceHistorySyncServer.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

constexpr int localRecords = 100000;
constexpr int remoteRecords = 30000;
const QString apiKey = QStringLiteral("sk-bench-history-sync");


double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A service holding `records` records of another device, answering from a thread of its own so
// that its work is not counted as the application's on the main thread.
class RemoteService
{
public:
    explicit RemoteService(int records)
    {
        thread.start();
        context.moveToThread(&thread);
        QMetaObject::invokeMethod(
            &context,
            [&] {
                server = std::make_unique<VoiceHistorySyncServer>(apiKey);
                for (int i = 0; i < records; ++i)
                    server->putRemote(QStringLiteral("remote-%1").arg(i),
                        QStringLiteral("Dictated on the laptop, note number %1, about the quarterly figures").arg(i),
                        QStringLiteral("2025-06-01T10:00:00.000Z"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~RemoteService()
    {
        QMetaObject::invokeMethod(
            &context, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    QString endpoint() const { return server->endpoint().toString(); }

private:
    QThread thread;
    QObject context;
    std::unique_ptr<VoiceHistorySyncServer> server;
};

// A history of `localCount` records on disk, its store loaded in full, and a sync client whose
// keychain takes 10 ms a read, as the desktop's secret service does on a busy machine.
struct SyncingHistory {
    explicit SyncingHistory(int localCount)
    {
        LongHistory::write(path, localCount, 0);
        store = std::make_unique<VoiceHistoryStore>(path);
        benchmark::DoNotOptimize(store->snapshot().records.size());
        keychain.readDelay = std::chrono::milliseconds(10);
        client = std::make_unique<VoiceHistorySyncClient>(*store,
            VoiceHistorySyncConfigurationStore { defaults, QStringLiteral("voiceHistorySync.enabled"),
                QStringLiteral("voiceHistorySync.endpoint"), QStringLiteral("voiceHistorySync.apiKey"), keychain },
            http.session());
    }
    ~SyncingHistory()
    {
        pane.reset();
        client.reset();
        store.reset();
    }
    // The History page on screen, scrolled half-way down its first page of records.
    void showPane()
    {
        pane = std::make_unique<HistorySettingsPane>(*store, *client);
        pane->resize(900, 700);
        pane->show();
        pane->refresh();
        while (pane->isWaitingForPage())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum() / 2);
    }
    // Syncs with the service until the client is idle again; false (with the reason) when it failed.
    // While it runs, a 60 Hz frame clock measures the longest stretch the main thread was held
    // beyond its frame.
    bool sync(const QString& endpoint, QString& failure)
    {
        // The client keeps its observers for its lifetime: this one outlives the call.
        struct Watch {
            QEventLoop* loop = nullptr;
            bool started = false;
            QString failure;
        };
        QEventLoop loop;
        auto watch = std::make_shared<Watch>();
        watch->loop = &loop;
        client->addStateObserver([watch](const VoiceHistorySyncing::State& published) {
            using Kind = VoiceHistorySyncing::State::Kind;
            if (!watch->loop)
                return;
            if (published.kind == Kind::syncing) {
                watch->started = true;
            } else if (watch->started && published.kind == Kind::idle) {
                watch->loop->quit();
            } else if (published.kind == Kind::waiting || published.kind == Kind::unauthorized) {
                watch->failure = published.text;
                watch->loop->quit();
            }
        });
        constexpr int frameMs = 16;
        QTimer frame;
        frame.setInterval(frameMs);
        auto lastTurn = std::chrono::steady_clock::now();
        QObject::connect(&frame, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, millisecondsSince(lastTurn) - frameMs);
            lastTurn = std::chrono::steady_clock::now();
        });
        frame.start();
        lastTurn = std::chrono::steady_clock::now();
        QTimer::singleShot(0, [&] { client->save({ true, endpoint, apiKey }); });
        loop.exec();
        frame.stop();
        watch->loop = nullptr;
        failure = watch->failure;
        return failure.isEmpty();
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("voice-history-v1.json"));
    ServiceHTTP http { MainScheduler::shared() };
    UserDefaults defaults { dir.filePath(QStringLiteral("settings.json")) };
    FakeKeychain keychain;
    std::unique_ptr<VoiceHistoryStore> store;
    std::unique_ptr<VoiceHistorySyncClient> client;
    std::unique_ptr<HistorySettingsPane> pane;
    double longestGapMs = 0;
};

} // namespace

// A second device's first sync of an account with 30,000 records, into a history of 100,000, through
// the sync client and a service on the loopback, while the user dictates every 50 ms until the last
// remote record is in: how long until the client is idle again (the dictations pushed too), and how
// long the longest dictation waited for the history to take its record.
static void BM_FirstSyncIntoLargeHistory(benchmark::State& state)
{
    double longestWaitMs = 0;
    int dictations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        // No outbox: the dictations made during the sync are the only local changes to push.
        const QString path = dir.filePath(QStringLiteral("voice-history-v1.json"));
        LongHistory::write(path, localRecords, 0);
        VoiceHistorySyncServer server(apiKey);
        for (int i = 0; i < remoteRecords; ++i)
            server.putRemote(QStringLiteral("remote-%1").arg(i),
                QStringLiteral("Dictated on the laptop, note number %1, about the quarterly figures").arg(i),
                QStringLiteral("2025-06-01T10:00:00.000Z"));
        auto store = std::make_unique<VoiceHistoryStore>(path);
        // Loaded in full before the clock starts.
        benchmark::DoNotOptimize(store->snapshot().records.size());
        ServiceHTTP http(MainScheduler::shared());
        UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
        FakeKeychain keychain;
        VoiceHistorySyncConfigurationStore configuration(defaults, QStringLiteral("voiceHistorySync.enabled"),
            QStringLiteral("voiceHistorySync.endpoint"), QStringLiteral("voiceHistorySync.apiKey"), keychain);
        auto client = std::make_unique<VoiceHistorySyncClient>(*store, configuration, http.session());
        bool started = false;
        bool finished = false;
        QString failure;
        client->addStateObserver([&](const VoiceHistorySyncing::State& published) {
            using Kind = VoiceHistorySyncing::State::Kind;
            if (published.kind == Kind::syncing)
                started = true;
            else if (started && published.kind == Kind::idle)
                finished = true;
            else if (published.kind == Kind::waiting || published.kind == Kind::unauthorized)
                failure = published.text;
        });
        std::atomic<bool> dictating = true;
        std::atomic<double> longest = 0;
        std::atomic<int> made = 0;
        state.ResumeTiming();

        std::thread dictation([&] {
            while (dictating) {
                const auto start = std::chrono::steady_clock::now();
                store->record(QStringLiteral("Send the minutes to the whole team"), QStringLiteral("en-US"), 2.4,
                    QStringLiteral("org.example.mail"), QStringLiteral("Mail"));
                const double waited = millisecondsSince(start);
                if (waited > longest)
                    longest = waited;
                ++made;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        client->save({true, server.endpoint().toString(), apiKey});
        while (!finished && failure.isEmpty()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // Dictation stops once every remote record is in, so that the runs that push the last
            // dictations come to an end.
            if (dictating && store->snapshot().pullCursor >= remoteRecords)
                dictating = false;
        }

        state.PauseTiming();
        dictating = false;
        dictation.join();
        if (!failure.isEmpty())
            state.SkipWithError(failure.toUtf8().constData());
        const qsizetype total = store->snapshot().records.size();
        if (total < localRecords + remoteRecords)
            state.SkipWithError("not every remote record arrived");
        longestWaitMs = std::max(longestWaitMs, longest.load());
        dictations += made;
        client.reset();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["longest_record_wait_ms"] = longestWaitMs;
    state.counters["dictations"] = benchmark::Counter(dictations, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstSyncIntoLargeHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Reading one pull page of a hundred records whose body is the given number of MiB: at the page
// bound (8), and at the size the session now refuses before reading (31). peak_mib is how far the
// process's resident memory rose above the body itself while the page was parsed.
static void BM_ReadPullPage(benchmark::State& state)
{
    const qint64 bytes = state.range(0) * 1024 * 1024;
    QByteArray body = "{\"items\":[";
    const QByteArray text((bytes - 4096) / VoiceHistorySyncProtocol::pageSize - 200, 'w');
    for (int i = 0; i < VoiceHistorySyncProtocol::pageSize; ++i) {
        if (i > 0)
            body += ',';
        body += "{\"client_id\":\"remote-" + QByteArray::number(i) + "\",\"text\":\"" + text
            + "\",\"recorded_at\":\"2026-01-02T03:04:05.678Z\",\"revision\":" + QByteArray::number(i + 1)
            + ",\"is_deleted\":false}";
    }
    body += "],\"cursor\":100,\"has_more\":false}";
    double peak = 0;
    for (auto _ : state) {
        ProcessMemory::resetPeak();
        const double before = ProcessMemory::peakResidentMiB();
        auto page = VoiceHistorySyncProtocol::PullResponse::fromJson(body);
        peak = std::max(peak, ProcessMemory::peakResidentMiB() - before);
        if (!page.ok() || page.value().items.size() != VoiceHistorySyncProtocol::pageSize)
            state.SkipWithError("the page did not read");
        benchmark::DoNotOptimize(page);
    }
    state.counters["body_mib"] = double(body.size()) / (1024 * 1024);
    state.counters["peak_mib"] = peak;
}
BENCHMARK(BM_ReadPullPage)->Arg(8)->Arg(31)->Unit(benchmark::kMillisecond)->Iterations(3);

// The History pane open while a second device's first sync merges 30,000 remote records into a
// history of 100,000: on every turn of a 60 Hz frame clock the main thread reads the first page of
// the list and a snapshot, as the pane and the sync card do. The longest each read waited, and the
// longest the event loop went without a turn beyond its frame.
static void BM_PageReadsDuringFirstSync(benchmark::State& state)
{
    double longestPageMs = 0;
    double longestSnapshotMs = 0;
    double longestGapMs = 0;
    int reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("voice-history-v1.json"));
        LongHistory::write(path, localRecords, 0);
        // The service answers from a thread of its own, so that its work is not counted as the
        // application's on the main thread.
        QThread serviceThread;
        serviceThread.start();
        QObject serviceContext;
        serviceContext.moveToThread(&serviceThread);
        std::unique_ptr<VoiceHistorySyncServer> server;
        QMetaObject::invokeMethod(&serviceContext, [&] {
            server = std::make_unique<VoiceHistorySyncServer>(apiKey);
            for (int i = 0; i < remoteRecords; ++i)
                server->putRemote(QStringLiteral("remote-%1").arg(i),
                    QStringLiteral("Dictated on the laptop, note number %1, about the quarterly figures").arg(i),
                    QStringLiteral("2025-06-01T10:00:00.000Z"));
        }, Qt::BlockingQueuedConnection);
        auto store = std::make_unique<VoiceHistoryStore>(path);
        benchmark::DoNotOptimize(store->snapshot().records.size());
        ServiceHTTP http(MainScheduler::shared());
        UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
        FakeKeychain keychain;
        VoiceHistorySyncConfigurationStore configuration(defaults, QStringLiteral("voiceHistorySync.enabled"),
            QStringLiteral("voiceHistorySync.endpoint"), QStringLiteral("voiceHistorySync.apiKey"), keychain);
        auto client = std::make_unique<VoiceHistorySyncClient>(*store, configuration, http.session());
        QEventLoop loop;
        bool started = false;
        QString failure;
        client->addStateObserver([&](const VoiceHistorySyncing::State& published) {
            using Kind = VoiceHistorySyncing::State::Kind;
            if (published.kind == Kind::syncing)
                started = true;
            else if (started && published.kind == Kind::idle)
                loop.quit();
            else if (published.kind == Kind::waiting || published.kind == Kind::unauthorized) {
                failure = published.text;
                loop.quit();
            }
        });
        constexpr int frameMs = 16;
        QTimer frame;
        frame.setInterval(frameMs);
        auto lastTurn = std::chrono::steady_clock::now();
        QObject::connect(&frame, &QTimer::timeout, [&] {
            // From one turn to the next, the reads of the last one included.
            longestGapMs = std::max(longestGapMs, millisecondsSince(lastTurn) - frameMs);
            lastTurn = std::chrono::steady_clock::now();
            auto start = lastTurn;
            benchmark::DoNotOptimize(store->recordPage(QString(), false, 0, 20).total);
            longestPageMs = std::max(longestPageMs, millisecondsSince(start));
            start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(store->snapshot().pullCursor);
            longestSnapshotMs = std::max(longestSnapshotMs, millisecondsSince(start));
            ++reads;
        });
        state.ResumeTiming();

        frame.start();
        lastTurn = std::chrono::steady_clock::now();
        client->save({true, server->endpoint().toString(), apiKey});
        loop.exec();
        frame.stop();

        state.PauseTiming();
        if (!failure.isEmpty())
            state.SkipWithError(failure.toUtf8().constData());
        if (store->recordPage(QString(), false, 0, 1).total < localRecords - localRecords / 50 + remoteRecords)
            state.SkipWithError("not every remote record arrived");
        client.reset();
        store.reset();
        QMetaObject::invokeMethod(&serviceContext, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
        serviceThread.quit();
        serviceThread.wait();
        state.ResumeTiming();
    }
    state.counters["longest_page_wait_ms"] = longestPageMs;
    state.counters["longest_snapshot_wait_ms"] = longestSnapshotMs;
    state.counters["longest_event_loop_gap_ms"] = longestGapMs;
    state.counters["reads"] = benchmark::Counter(reads, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageReadsDuringFirstSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The first sync of 30,000 remote records into a history of 100,000 with the History page closed (0)
// and with it on screen, scrolled (1): how long the pull takes, and the longest stretch the main
// thread was held (beyond a 60 Hz frame).
static void BM_FirstSyncWithHistoryPane(benchmark::State& state)
{
    const bool paneShown = state.range(0) != 0;
    double longestGapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RemoteService service(remoteRecords);
        SyncingHistory history(localRecords);
        if (paneShown)
            history.showPane();
        QString failure;
        state.ResumeTiming();

        const bool synced = history.sync(service.endpoint(), failure);

        state.PauseTiming();
        if (!synced)
            state.SkipWithError(failure.toUtf8().constData());
        else if (history.store->recordPage(QString(), false, 0, 1).total
            < localRecords - localRecords / 50 + remoteRecords)
            state.SkipWithError("not every remote record arrived");
        longestGapMs = std::max(longestGapMs, history.longestGapMs);
        state.ResumeTiming();
    }
    state.counters["longest_event_loop_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_FirstSyncWithHistoryPane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A search typed on the History page of a history of a million records right before the first sync
// of 30,000 remote records starts: how long until its first page is on screen (first_page_ms), and
// how long the pull took.
static void BM_FirstSearchPageDuringPull(benchmark::State& state)
{
    double firstPageMs = 0;
    double longestGapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RemoteService service(remoteRecords);
        SyncingHistory history(int(state.range(0)));
        history.showPane();
        auto* search = history.pane->findChild<QLineEdit*>(QStringLiteral("search"));
        std::optional<double> shownAfter;
        std::chrono::steady_clock::time_point typed;
        history.pane->onPageShown = [&] {
            if (!shownAfter && search->text() == QStringLiteral("quarterly"))
                shownAfter = millisecondsSince(typed);
        };
        QString failure;
        state.ResumeTiming();

        typed = std::chrono::steady_clock::now();
        search->setText(QStringLiteral("quarterly"));
        const bool synced = history.sync(service.endpoint(), failure);
        while (!shownAfter && history.pane->isWaitingForPage())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

        state.PauseTiming();
        if (!synced)
            state.SkipWithError(failure.toUtf8().constData());
        firstPageMs = std::max(firstPageMs, shownAfter.value_or(millisecondsSince(typed)));
        longestGapMs = std::max(longestGapMs, history.longestGapMs);
        history.pane->onPageShown = nullptr;
        state.ResumeTiming();
    }
    state.counters["first_page_ms"] = firstPageMs;
    state.counters["longest_event_loop_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_FirstSearchPageDuringPull)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    // The History page is drawn off screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
