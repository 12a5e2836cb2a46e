#include "Features/Speech/AudioPCMEncoder.h"
#include "Platform/AudioFile.h"
#include "Platform/Linux/PocketSphinxRecognizer.h"
#include "Support/SpeechSamples.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

namespace {

// Everyday sentences spoken by flite; the word accuracy is measured on each, and the long
// recording repeats them to 30 s.
const QStringList sentences = {
    "the weather is nice today",
    "turn off the lights in the kitchen",
    "please send me an email tomorrow morning",
    "open the file and save it",
    "hello this is a test of speech recognition",
    "call my mother when you get home",
    "what time is the meeting on friday",
    "remind me to buy milk and bread",
};

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString sentencePath(int index)
{
    return folder().filePath(QStringLiteral("sentence%1.wav").arg(index));
}

QByteArray pcmOf(const QString& path)
{
    auto file = AudioFile::open(path);
    if (!file || file->processingFormat() != AudioFormat::speech())
        return {};
    auto buffer = AudioPCMBuffer::make(AudioFormat::speech(), int(file->length()));
    if (!buffer || !file->read(*buffer))
        return {};
    return buffer->bytes();
}

// The sentences, then a 30-second recording of them one after another with short pauses.
QString thirtySeconds()
{
    static const QString path = [] {
        QByteArray pcm;
        QList<QByteArray> spoken;
        for (int i = 0; i < sentences.size(); ++i) {
            if (!SpeechSamples::speak(sentences[i], sentencePath(i)))
                return QString();
            spoken.append(pcmOf(sentencePath(i)));
        }
        const qsizetype length = 30 * 32000;
        for (int i = 0; pcm.size() < length; ++i)
            pcm += spoken[i % spoken.size()] + QByteArray(8000, '\0');
        const QString out = folder().filePath(QStringLiteral("thirty-seconds.wav"));
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly) || file.write(AudioPCMEncoder::wav(pcm.left(length))) < 0)
            return QString();
        return out;
    }();
    return path;
}

QString recognise(SystemSpeechRecognizer& recognizer, const QString& path)
{
    std::mutex mutex;
    std::condition_variable done;
    std::optional<QString> text;
    auto task = recognizer.recognize(
        {SystemSpeechRecognizer::Request::Source::file, QUrl::fromLocalFile(path)},
        [&](std::optional<SystemSpeechRecognizer::Result> result, std::optional<SystemSpeechRecognizer::Error> error) {
            std::lock_guard guard(mutex);
            if (error)
                text = QString();
            else if (result && result->isFinal)
                text = result->formattedText;
            done.notify_all();
        });
    std::unique_lock guard(mutex);
    done.wait(guard, [&] { return text.has_value(); });
    return *text;
}

