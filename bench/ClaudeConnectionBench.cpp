#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/ClaudeConnection.h"
#include "Fakes/ManualScheduler.h"
#include "Support/FakeAgent.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int lineCount = 100000;

// A long turn as Claude Code streams it: mostly text deltas, with a tool call started, announced,
// and answered every hundred lines.
QByteArray streamEvents()
{
    QByteArray stream;
    for (int i = 0; i < lineCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        switch (i % 100) {
        case 97:
            stream += R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"tool_use","id":"t)" + n + R"(","name":"Read"}}})";
            break;
        case 98:
            stream += R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t)" + n + R"(","name":"Read","input":{"file_path":"src/a.c"}}]}})";
            break;
        case 99:
            stream += R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t)" + n + R"(","content":"int a;"}]}})";
            break;
        default:
            stream += R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"word )" + n + R"( "}}})";
        }
        stream += '\n';
    }
    return stream + R"({"type":"result","subtype":"success","result":"done"})" + '\n';
}

// 100,000 stream-event lines from the scripted agent through the runner, the connection and the
// parser to onUpdate, handshake included.
void BM_ClaudeStreamEvents(benchmark::State& state)
{
    QTemporaryDir folder;
    QFile events(folder.filePath("events.jsonl"));
    if (!events.open(QIODevice::WriteOnly) || events.write(streamEvents()) < 0) {
        state.SkipWithError("the events were not written");
        return;
    }
    events.close();
    FakeAgent fake(QStringLiteral("claude"));
    fake.setScript(QStringLiteral(R"(
expect {"type":"control_request","request_id":"$init","request":{"subtype":"initialize"}}
send {"type":"control_response","response":{"subtype":"success","request_id":"$init","response":{}}}
expect {"type":"user"}
send-file %1
)").arg(events.fileName()));
    AgentPreferences::setExecutable(fake.path(), AgentProviderKind::claudeCode);
    ManualScheduler scheduler;

    for (auto _ : state) {
        ClaudeConnection connection(folder.path(), AgentPermissionMode::readOnly, std::nullopt,
                                    QStringLiteral("6c1e0a52-7f43-4c4b-9d1e-2f6b8a0c3d11"), scheduler);
        qsizetype updates = 0;
        bool ended = false;
        connection.onUpdate = [&](const AgentParseResult&) { ++updates; };
        connection.onTurnEnd = [&](AgentRunStatus status, const std::optional<QString>&) {
            ended = true;
            if (status != AgentRunStatus::completed)
                state.SkipWithError("the turn did not complete");
        };
        connection.start(QStringLiteral("go"));
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (updates < lineCount)
            state.SkipWithError("updates were lost");
        connection.close();
    }
    AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::claudeCode);
    state.SetItemsProcessed(state.iterations() * lineCount);
}
BENCHMARK(BM_ClaudeStreamEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The saved tool path goes to settings of this run, never to the user's.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
