#include "Features/Speech/OverlayPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

using Style = OverlayAppearance::Style;

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void run(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main thread's time for each second of a listening pill, with levels arriving twenty times a
// second as from a microphone. A recording indicator must be nearly free: this is the share of a
// core it takes from the application the user dictates into. Arguments: the style and the pill's
// width (0 for the widest, two thirds of a 1920-point screen).
void BM_ListeningPillMainThreadPerSecond(benchmark::State& state)
{
    const Style style = Style::allCases()[int(state.range(0))];
    OverlayPanel panel;
    panel.screenArea = [] { return std::optional<QRect>(QRect(0, 0, 1920, 1080)); };
    OverlayAppearance appearance;
    appearance.style = style;
    panel.show(QStringLiteral("Ctrl"), false, appearance);
    if (state.range(1) == 0)
        panel.showTranscript(QString(QStringLiteral("a long partial transcript that keeps growing ")).repeated(8));
    run(800);
    state.SetLabel(QStringLiteral("%1 at %2").arg(style.rawValue()).arg(panel.width()).toStdString());

    int step = 0;
    QTimer levels;
    levels.setInterval(50);
    QObject::connect(&levels, &QTimer::timeout, [&] { panel.updateAudioLevel(0.35f + 0.4f * float(++step % 5) / 4); });
    levels.start();
    double busy = 0, elapsed = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double start = threadSeconds();
        run(1000);
        const double spent = threadSeconds() - start;
        busy += spent;
        elapsed += double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(spent);
    }
    state.counters["coreShare%"] = 100 * busy / elapsed;
}
BENCHMARK(BM_ListeningPillMainThreadPerSecond)
    ->ArgsProduct({{Style::graphite, Style::daylight, Style::meteorShower, Style::auroraVeil, Style::volumetricLight,
                    Style::liquidGlass},
                   {240, 0}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
