#include "Features/History/VoiceHistoryStore.h"
#include "Support/LongHistory.h"
#include "Support/ProcessMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <malloc.h>

namespace
{

constexpr int historySize = 100000;
// Given to this program, it loads the history at the path that follows in a process of its own and
// prints what that cost in memory (see BM_LoadPeakInFreshProcess).
const char* const loadAloneArgument = "--load-history-alone";

// Processor time of the whole process, in milliseconds: the store works on a thread of its own.
double processorMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Heap memory in use, in MiB: the process's resident size would count memory freed earlier.
double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The processor time per iteration, beside the wall time that includes waiting for the disk.
void countWork(benchmark::State& state, double startMs)
{
    state.counters["work_ms"] = benchmark::Counter((processorMs() - startMs) / double(state.iterations()));
}

// Written once per size.
QString historyFile(int size = historySize)
{
    static QTemporaryDir dir;
    static QMap<int, QString> written;
    if (!written.contains(size)) {
        QTemporaryDir* sized = new QTemporaryDir(dir.filePath(QString::number(size)));
        const QString path = sized->filePath(QStringLiteral("voice-history-v1.json"));
        LongHistory::write(path, size);
        written.insert(size, path);
    }
    return written.value(size);
}

// The child's side of BM_LoadPeakInFreshProcess: nothing else ran in this process before the load.
int loadAlone(const QString& path)
{
    const double before = ProcessMemory::residentMiB();
    VoiceHistoryStore store(path);
    const qsizetype records = store.snapshot().records.size();
    std::printf("records=%lld before=%.1f peak=%.1f kept=%.1f\n", static_cast<long long>(records), before,
        ProcessMemory::peakResidentMiB(), ProcessMemory::residentMiB());
    std::fflush(stdout);
    // Freeing the history is of no interest here.
    std::_Exit(0);
}

void record(VoiceHistoryStore& store)
{
    store.record(QStringLiteral("Send the minutes to the whole team"), QStringLiteral("en-US"), 2.4,
        QStringLiteral("org.example.mail"), QStringLiteral("Mail"));
}

} // namespace

// The store reads the whole file while the application starts. Freeing it when the application
// quits is timed on its own.
static void BM_LoadHistory(benchmark::State& state)
{
    const QString path = historyFile(int(state.range(0)));
    malloc_trim(0);
    const double residentBefore = ProcessMemory::residentMiB();
    double resident = 0;
    double work = 0;
    double releaseWork = 0;
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double heapBefore = heapInUseMiB();
        state.ResumeTiming();
        const double start = processorMs();
        auto store = std::make_unique<VoiceHistoryStore>(path);
        // Until the records are there to read.
        benchmark::DoNotOptimize(store->snapshot().records.size());
        work += processorMs() - start;
        state.PauseTiming();
        heap = std::max(heap, heapInUseMiB() - heapBefore);
        resident = std::max(resident, ProcessMemory::residentMiB() - residentBefore);
        const double released = processorMs();
        store.reset();
        releaseWork += processorMs() - released;
        state.ResumeTiming();
    }
    state.counters["work_ms"] = work / double(state.iterations());
    state.counters["release_ms"] = releaseWork / double(state.iterations());
    // What the loaded history holds in memory.
    state.counters["heap_mib"] = heap;
    state.counters["resident_mib"] = resident;
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(100000)->Arg(1000000)->Iterations(3);

// The most memory that loading takes at once, beside what stays once it is loaded, in a process that
// did nothing before: in this one, the benchmarks before it and the history's writing have left
// their own high-water mark. The figures include the process's own start (before_mib).
static void BM_LoadPeakInFreshProcess(benchmark::State& state)
{
    const QString path = historyFile(int(state.range(0)));
    QMap<QString, double> figures;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(loadAloneArgument), path });
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError("the loading process failed");
            return;
        }
        for (const QByteArray& pair : child.readAllStandardOutput().trimmed().split(' ')) {
            const QList<QByteArray> parts = pair.split('=');
            if (parts.size() == 2)
                figures.insert(QString::fromLatin1(parts[0]), parts[1].toDouble());
        }
    }
    if (figures.value(QStringLiteral("records")) != double(state.range(0))) {
        state.SkipWithError("the history did not load whole");
        return;
    }
    const double kept = figures.value(QStringLiteral("kept"));
    state.counters["before_mib"] = figures.value(QStringLiteral("before"));
    state.counters["peak_mib"] = figures.value(QStringLiteral("peak"));
    state.counters["kept_mib"] = kept;
    state.counters["peak_per_kept"] = kept > 0 ? figures.value(QStringLiteral("peak")) / kept : 0;
    state.counters["file_mib"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadPeakInFreshProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1);

