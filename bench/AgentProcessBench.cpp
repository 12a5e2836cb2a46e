#include "Features/Agents/AgentProcess.h"
#include "Features/Agents/AgentRecordBuffer.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype chunkSize = 65536;

QList<QByteArray> chunksOf(const QByteArray& stream)
{
    QList<QByteArray> chunks;
    for (qsizetype offset = 0; offset < stream.size(); offset += chunkSize)
        chunks.append(stream.mid(offset, chunkSize));
    return chunks;
}

qsizetype linesIn(const QList<QByteArray>& chunks)
{
    AgentRecordBuffer buffer;
    qsizetype lines = 0;
    for (const QByteArray& chunk : chunks)
        lines += buffer.append(chunk).lines.size();
    return lines;
}

// 100,000 short protocol lines, as a busy agent streams them, read in pipe-sized chunks.
void BM_ShortLines(benchmark::State& state)
{
    QByteArray stream;
    for (int i = 0; i < 100000; ++i)
        stream += R"({"type":"stream_event","delta":"word )" + QByteArray::number(i) + "\"}\n";
    const QList<QByteArray> chunks = chunksOf(stream);
    for (auto _ : state)
        benchmark::DoNotOptimize(linesIn(chunks));
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ShortLines)->Unit(benchmark::kMillisecond);

// One record of the largest accepted size arriving in 64 KiB chunks: the search for its line feed
// resumes where it stopped, so the whole takes about as long as one pass over it.
void BM_LargestRecord(benchmark::State& state)
{
    QByteArray stream(AgentRecordBuffer::recordLimit, 'a');
    stream += '\n';
    const QList<QByteArray> chunks = chunksOf(stream);
    for (auto _ : state)
        if (linesIn(chunks) != 1)
            state.SkipWithError("the record was not delivered");
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_LargestRecord)->Unit(benchmark::kMillisecond);

// The same 100,000 lines from a real child through the runner's pipes and threads to onLine on
// the main thread.
void BM_ProcessLines(benchmark::State& state)
{
    AgentCommand command;
    command.executable = QStringLiteral("/bin/sh");
    command.arguments = { QStringLiteral("-c"),
                          QStringLiteral(R"(yes '{"type":"stream_event","delta":"word"}' | head -n 100000)") };
    command.workingDirectory = QDir::tempPath();
    command.environment = { { "PATH", "/usr/bin:/bin" } };
    for (auto _ : state) {
        AgentProcess process(command, false);
        qsizetype lines = 0;
        bool finished = false;
        process.onLine = [&](const QString&) { ++lines; };
        process.onFinish = [&](const AgentProcess::EndResult&) { finished = true; };
        if (process.start()) {
            state.SkipWithError("the child did not start");
            return;
        }
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (lines != 100000)
            state.SkipWithError("lines were lost");
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ProcessLines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
