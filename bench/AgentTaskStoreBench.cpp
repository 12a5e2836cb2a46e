#include "Fakes/ManualScheduler.h"
#include "Features/Agents/AgentTaskStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

constexpr int taskCount = 1000;

// A finished conversation of a typical size: four turns, each with an answer and two tool calls.
AgentTask makeTask(int number)
{
    AgentTask task;
    task.id = QUuid::createUuid();
    task.title = QStringLiteral("Task %1").arg(number);
    task.provider = AgentProviderKind::claudeCode;
    task.workspace = QStringLiteral("/home/user/projects/tolvane");
    task.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-number);
    task.state.sessionID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    for (int t = 0; t < 4; ++t) {
        AgentTurn turn(QStringLiteral("Explain and fix the failing test number %1 in the parser").arg(t));
        turn.status = AgentRunStatus::completed;
        turn.assistantText
            = QStringLiteral("The parser drops the last line when the input ends without a line feed. ").repeated(12);
        for (int c = 0; c < 2; ++c) {
            AgentToolCall tool;
            tool.id = QStringLiteral("toolu_%1_%2").arg(t).arg(c);
            tool.name = QStringLiteral("Read");
            tool.input = QStringLiteral("{\"file_path\":\"src/parser.c\"}");
            tool.output = QStringLiteral("int parse(const char* text);\n").repeated(20);
            tool.status = AgentRunStatus::completed;
            tool.startedAt = task.updatedAt;
            tool.endedAt = task.updatedAt;
            turn.tools.append(tool);
        }
        task.state.turns.append(turn);
    }
    return task;
}

struct Fixture {
    QTemporaryDir folder;
    ManualScheduler scheduler;
    QString index() const { return folder.filePath(QStringLiteral("agent-tasks/index.json")); }

    Fixture()
    {
        AgentTaskStore store(index(), std::nullopt, scheduler);
        for (int n = 0; n < taskCount; ++n)
            store.save(makeTask(n));
        store.flush();
    }
};

// Opening the task list and every task of a store of 1,000 tasks.
void BM_LoadThousandTasks(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        AgentTaskStore store(fixture.index(), std::nullopt, fixture.scheduler);
        const QList<AgentTaskSummary> summaries = store.summaries();
        qsizetype turns = 0;
        for (const AgentTaskSummary& summary : summaries)
            turns += store.task(summary.id)->state.turns.size();
        benchmark::DoNotOptimize(turns);
    }
    state.SetItemsProcessed(state.iterations() * taskCount);
}
BENCHMARK(BM_LoadThousandTasks)->Unit(benchmark::kMillisecond);

// Saving one task into a store of 1,000 tasks, until it is on disk (the index is rewritten in full).
void BM_SaveOneTask(benchmark::State& state)
{
    Fixture fixture;
    AgentTaskStore store(fixture.index(), std::nullopt, fixture.scheduler);
    AgentTask task = makeTask(0);
    store.summaries();
    for (auto _ : state) {
        store.save(task);
        store.flush();
    }
}
BENCHMARK(BM_SaveOneTask)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
