#include "Features/History/VoiceHistoryStore.h"
#include "Features/Settings/Panes/CalendarHeatmapView.h"
#include "Features/Settings/Panes/OverviewSettingsPane.h"
#include "Platform/Clock.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace
{

// A history file of `count` voice inputs spread over the current year up to now.
QString writeHistory(const QTemporaryDir& directory, int count)
{
    const QDateTime now = Clock::now();
    const QDateTime start(QDate(now.toTimeZone(QTimeZone::systemTimeZone()).date().year(), 1, 1), QTime(0, 0),
        QTimeZone::systemTimeZone());
    const qint64 step = std::max<qint64>(start.msecsTo(now) / count, 1);
    const QString applications[] = { "Editor", "Mail", "Chat", "Terminal", "Browser" };
    VoiceHistoryStore::PersistedStore document;
    document.records.reserve(count);
    for (int i = 0; i < count; ++i) {
        VoiceHistoryRecord record;
        record.clientID = QStringLiteral("bench-%1").arg(i);
        record.text = i % 3 == 0 ? QStringLiteral("请在周五之前把季度报告发给我，谢谢")
                                 : QStringLiteral("Let's move the design review to Thursday afternoon at three");
        record.durationMs = 2000 + i % 9000;
        record.sourceKind = VoiceHistoryRecordKind::voiceInput;
        record.sourceAppName = applications[i % 5];
        record.sourceAppBundleID = "org.example." + applications[i % 5];
        record.recordedAt = start.addMSecs(step * i).toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
        record.updatedAt = record.recordedAt;
        document.records.append(record);
    }
    const QString path = directory.filePath(QStringLiteral("voice-history-v1.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(document.toJson());
    return path;
}

} // namespace

// Every paint of the heat map builds its grid afresh from a year of days.
static void BM_PaintHeatmapForAYear(benchmark::State& state)
{
    QList<VoiceHistoryStatistics::Day> days;
    for (QDate date(2025, 1, 1); date.year() == 2025; date = date.addDays(1))
        days.append({ QDateTime(date, QTime(0, 0), QTimeZone::utc()), int(date.dayOfYear() % 11) });
    CalendarHeatmapView view;
    view.resize(820, CalendarHeatmapView::preferredHeight);
    view.setDays(days);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintHeatmapForAYear)->Unit(benchmark::kMillisecond);

// Opening the page: building it, reading 100,000 records, computing the year and showing it.
static void BM_OpenOverviewPageWith100kRecords(benchmark::State& state)
{
    QTemporaryDir directory;
    VoiceHistoryStore store(writeHistory(directory, 100000));
    for (auto _ : state) {
        OverviewSettingsPane pane(store);
        pane.resize(890, 1060);
        pane.show();
        while (pane.recordValue->text() == QStringLiteral("0")) {
            pane.statisticsQueue().drain();
            QCoreApplication::processEvents();
        }
        QImage image(pane.size(), QImage::Format_ARGB32_Premultiplied);
        static_cast<QWidget&>(pane).render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_OpenOverviewPageWith100kRecords)->Unit(benchmark::kMillisecond);

// The open page after a dictation: from the record to its count on the page.
static void BM_OverviewAfterADictation(benchmark::State& state)
{
    QTemporaryDir directory;
    VoiceHistoryStore store(writeHistory(directory, int(state.range(0))));
    OverviewSettingsPane pane(store);
    pane.resize(890, 1060);
    pane.show();
    while (pane.recordValue->text() == QStringLiteral("0")) {
        pane.statisticsQueue().drain();
        QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        const QString before = pane.recordValue->text();
        store.record(QStringLiteral("Send the minutes to the whole team"), QStringLiteral("en-US"), 2.4,
            QStringLiteral("org.example.mail"), QStringLiteral("Mail"));
        while (pane.recordValue->text() == before) {
            pane.statisticsQueue().drain();
            QCoreApplication::processEvents();
        }
    }
}
BENCHMARK(BM_OverviewAfterADictation)->Unit(benchmark::kMillisecond)->Arg(100000)->Arg(1000000);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
