#include "Features/Agents/AgentTranscriptView.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"

#include <QApplication>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace
{

// The main thread's own time: on a busy machine the wall clock also counts other programs' turns.
double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The pieces an agent streams its answer in: prose, a list and now and then a code block, about
// fifty characters each, as a coding agent's text deltas come.
QString piece(int index)
{
    switch (index % 20) {
    case 0:
        return QStringLiteral("\n\n### Step %1\nThe change keeps **every** record ").arg(index / 20);
    case 5:
        return QStringLiteral("and writes the file *atomically*, see `AtomicFile::commit`.\n\n");
    case 8:
        return QStringLiteral("- a point about `code` that wraps when the row is narrow\n");
    case 9:
        return QStringLiteral("- another point that explains the reasoning behind it\n\n");
    case 12:
        return QStringLiteral("```cpp\nint main(int argc, char** argv)\n{\n");
    case 13:
        return QStringLiteral("    return run(argc, argv);\n}\n```\n\n");
    default:
        return QStringLiteral("then the reader follows the text as it streams in, ");
    }
}

AgentTurn finishedTurn(int index)
{
    AgentTurn turn(QStringLiteral("Explain part %1 of the parser").arg(index));
    for (int i = 0; i < 120; ++i)
        turn.assistantText += piece(i);
    turn.status = AgentRunStatus::completed;
    return turn;
}

// A workbench transcript with five finished turns above one answer that streams in over a thousand
// events, a tool call starting every fiftieth. Each update is the transcript's update and the paint
// of what it changed, as one streamed event costs the main thread (its own processor time). A reader
// feels the slow updates, so the counters give the median and the slowest of the twenty updates that
// end at the 100th and at the 1,000th event, in milliseconds, and the ratio of the later median to the
// earlier one.
void BM_WorkbenchAnswerGrowsToAThousandEvents(benchmark::State& state)
{
    constexpr int events = 1000, window = 20;
    std::vector<std::vector<double>> byEvent(events);
    for (auto _ : state) {
        SurfaceView panel;
        PanelTheme::style(panel);
        auto* column = new QVBoxLayout(&panel);
        column->setContentsMargins(20, 20, 20, 20);
        auto* transcript = new AgentTranscriptView;
        column->addWidget(transcript);
        panel.resize(1000, 700);
        panel.show();

        AgentRunState run;
        for (int i = 0; i < 5; ++i)
            run.turns.append(finishedTurn(i));
        run.turns.append(AgentTurn(QStringLiteral("Now make the parser stream its input")));
        transcript->update(run, QStringLiteral("Codex"), true);
        QApplication::processEvents();

        for (int event = 0; event < events; ++event) {
            AgentTurn& turn = run.turns.last();
            if (event % 50 == 49) {
                AgentToolUpdate call;
                call.id = QStringLiteral("call-%1").arg(event);
                call.name = QStringLiteral("shell");
                call.input = QStringLiteral("rg -n parse src");
                turn.receive(call);
            } else {
                turn.assistantText += piece(event);
            }
            const double start = threadMilliseconds();
            transcript->update(run, QStringLiteral("Codex"), true);
            QApplication::processEvents();
            byEvent[std::size_t(event)].push_back(threadMilliseconds() - start);
        }
    }
    const auto figures = [&](int last) {
        std::vector<double> durations;
        for (int event = last - window; event < last; ++event)
            durations.insert(durations.end(), byEvent[std::size_t(event)].begin(), byEvent[std::size_t(event)].end());
        std::sort(durations.begin(), durations.end());
        return std::pair(durations[durations.size() / 2], durations.back());
    };
    const auto [median100, slowest100] = figures(100);
    const auto [median1000, slowest1000] = figures(1000);
    state.counters["median_at_100_ms"] = median100;
    state.counters["slowest_at_100_ms"] = slowest100;
    state.counters["median_at_1000_ms"] = median1000;
    state.counters["slowest_at_1000_ms"] = slowest1000;
    state.counters["median_ratio"] = median1000 / median100;
}
BENCHMARK(BM_WorkbenchAnswerGrowsToAThousandEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
