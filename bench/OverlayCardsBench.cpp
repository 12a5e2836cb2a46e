#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeSelectionHistory.h"
#include "Fakes/FakeTextInjector.h"
#include "Features/Chat/ChatModels.h"
#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/VoiceAssistant/VoiceAssistantView.h"
#include "Features/VoiceAssistant/VoiceQuestionPhase.h"
#include "Features/VoiceAssistant/VoiceQuestionState.h"
#include "Support/LoopbackLLMService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{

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

// The main thread's share of a core while the card stays on the screen, one second per iteration.
void measure(benchmark::State& state)
{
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

// The voice assistant's card in the default style while it listens, with levels arriving twenty
// times a second as from a microphone.
void BM_VoiceCardListeningMainThreadPerSecond(benchmark::State& state)
{
    LoopbackLLMService service;
    ChatModels models { service.defaults, ChatModels::makeSession(service.http), QStringLiteral("voiceAssistant"),
        service.scheduler };
    VoiceAssistantView card { models, service.refiner };
    card.resize(560, 360);
    card.show();
    const VoiceQuestionState listening { {}, 1, false, {}, {}, std::nullopt, false, {}, false, false, "Open in Chat" };
    card.render(listening, VoiceQuestionPhase::recording(), QStringLiteral("Ctrl"));
    card.setPresented(true);
    int step = 0;
    QTimer levels;
    levels.setInterval(50);
    QObject::connect(&levels, &QTimer::timeout,
        [&] { card.recordingFeedback().updateAudioLevel(0.35 + 0.4 * double(++step % 5) / 4); });
    levels.start();
    run(800);
    measure(state);
}
BENCHMARK(BM_VoiceCardListeningMainThreadPerSecond)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The selection assistant's card in the default style, open over a selection and waiting for an
// instruction.
void BM_SelectionCardOpenMainThreadPerSecond(benchmark::State& state)
{
    FakeDesktop desktop;
    LoopbackLLMService service;
    FakeTextInjector injector;
    FakeSelectionHistory history;
    SelectionInstructions instructions { service.defaults };
    SelectionTransformer transformer { SelectionTransformer::makeSession(service.http) };
    ChatModels models { service.defaults, ChatModels::makeSession(service.http),
        ChatModels::selectionAssistantNamespace, service.scheduler };
    SelectionAssistantView card { service.refiner, transformer, injector, models, history, instructions };
    card.resize(560, 420);
    card.QWidget::show();
    const SelectedTextContext context { TextInjector::Target { 4242, FakeAccessibility::element(7),
                                            TextInjector::Target::Validation::focusedElement, "kate", "Kate" },
        "Hello world", std::nullopt };
    card.show(context, std::nullopt, false, std::nullopt);
    card.setPresented(true);
    run(800);
    measure(state);
}
BENCHMARK(BM_SelectionCardOpenMainThreadPerSecond)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
