#include "Features/FileTranscription/FileAudioSegments.h"
#include "Features/FileTranscription/FileMediaReader.h"
#include "Support/MediaSamples.h"
#include "Support/ProcessMemory.h"
#include "Support/SpeechSamples.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

// The kinds of file measured: ten seconds of speech in 16 kHz WAV, looped to the length wanted and
// encoded once into each kind.
struct Kind {
    const char* extension;
    QStringList encoding;
};
const QList<Kind> kinds = {
    {"wav", {"-c:a", "pcm_s16le"}},
    {"mp3", {"-c:a", "libmp3lame", "-b:a", "64k", "-ar", "44100", "-ac", "2"}},
    {"m4a", {"-c:a", "aac", "-ar", "44100", "-ac", "2"}},
    {"flac", {"-c:a", "flac", "-ar", "44100", "-ac", "2"}},
    {"mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ar", "44100", "-ac", "2"}},
};

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A file of that kind lasting minutes; made once.
QString fixture(int kind, int minutes)
{
    const QString extension = kinds[kind].extension;
    const QString looped = folder().filePath(QString("%1min.%2").arg(minutes).arg(extension));
    if (QFile::exists(looped))
        return looped;
    const QString speech = folder().filePath("speech.wav");
    const QString ten = folder().filePath("ten.wav");
    if (!QFile::exists(ten)
        && !(SpeechSamples::speak("the weather is nice today", speech)
             && MediaSamples::ffmpeg({"-i", speech, "-af", "apad=whole_dur=10", "-t", "10", "-c:a", "pcm_s16le", ten})))
        return {};
    QStringList arguments;
    if (extension == "mp4")
        arguments << "-f" << "lavfi" << "-i" << QString("color=c=blue:s=160x120:r=5:d=%1").arg(minutes * 60);
    arguments << "-stream_loop" << QString::number(minutes * 6 - 1) << "-i" << ten;
    if (extension == "mp4")
        arguments << "-map" << "0:v" << "-map" << "1:a";
    arguments << kinds[kind].encoding << "-t" << QString::number(minutes * 60) << looped;
    if (!MediaSamples::ffmpeg(arguments))
        return {};
    return looped;
}

} // namespace

// Inspection, decoding and planning of a whole file (at the system recogniser's 50 s segments):
// realtime_x is the file's length over the time taken; peak_rss_mib the process's peak while it ran.
static void BM_InspectPrepareAndPlan(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const int minutes = int(state.range(1));
    const QString path = fixture(kind, minutes);
    if (path.isEmpty()) {
        state.SkipWithError("could not make the fixture");
        return;
    }
    const FileTranscriptionLimits limits(SpeechConfiguration::Provider::apple);
    double seconds = 0;
    qint64 bytes = 0;
    int progressCalls = 0;
    qsizetype segments = 0;
    double peak = 0;
    for (auto _ : state) {
        FileTranscriptionCancellation cancellation;
        progressCalls = 0;
        ProcessMemory::resetPeak();
        QElapsedTimer timer;
        timer.start();
        const auto info = FileMediaReader::inspect(QUrl::fromLocalFile(path), cancellation);
        const auto audio = info ? FileMediaReader::prepare(info.value(), limits, cancellation, [&](double) { ++progressCalls; })
                                : Result<PreparedFileAudio, AnyError>(info.error());
        if (!audio) {
            state.SkipWithError(audio.error().localizedDescription().toStdString().c_str());
            return;
        }
        const auto plan = FileAudioSegments::plan(audio.value(), limits, cancellation);
        seconds = timer.nsecsElapsed() / 1e9;
        peak = ProcessMemory::peakResidentMiB();
        bytes = audio.value().frames * 2;
        segments = plan ? plan.value().size() : -1;
        audio.value().remove();
    }
    state.SetLabel(kinds[kind].extension);
    state.counters["realtime_x"] = minutes * 60 / seconds;
    state.counters["peak_rss_mib"] = peak;
    state.counters["pcm_bytes"] = double(bytes);
    state.counters["progress_calls"] = progressCalls;
    state.counters["segments"] = double(segments);
}
BENCHMARK(BM_InspectPrepareAndPlan)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {10, 60}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// From setting the cancel flag halfway through decoding an hour of AAC to prepare returning with
// its job folder removed.
static void BM_CancelToClean(benchmark::State& state)
{
    const QString path = fixture(2, 60);
    FileTranscriptionCancellation inspecting;
    const auto info = FileMediaReader::inspect(QUrl::fromLocalFile(path), inspecting);
    if (!info) {
        state.SkipWithError("could not inspect the fixture");
        return;
    }
    double latency = 0;
    bool clean = false;
    for (auto _ : state) {
        FileTranscriptionCancellation cancellation;
        std::atomic<bool> halfway = false;
        std::thread decoding([&] {
            FileMediaReader::prepare(info.value(), FileTranscriptionLimits(SpeechConfiguration::Provider::apple),
                                     cancellation, [&](double value) {
                                         if (value >= 0.5)
                                             halfway = true;
                                     });
        });
        while (!halfway)
            std::this_thread::yield();
        QElapsedTimer timer;
        timer.start();
        cancellation.cancel();
        decoding.join();
        latency = timer.nsecsElapsed() / 1e6;
        clean = QDir(FileMediaReader::temporaryRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
    }
    state.counters["latency_ms"] = latency;
    state.counters["clean"] = clean ? 1 : 0;
}
BENCHMARK(BM_CancelToClean)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("TMPDIR", QFile::encodeName(folder().path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    FileMediaReader::cleanTemporaryFiles();
    return 0;
}