// Every delivered dictation waits for the whole file to be rewritten.
static void BM_RecordIntoHistory(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voice-history-v1.json"));
    QFile::copy(historyFile(), path);
    VoiceHistoryStore store(path);
    // The first save after loading is timed on its own below.
    record(store);
    const double start = processorMs();
    for (auto _ : state)
        record(store);
    countWork(state, start);
}
BENCHMARK(BM_RecordIntoHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first dictation after the application started: the records read are written back as read.
static void BM_FirstRecordAfterLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voice-history-v1.json"));
    double work = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(historyFile(), path);
        auto store = std::make_unique<VoiceHistoryStore>(path);
        const double start = processorMs();
        state.ResumeTiming();
        record(*store);
        state.PauseTiming();
        work += processorMs() - start;
        store.reset();
        state.ResumeTiming();
    }
    state.counters["work_ms"] = work / double(state.iterations());
}
BENCHMARK(BM_FirstRecordAfterLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A dictation and its save on the disk, which the store does off the caller's thread.
static void BM_RecordAndSave(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voice-history-v1.json"));
    QFile::copy(historyFile(), path);
    VoiceHistoryStore store(path);
    record(store);
    store.flush();
    const double start = processorMs();
    for (auto _ : state) {
        record(store);
        store.flush();
    }
    countWork(state, start);
}
BENCHMARK(BM_RecordAndSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// A first sync of 30,000 remote records, in pages of 100, into the long history, with a dictation
// every ten pages: the whole pull, and the longest a dictation's record call waited meanwhile.
static void BM_PullIntoHistory(benchmark::State& state)
{
    double longestRecordMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("voice-history-v1.json"));
        QFile::copy(historyFile(), path);
        auto store = std::make_unique<VoiceHistoryStore>(path);
        benchmark::DoNotOptimize(store->snapshot().records.size());
        state.ResumeTiming();
        for (int page = 0; page < 300; ++page) {
            QList<VoiceHistoryRemoteRecord> items;
            for (int i = 0; i < 100; ++i) {
                VoiceHistoryRemoteRecord item;
                item.clientID = QStringLiteral("remote-%1").arg(page * 100 + i);
                item.text = QStringLiteral("Dictated on the phone, number %1").arg(page * 100 + i);
                item.recordedAt = QStringLiteral("2025-01-01T08:00:00.000Z");
                item.revision = page * 100 + i + 1;
                items.append(item);
            }
            store->applyPullPage(items, (page + 1) * 100, 30000, page < 299);
            if (page % 10 == 0) {
                QElapsedTimer waited;
                waited.start();
                record(*store);
                longestRecordMs = std::max(longestRecordMs, double(waited.nsecsElapsed()) / 1e6);
            }
        }
        // Until the last page is on disk.
        store.reset();
    }
    state.counters["longest_record_ms"] = longestRecordMs;
}
BENCHMARK(BM_PullIntoHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The History pane lists on every change.
static void BM_ListHistory(benchmark::State& state)
{
    VoiceHistoryStore store(historyFile());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.records(false).size());
}
BENCHMARK(BM_ListHistory)->Unit(benchmark::kMillisecond);

// The Overview pane reduces the history to usage records on every change.
static void BM_UsageRecords(benchmark::State& state)
{
    VoiceHistoryStore store(historyFile());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.usageRecords().size());
}
BENCHMARK(BM_UsageRecords)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], loadAloneArgument) == 0)
        return loadAlone(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
