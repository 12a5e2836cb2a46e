#include "Features/History/VoiceHistoryStatistics.h"

#include <benchmark/benchmark.h>

namespace
{

// 100,000 voice inputs spread over one year, several a day, from a handful of applications, in
// the store's order (oldest first) or shuffled.
QList<VoiceHistoryUsageRecord> yearOfRecords(bool shuffled)
{
    constexpr int count = 100000;
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    const qint64 step = start.msecsTo(QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc())) / count;
    const QString applications[][2] = {
        { "org.example.editor", "Editor" },
        { "org.example.mail", "Mail" },
        { "org.example.chat", "Chat" },
        { "org.example.terminal", "Terminal" },
        { "org.example.browser", "Browser" },
    };
    QList<VoiceHistoryUsageRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString text = i % 3 == 0 ? QStringLiteral("请在周五之前把季度报告发给我，谢谢")
                                        : QStringLiteral("Let's move the design review to Thursday afternoon at three");
        const auto& application = applications[i % 5];
        records.append(VoiceHistoryUsageRecord(
            start.addMSecs(step * i).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")), 2000 + i % 9000, text,
            VoiceHistoryRecordKind::voiceInput, application[0], i % 7 == 0 ? std::nullopt : std::optional(application[1])));
    }
    if (shuffled) {
        // A fixed permutation, so every run measures the same order.
        for (int i = count - 1; i > 0; --i)
            records.swapItemsAt(i, int((quint64(i) * 2654435761u) % quint64(i + 1)));
    }
    return records;
}

void calculateYear(benchmark::State& state, bool shuffled, const QTimeZone& zone)
{
    const QList<VoiceHistoryUsageRecord> records = yearOfRecords(shuffled);
    const QDateTime now(QDate(2025, 12, 31), QTime(18, 0), QTimeZone::utc());
    for (auto _ : state) {
        const VoiceHistoryStatistics statistics
            = VoiceHistoryStatistics::calculate(records, 2025, { 40, 40 }, now, QCalendar(), zone);
        benchmark::DoNotOptimize(statistics.recordCount);
    }
}

} // namespace

// The Overview pane computes the selected year after every change of the history.
static void BM_StatisticsForAYear(benchmark::State& state)
{
    calculateYear(state, false, QTimeZone("Europe/Berlin"));
}
BENCHMARK(BM_StatisticsForAYear)->Unit(benchmark::kMillisecond);

// Records synced from elsewhere do not come in time order.
static void BM_StatisticsForAYearUnordered(benchmark::State& state)
{
    calculateYear(state, true, QTimeZone("Europe/Berlin"));
}
BENCHMARK(BM_StatisticsForAYearUnordered)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
