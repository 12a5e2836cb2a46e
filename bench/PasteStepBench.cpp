// The parts of one paste into another application, measured one by one through the platform layer
// the text injector uses: the focus check over the accessibility bus, the trust check, saving the
// clipboard's formats from their owner, writing the text, and the keystroke until the target has
// fetched the text and shows it. Needs a desktop:
//   scripts/desktop-session build/rel/bench/bench_PasteStep
#include "Features/TextInsertion/TextInjector.h"
#include "Platform/Accessibility.h"
#include "Platform/KeystrokeSender.h"
#include "Platform/Pasteboard.h"
#include "Support/DesktopTools.h"
#include "Support/PasteTargetProcess.h"
#include "Support/ToolkitAccessibility.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace DesktopTools;

namespace {

double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

std::optional<TextInjector::Target> captureField(qint64 pid)
{
    std::optional<TextInjector::Target> target;
    waitUntil([&] {
        target = TextInjector::Target::capture();
        return target && target->pid == pid;
    }, 20000);
    return target && target->pid == pid ? target : std::nullopt;
}

void BM_PasteSteps(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("run under scripts/desktop-session");
        return;
    }
    ToolkitAccessibility accessibility;
    PasteTarget helper;
    const auto target = helper.waitFor("ready") ? captureField(helper.pid()) : std::nullopt;
    if (!target) {
        state.SkipWithError("the helper's field never became the target");
        return;
    }
    Pasteboard& pasteboard = Pasteboard::shared();
    KeystrokeSender& keystrokes = KeystrokeSender::shared();
    std::map<std::string, std::vector<double>> parts;
    int round = 0;
    for (auto _ : state) {
        // The clipboard belongs to another application, with text and an image, as it usually does.
        helper.send("set-clipboard");
        helper.send("select-all");
        if (!helper.waitFor("clipboard-set")) {
            state.SkipWithError("the helper did not take the clipboard");
            break;
        }
        const QString text = QStringLiteral("dictated text %1").arg(++round);
        QElapsedTimer whole;
        whole.start();
        bool ok = true;
        // The check made four times per paste, and the search for the focus it used to repeat.
        parts["focus_check_ms"].push_back(timed([&] { ok = ok && target->matchesCurrentFocus(); }));
        parts["focus_search_ms"].push_back(timed([&] { ok = ok && Accessibility::shared().focusedElement(target->pid); }));
        parts["trust_check_ms"].push_back(timed([&] { ok = ok && Accessibility::shared().isTrusted(); }));
        parts["keystroke_check_ms"].push_back(timed([&] { ok = ok && keystrokes.canSendPaste(); }));
        QList<Pasteboard::Item> saved;
        parts["save_clipboard_ms"].push_back(timed([&] { saved = pasteboard.items(); }));
        parts["set_text_ms"].push_back(timed([&] { ok = ok && pasteboard.setString(text); }));
        parts["read_back_ms"].push_back(timed([&] { ok = ok && pasteboard.string() == text; }));
        parts["keystroke_ms"].push_back(timed([&] { ok = ok && keystrokes.sendPaste(); }));
        std::optional<QString> shown;
        parts["until_shown_ms"].push_back(timed([&] { shown = helper.waitFor("text:" + text, 10000, 1); }));
        state.SetIterationTime(double(whole.nsecsElapsed()) / 1e9);
        if (!ok || !shown) {
            state.SkipWithError("a step failed");
            break;
        }
        pasteboard.setItems(saved);
    }
    for (const auto& [name, values] : parts) {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        state.counters[name] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
}
BENCHMARK(BM_PasteSteps)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
