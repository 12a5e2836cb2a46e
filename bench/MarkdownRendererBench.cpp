#include "Features/Markdown/MarkdownRenderer.h"

#include <QApplication>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

// A model answer with every kind of block, repeated to the size asked for.
QString answerOfSize(qsizetype size)
{
    const QString section = QString::fromUtf8(
        "## Step %1\n"
        "The change keeps **every** record and writes the file *atomically*, see `AtomicFile::commit` and "
        "[the notes](https://example.com/notes). A longer sentence follows so that the paragraph wraps "
        "the way a model's prose does, with a ~~mistake~~ correction and some 中文 text.\n"
        "\n"
        "- first point with `code`\n"
        "  - nested point\n"
        "1. numbered point\n"
        "> a quoted remark\n"
        "\n"
        "| Name | Size | Kind |\n"
        "|:-----|-----:|------|\n"
        "| main.cpp | 120 | source |\n"
        "| view.cpp | 86 | source |\n"
        "\n"
        "```cpp\n"
        "int main(int argc, char** argv)\n"
        "{\n"
        "    return run(argc, argv);\n"
        "}\n"
        "```\n"
        "---\n");
    QString answer;
    for (int i = 0; answer.size() < size; ++i)
        answer += section.arg(i);
    answer.truncate(size);
    return answer;
}

const MarkdownRenderer::Colors colors{Qt::black, Qt::blue, QColor(0, 0, 0, 26)};

// A 200 KB answer as it streams in, rendered after every 20 characters.
void BM_StreamAnswerIn20CharacterSteps(benchmark::State& state)
{
    const QString answer = answerOfSize(200 * 1024);
    for (auto _ : state) {
        QTextDocument document;
        MarkdownRenderer renderer(document, colors);
        for (qsizetype at = 20; at < answer.size() + 20; at += 20)
            renderer.render(answer.left(std::min(at, answer.size())));
        benchmark::DoNotOptimize(document.characterCount());
    }
    state.counters["renders"] = double((answer.size() + 19) / 20);
}
BENCHMARK(BM_StreamAnswerIn20CharacterSteps)->Unit(benchmark::kMillisecond);

// One render of a whole 1 MB document.
void BM_RenderWholeDocument(benchmark::State& state)
{
    const QString answer = answerOfSize(1024 * 1024);
    for (auto _ : state) {
        QTextDocument document;
        MarkdownRenderer renderer(document, colors);
        renderer.render(answer);
        benchmark::DoNotOptimize(document.characterCount());
    }
}
BENCHMARK(BM_RenderWholeDocument)->Unit(benchmark::kMillisecond);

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
