#include "Features/Chat/ChatHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

constexpr int conversationCount = 1000;
// A long working session: 200 questions with answers of a few paragraphs.
constexpr int longConversationTurns = 200;

ChatRecord makeConversation(int index, int turns)
{
    ChatRecord record { QUuid::createUuid(), QStringLiteral("Planning the quarterly review, part %1").arg(index),
        QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(index) * 600), {} };
    for (int turn = 0; turn < turns; ++turn) {
        record.messages.append({ ChatMessage::Role::user, QStringLiteral("Can you tighten the second paragraph?") });
        record.messages.append({ ChatMessage::Role::assistant,
            QStringLiteral("Here is a tighter version that keeps every figure and the closing request. ").repeated(12) });
    }
    return record;
}

struct History {
    QTemporaryDir dir;
    QString index = dir.filePath(QStringLiteral("chat-history/index.json"));
    QUuid longConversation;

    History()
    {
        ChatHistory history(index);
        for (int i = 0; i < conversationCount; ++i)
            history.save(makeConversation(i, 3));
        const ChatRecord last = makeConversation(conversationCount, longConversationTurns);
        longConversation = last.id;
        history.save(last);
        history.flush();
    }
};

History& history()
{
    static History shared;
    return shared;
}

} // namespace

// The chat panel's sidebar asks for the list when it first opens: the index is read, no conversation.
static void BM_FirstSummaries(benchmark::State& state)
{
    const QString index = history().index;
    for (auto _ : state) {
        ChatHistory store(index);
        benchmark::DoNotOptimize(store.summaries().size());
    }
}
BENCHMARK(BM_FirstSummaries)->Unit(benchmark::kMillisecond);

// Every answer ends in a save: the conversation's file and the whole index are rewritten.
static void BM_SaveWithThousandListed(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString index = dir.filePath(QStringLiteral("chat-history/index.json"));
    QDir().mkpath(dir.filePath(QStringLiteral("chat-history")));
    QFile::copy(history().index, index);
    ChatHistory store(index);
    store.summaries();
    ChatRecord record = makeConversation(0, 10);
    for (auto _ : state) {
        store.save(record);
        store.flush();
    }
}
BENCHMARK(BM_SaveWithThousandListed)->Unit(benchmark::kMillisecond);

// Opening a conversation from the sidebar reads its file.
static void BM_RecordOfLongConversation(benchmark::State& state)
{
    ChatHistory store(history().index);
    const QUuid id = history().longConversation;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.record(id)->messages.size());
}
BENCHMARK(BM_RecordOfLongConversation)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