// Word-level edit distance between what was said and what was heard.
int wordErrors(const QStringList& said, const QStringList& heard)
{
    std::vector<int> row(size_t(heard.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= said.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (said[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// Word errors of what was heard against the sentence said.
int errorsIn(const QString& sentence, const QString& heard)
{
    return wordErrors(sentence.split(' '), heard.split(' ', Qt::SkipEmptyParts));
}

// What a live recognition answered, and how long it took from the end of the audio.
struct LiveAnswer {
    QString text;
    double finalStepMs = 0;
};

// Hands the recording over as a microphone would, in 100 ms buffers, and waits as long as it
// lasts, as a speaker would take to say it, so the decoder has kept up; then ends the audio and
// times the final answer.
LiveAnswer recogniseLive(SystemSpeechRecognizer& recognizer, const QByteArray& pcm)
{
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable done;
    std::optional<QString> text;
    Clock::time_point answered;
    auto task = recognizer.recognize(
        {}, [&](std::optional<SystemSpeechRecognizer::Result> result, std::optional<SystemSpeechRecognizer::Error> error) {
            std::lock_guard guard(mutex);
            if (error)
                text = QString();
            else if (result && result->isFinal)
                text = result->formattedText;
            else
                return;
            answered = Clock::now();
            done.notify_all();
        });
    const qsizetype bufferBytes = 3200; // 100 ms of 16 kHz 16-bit mono
    for (qsizetype at = 0; at < pcm.size(); at += bufferBytes) {
        if (auto buffer = AudioPCMBuffer::fromBytes(AudioFormat::speech(), pcm.mid(at, bufferBytes)))
            task->append(*buffer);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pcm.size() / 32));
    const Clock::time_point ended = Clock::now();
    task->endAudio();
    std::unique_lock guard(mutex);
    done.wait(guard, [&] { return text.has_value(); });
    return {*text, std::chrono::duration<double, std::milli>(answered - ended).count()};
}

} // namespace

// Time to recognise 30 s of speech with the general English model, from a loaded decoder;
// real_time_factor is that time over 30 s.
static void BM_RecognizerRealTimeFactor(benchmark::State& state)
{
    const QString path = thirtySeconds();
    auto recognizer = SystemSpeechRecognizer::make(QLocale("en_US"));
    if (path.isEmpty() || !recognizer) {
        state.SkipWithError("no speech recording or no installed English model");
        return;
    }
    recognise(*recognizer, sentencePath(0)); // loads the model once
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(recognise(*recognizer, path));
        seconds += timer.nsecsElapsed() / 1e9;
    }
    state.counters["real_time_factor"] = seconds / double(state.iterations()) / 30.0;
}
BENCHMARK(BM_RecognizerRealTimeFactor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Word accuracy (1 - word error rate) of the general English model over the sentences.
static void BM_RecognizerWordAccuracy(benchmark::State& state)
{
    auto recognizer = SystemSpeechRecognizer::make(QLocale("en_US"));
    if (thirtySeconds().isEmpty() || !recognizer) {
        state.SkipWithError("no speech recording or no installed English model");
        return;
    }
    int words = 0;
    int errors = 0;
    for (auto _ : state) {
        words = errors = 0;
        for (int i = 0; i < sentences.size(); ++i) {
            words += int(sentences[i].count(' ')) + 1;
            errors += errorsIn(sentences[i], recognise(*recognizer, sentencePath(i)));
        }
    }
    state.counters["words"] = words;
    state.counters["word_accuracy"] = 1.0 - double(errors) / std::max(words, 1);
}
BENCHMARK(BM_RecognizerWordAccuracy)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each choice of the decoder's passes after the first: word accuracy over the sentences from
// their files and live, and the final step, from the end of live audio that the decoder has kept
// up with to the final text, over every sentence three times. The decoder's feature normalisation
// follows the last seconds it heard, which moves a word or two; so each choice first hears the
// 30-second recording and all start alike, whatever ran before.
static void BM_RecognizerPasses(benchmark::State& state)
{
    auto model = PocketSphinxRecognizer::installedModel(QLocale("en_US"));
    if (thirtySeconds().isEmpty() || !model) {
        state.SkipWithError("no speech recording or no installed English model");
        return;
    }
    model->passes = {state.range(0) != 0, state.range(1) != 0};
    PocketSphinxRecognizer recognizer(*model);
    QList<QByteArray> spoken;
    for (int i = 0; i < sentences.size(); ++i)
        spoken.append(pcmOf(sentencePath(i)));
    recognise(recognizer, thirtySeconds()); // loads the model
    const int repetitions = 3;
    int words = 0;
    int fileErrors = 0;
    int liveErrors = 0;
    std::vector<double> finalSteps;
    for (auto _ : state) {
        words = fileErrors = liveErrors = 0;
        finalSteps.clear();
        for (int i = 0; i < sentences.size(); ++i) {
            words += int(sentences[i].count(' ')) + 1;
            fileErrors += errorsIn(sentences[i], recognise(recognizer, sentencePath(i)));
        }
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            for (int i = 0; i < sentences.size(); ++i) {
                const LiveAnswer answer = recogniseLive(recognizer, spoken[i]);
                liveErrors += errorsIn(sentences[i], answer.text);
                finalSteps.push_back(answer.finalStepMs);
            }
        }
    }
    std::sort(finalSteps.begin(), finalSteps.end());
    const size_t n = finalSteps.size();
    state.counters["word_accuracy"] = 1.0 - double(fileErrors) / std::max(words, 1);
    state.counters["live_word_accuracy"] = 1.0 - double(liveErrors) / std::max(words * repetitions, 1);
    state.counters["final_step_median_ms"] = n % 2 ? finalSteps[n / 2] : (finalSteps[n / 2 - 1] + finalSteps[n / 2]) / 2;
    state.counters["final_step_mean_ms"] = std::accumulate(finalSteps.begin(), finalSteps.end(), 0.0) / double(n);
    state.counters["final_step_max_ms"] = finalSteps.back();
}
BENCHMARK(BM_RecognizerPasses)
    ->ArgNames({"flat", "bestpath"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
