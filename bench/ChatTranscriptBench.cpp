#include "Features/Chat/ChatConversation.h"
#include "Features/Chat/ChatHistoryList.h"
#include "Features/Chat/ChatHistoryStoring.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Support/LoopbackLLMService.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// A model's answer with prose, code blocks and a table, repeated to the size asked for.
QString answerOfSize(qsizetype size)
{
    const QString section = QString::fromUtf8(
        "### Step %1\n"
        "The change keeps **every** record and writes the file *atomically*, see `AtomicFile::commit`.\n"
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
        "- a point with `code`\n\n");
    QString answer;
    for (int i = 0; answer.size() < size; ++i)
        answer += section.arg(i);
    answer.truncate(size);
    return answer;
}

VoiceQuestionState streaming(const QString& answer)
{
    return {{{VoiceQuestionMessage::Role::user, "Explain the change"}, {VoiceQuestionMessage::Role::assistant, answer}},
            1, true, {}, {}, std::nullopt, false, {}, false, false, "Open in Chat"};
}

// A 20,000-character answer as it streams in 40-character pieces, one render per piece, in a
// transcript as wide as the chat panel's. A reader notices the slow renders: the counters give the
// median, the 95th percentile, the slowest and the last (the whole answer) in milliseconds.
void BM_RenderWhileAnAnswerGrows(benchmark::State& state)
{
    const QString answer = answerOfSize(20000);
    std::vector<double> durations;
    double last = 0;
    for (auto _ : state) {
        ChatTranscriptView view;
        view.resize(1000, 700);
        view.show();
        for (qsizetype at = 40; at < answer.size() + 40; at += 40) {
            const auto start = std::chrono::steady_clock::now();
            view.render(streaming(answer.left(std::min(at, answer.size()))));
            last = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            durations.push_back(last);
        }
    }
    std::sort(durations.begin(), durations.end());
    const auto at = [&](double share) { return durations[std::size_t(share * double(durations.size() - 1))]; };
    state.counters["renders"] = double(durations.size()) / double(state.iterations());
    state.counters["median_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["slowest_ms"] = durations.back();
    state.counters["last_ms"] = last;
}
BENCHMARK(BM_RenderWhileAnAnswerGrows)->Unit(benchmark::kMillisecond)->Iterations(3);

// A thousand saved conversations, listed newest first as the history's index lists them, so the
// figures are the sidebar's own.
class ThousandConversations final : public ChatHistoryStoring {
public:
    ThousandConversations()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 1000; ++i)
            listed.append({QUuid::createUuid(), QString("Conversation %1 about the quarterly plans").arg(i),
                           now.addSecs(-60 * i)});
    }

    QList<ChatRecordSummary> summaries() override { return listed; }
    void save(const ChatRecord& record) override
    {
        listed.removeIf([&](const ChatRecordSummary& summary) { return summary.id == record.id; });
        listed.prepend(ChatRecordSummary::of(record));
    }
    std::optional<ChatRecord> record(const QUuid&) override { return std::nullopt; }
    void remove(const QUuid&) override { }
    void clear() override { }
    void flush() override { }

    QList<ChatRecordSummary> listed;
};

// The sidebar listing a thousand saved conversations, drawn once.
void BM_ListAThousandConversations(benchmark::State& state)
{
    LoopbackLLMService service;
    ThousandConversations history;
    ChatConversation chat {service.refiner, nullptr, &history, ChatConversation::makeSession(service.http), 1.0 / 15,
                           service.scheduler};
    for (auto _ : state) {
        ChatHistoryList list(chat, service.scheduler);
        list.resize(250, 700);
        list.show();
        list.render();
        QApplication::processEvents();
        benchmark::DoNotOptimize(list.rows().size());
    }
}
BENCHMARK(BM_ListAThousandConversations)->Unit(benchmark::kMillisecond);

// After every answer its conversation moves to the top of the thousand and the list is drawn again.
void BM_RelistAThousandAfterAnAnswer(benchmark::State& state)
{
    LoopbackLLMService service;
    ThousandConversations history;
    ChatConversation chat {service.refiner, nullptr, &history, ChatConversation::makeSession(service.http), 1.0 / 15,
                           service.scheduler};
    ChatHistoryList list(chat, service.scheduler);
    list.resize(250, 700);
    list.show();
    list.render();
    QApplication::processEvents();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int answers = 0;
    for (auto _ : state) {
        const ChatRecordSummary oldest = history.listed.last();
        history.save({oldest.id, oldest.title, now.addSecs(++answers), {}});
        list.render();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_RelistAThousandAfterAnAnswer)->Unit(benchmark::kMillisecond);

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
