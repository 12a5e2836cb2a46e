#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeSelectionHistory.h"
#include "Fakes/FakeTextInjector.h"
#include "Features/Chat/ChatModels.h"
#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

// The card's answer streamed from a loopback service as 6,000 pieces of a few characters, 200 of
// them arriving within each 1/30 s frame. Each frame the card shows what arrived with one
// transcript redraw; the time of that redraw is what the reader's frame rate depends on.
void BM_TranscriptRedrawPerFrameUnderAFastStream(benchmark::State& state)
{
    constexpr int pieces = 6000;
    constexpr int piecesPerFrame = 200;
    FakeDesktop desktop;
    desktop.workspace.frontmost = Workspace::RunningApplication {4242, "kate", "Kate"};
    desktop.accessibility.focusedElements[4242] = 7;
    desktop.accessibility.selections[7] = "Hello world";
    LoopbackLLMService service;
    const LLMRefiner::Configuration configuration(service.server.url("/v1").toString(), "sk-bench", "bench-model",
        LLMRefiner::Provider::compatible, {}, {}, false, true, false, 4096,
        LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
    service.refiner.saveProfile("a", "Bench", configuration, false, true);
    FakeTextInjector injector;
    FakeSelectionHistory history;
    SelectionInstructions instructions {service.defaults};
    SelectionTransformer transformer {SelectionTransformer::makeSession(service.http)};
    ChatModels models {service.defaults, ChatModels::makeSession(service.http), ChatModels::selectionAssistantNamespace,
        service.scheduler};
    ManualScheduler frames;
    const SelectedTextContext context {TextInjector::Target {4242, FakeAccessibility::element(7),
                                           TextInjector::Target::Validation::focusedElement, "kate", "Kate"},
        "Hello world", std::nullopt};

    double total = 0;
    double slowest = 0;
    qsizetype redraws = 0;
    for (auto _ : state) {
        SelectionAssistantView card {service.refiner, transformer, injector, models, history, instructions, frames};
        card.resize(560, 420);
        card.QWidget::show();
        card.show(context, std::nullopt, false, std::nullopt);
        LoopbackHttpServer::Response open = LoopbackHttpServer::Response::stream({});
        open.keepStreaming = true;
        service.server.enqueue(open);
        const int before = service.server.requestCount();
        card.submit("Explain");
        DesktopTools::waitUntil([&] { return service.server.requestCount() > before; });
        for (int sent = 0; sent < pieces; sent += piecesPerFrame) {
            QByteArray burst;
            qsizetype expected = 0;
            for (int i = sent; i < sent + piecesPerFrame; ++i) {
                const QString piece = (i % 40 == 39) ? QStringLiteral("word\n\n") : QStringLiteral("word ");
                burst += LoopbackLLMService::event(piece);
                expected += piece.size();
            }
            service.server.sendChunk(burst);
            DesktopTools::waitUntil([&] { return card.pendingStream().size() == expected; }, 10000, 1);
            const auto start = std::chrono::steady_clock::now();
            frames.advance(1.0 / 30);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            total += seconds;
            slowest = std::max(slowest, seconds);
            ++redraws;
        }
        card.stopGeneration();
        service.server.closeConnections();
    }
    state.counters["redraws"] = double(redraws) / double(state.iterations());
    state.counters["mean_redraw_ms"] = total / double(redraws) * 1000;
    state.counters["slowest_redraw_ms"] = slowest * 1000;
}
BENCHMARK(BM_TranscriptRedrawPerFrameUnderAFastStream)->Unit(benchmark::kMillisecond)->Iterations(2);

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
