#include "Fakes/FakeKeychain.h"
#include "Fakes/ManualScheduler.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncClient.h"
#include "Features/Settings/Panes/HistorySettingsPane.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{

// A long history in which one record in a hundred mentions the searched word, written once per size.
QString writeHistory(int historySize)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history-%1.json").arg(historySize));
    if (QFile::exists(path))
        return path;
    VoiceHistoryStore::PersistedStore document;
    document.records.reserve(historySize);
    const QDateTime start(QDate(2021, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < historySize; ++i) {
        VoiceHistoryRecord record;
        record.clientID = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        record.text = i % 100 == 0 ? QStringLiteral("Please send the Quarterly report before Friday")
                                   : QStringLiteral("Let's move the design review to Thursday afternoon at three");
        record.durationMs = 2000 + i % 9000;
        record.sourceKind = VoiceHistoryRecordKind::voiceInput;
        record.recordedAt = start.addSecs(qint64(i) * 900).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
        record.updatedAt = record.recordedAt;
        document.records.append(record);
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(document.toJson());
    return path;
}

struct Fixture {
    explicit Fixture(int historySize)
        : store(writeHistory(historySize))
    {
    }
    QTemporaryDir dir;
    ManualScheduler scheduler;
    ServiceHTTP http {scheduler};
    UserDefaults defaults {dir.filePath(QStringLiteral("settings.json"))};
    FakeKeychain keychain;
    VoiceHistoryStore store;
    VoiceHistorySyncClient client {store,
        VoiceHistorySyncConfigurationStore {defaults, QStringLiteral("enabled"), QStringLiteral("endpoint"),
            QStringLiteral("apiKey"), keychain},
        http.session(), scheduler};
    HistorySettingsPane pane {store, client, scheduler};
};

// Processor time of the calling thread, in milliseconds: the main thread's own work, not the
// store's nor the time it spends waiting for events.
double threadMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop until the pane has shown the page it asked for last.
void waitForPage(HistorySettingsPane& pane)
{
    while (pane.isWaitingForPage())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Keystrokes that replace the search text, taking turns, so that every round really searches and
// rebuilds. Each iteration lasts until the first page of matches is on screen; main_thread_ms is
// what the keystroke and the page cost the main thread.
void typeAndShowFirstPage(benchmark::State& state, const QStringList& texts)
{
    Fixture fixture(int(state.range(0)));
    auto* search = fixture.pane.findChild<QLineEdit*>(QStringLiteral("search"));
    fixture.pane.refresh();
    waitForPage(fixture.pane);
    double mainMs = 0;
    qsizetype turn = 0;
    for (auto _ : state) {
        const double start = threadMs();
        search->setText(texts[turn++ % texts.size()]);
        waitForPage(fixture.pane);
        mainMs += threadMs() - start;
    }
    state.counters["main_thread_ms"] = mainMs / double(state.iterations());
}

// One keystroke of a search over the whole history, up to the first page of matches on screen.
void searchAndShowFirstPage(benchmark::State& state)
{
    typeAndShowFirstPage(state, { QStringLiteral("quarterly"), QStringLiteral("Quarterly report") });
}
BENCHMARK(searchAndShowFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(100000)->Arg(1000000);

// The first letter of a search, one that almost no record holds.
void searchFirstLetter(benchmark::State& state)
{
    typeAndShowFirstPage(state, { QStringLiteral("q"), QStringLiteral("Q") });
}
BENCHMARK(searchFirstLetter)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(100000)->Arg(1000000);

// Showing the first page of the whole history, as opening the page does.
void showFirstPage(benchmark::State& state)
{
    Fixture fixture(int(state.range(0)));
    fixture.pane.refresh();
    waitForPage(fixture.pane);
    for (auto _ : state) {
        fixture.pane.refresh();
        waitForPage(fixture.pane);
    }
}
BENCHMARK(showFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(100000)->Arg(1000000);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
