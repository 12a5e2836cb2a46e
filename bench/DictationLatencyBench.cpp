// The running application on a desktop: how long after the trigger key goes up the dictated text
// is in the field, split into the recogniser's part and the rest, and what the idle application
// costs in memory and processor time. Needs a desktop with the virtual microphone and a test build
// (for the paste_target helper):
//   scripts/desktop-session build/release/bench/bench_DictationLatency
#include "Support/DesktopTools.h"
#include "Support/LongHistory.h"
#include "Support/SpeechSamples.h"
#include "Support/ToolkitAccessibility.h"
#include "Features/History/VoiceHistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <unistd.h>

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace DesktopTools;

namespace {

const QString sentence = QStringLiteral("turn off the lights in the kitchen");

// A child whose output lines are stamped with the moment this process read them.
class Child {
public:
    struct Line {
        QString text;
        double at; // milliseconds on clock
    };

    Child(const QElapsedTimer& clock) : clock(clock) {}
    ~Child()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }

    void start(const QString& program, const QProcessEnvironment& environment)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, {});
    }
    void send(const QString& line) { process.write((line + '\n').toUtf8()); }
    qint64 pid() const { return process.processId(); }

    // The first line from index on that starts with prefix. Lines are stamped when read, so the
    // wait looks often.
    std::optional<Line> waitFor(const QString& prefix, qsizetype& index, int timeoutMs = 60000)
    {
        std::optional<Line> found;
        waitUntil([&] {
            read();
            for (; index < lines.size(); ++index) {
                if (lines[index].text.contains(prefix)) {
                    found = lines[index++];
                    return true;
                }
            }
            return false;
        }, timeoutMs, 2);
        return found;
    }
    qsizetype end()
    {
        read();
        return lines.size();
    }

private:
    void read()
    {
        while (process.canReadLine() || process.waitForReadyRead(0)) {
            if (!process.canReadLine())
                break;
            lines.append({QString::fromUtf8(process.readLine()).trimmed(), double(clock.nsecsElapsed()) / 1e6});
        }
    }

    const QElapsedTimer& clock;
    QProcess process;
    QList<Line> lines;
};

struct Desktop {
    Display* display = XOpenDisplay(nullptr);
    ~Desktop()
    {
        if (display)
            XCloseDisplay(display);
    }
    void key(KeySym keysym, bool down) const
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down, CurrentTime);
        XSync(display, False);
    }
};

// Resident memory in MiB and processor time in seconds of a process.
std::pair<double, double> usage(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    double rss = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    double cpu = 0;
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command name, which may hold spaces; utime and stime are fields 14 and 15.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            cpu = (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return {rss, cpu};
}

// Processor time in seconds of each thread of a process, by thread id, with the thread's name.
QMap<qint64, std::pair<QString, double>> threadTimes(qint64 pid)
{
    QMap<qint64, std::pair<QString, double>> times;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + '/' + tid + "/comm");
        QFile stat(tasks + '/' + tid + "/stat");
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            times[tid.toLongLong()] = {QString::fromUtf8(comm.readAll().trimmed()),
                (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK))};
    }
    return times;
}

// A memory figure from /proc/<pid>/status in MiB.
double statusMiB(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Idle cost over a window of seconds, once what was under way has settled (the pill's dismissal,
// the clipboard's return): memory at its end and the share of one core used. The threads that used
// any time in the window are printed with their share, so that the figure can be explained.
void measureIdle(benchmark::State& state, qint64 pid, const char* name, int seconds)
{
    waitUntil([] { return false; }, 5000);
    const auto before = usage(pid);
    const auto threadsBefore = threadTimes(pid);
    waitUntil([] { return false; }, seconds * 1000);
    const auto after = usage(pid);
    const auto threadsAfter = threadTimes(pid);
    state.counters[std::string(name) + "_rss_MiB"] = after.first;
    state.counters[std::string(name) + "_cpu_pct"] = 100 * (after.second - before.second) / seconds;

    std::printf("%s: %.2f %% of a core over %d s; memory %.0f MiB in all, %.0f MiB resident (%.0f anonymous, "
                "%.0f file-backed)\n",
        name, 100 * (after.second - before.second) / seconds, seconds, statusMiB(pid, "VmSize"), after.first,
        statusMiB(pid, "RssAnon"), statusMiB(pid, "RssFile"));
    std::vector<std::pair<double, QString>> busy;
    for (auto thread = threadsAfter.begin(); thread != threadsAfter.end(); ++thread) {
        const double used = thread->second - threadsBefore.value(thread.key(), {QString(), 0.0}).second;
        if (used > 0)
            busy.emplace_back(100 * used / seconds, QStringLiteral("%1 (%2)").arg(thread->first).arg(thread.key()));
    }
    std::sort(busy.begin(), busy.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [share, thread] : busy)
        std::printf("  %6.2f %%  %s\n", share, qPrintable(thread));
    if (busy.empty())
        std::printf("  no thread used any processor time\n");
    std::fflush(stdout);
}


// The application and a field to dictate into, with a fresh configuration.
class Session {
public:
    Session() : app(clock), field(clock)
    {
        clock.start();
        environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
        environment.insert("XDG_DATA_HOME", home.path() + "/data");
        environment.insert("XDG_CACHE_HOME", home.path() + "/cache");
    }

    bool start()
    {
        QProcessEnvironment fieldEnvironment = QProcessEnvironment::systemEnvironment();
        fieldEnvironment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        field.start(helperBinary("paste_target"), fieldEnvironment);
        qsizetype index = 0;
        if (!field.waitFor("ready", index))
            return false;
        const double launched = now();
        app.start(tolvaneBinary(), environment);
        qsizetype logIndex = 0;
        const auto shown = app.waitFor("[AppDelegate] Status item shown", logIndex);
        if (shown)
            launchToTrayMs = shown->at - launched;
        return shown.has_value();
    }
    void seedHistory(int size) { LongHistory::write(home.path() + "/data/Tolvane/voice-history-v1.json", size); }

    bool makeSpeech()
    {
        const QString spoken = home.filePath("spoken.wav");
        return SpeechSamples::speak(sentence, spoken) && run("sox", {spoken, speechPath(), "pad", "0.4", "0.4"});
    }
    QString speechPath() const { return home.filePath("speech.wav"); }

    bool microphoneOpen() const
    {
        const auto streams = run("pactl", {"list", "source-outputs"});
        return streams && streams->contains(QStringLiteral("application.process.id = \"%1\"").arg(app.pid()));
    }

    double now() const { return double(clock.nsecsElapsed()) / 1e6; }

    QElapsedTimer clock;
    QTemporaryDir home;
    double launchToTrayMs = 0;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Child app;
    Child field;
    Desktop desktop;
};

// Key release to text in the field. The application logs its state changes; the time from its
// "processing" (it saw the release) to "delivering" (the final text is in and recorded in the
// history) is the recogniser's: the engine closing the microphone, the last audio decoded and the
// final hypothesis. The rest is the key tap before and the paste after.
void keyReleaseToText(benchmark::State& state, int historySize)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("TOLVANE_TEST_SINK")) {
        state.SkipWithError("run under scripts/desktop-session");
        return;
    }
    ToolkitAccessibility accessibility;
    Session session;
    if (historySize > 0)
        session.seedHistory(historySize);
    if (!session.desktop.display || !session.makeSpeech() || !session.start()) {
        state.SkipWithError("could not start the application, the field or make the speech");
        return;
    }
    state.counters["launch_to_tray_ms"] = session.launchToTrayMs;
    // Right after the tray icon shows, while a long history may still be loading.
    state.counters["launched_rss_MiB"] = usage(session.app.pid()).first;
    std::printf("history of %d records: launch to tray icon %.0f ms, %.0f MiB resident then\n", historySize,
        session.launchToTrayMs, usage(session.app.pid()).first);
    std::fflush(stdout);
    measureIdle(state, session.app.pid(), "launched_idle", 10);

    std::vector<double> total, recognizer, tap, paste;
    int words = 0;
    for (auto _ : state) {
        session.field.send("select-all");
        qsizetype log = session.app.end();
        qsizetype fieldLines = session.field.end();
        session.desktop.key(XK_Control_L, true);
        if (!session.app.waitFor("Dictation recording", log)
            || !waitUntil([&] { return session.microphoneOpen(); }, 30000)) {
            state.SkipWithError("the dictation did not start");
            break;
        }
        run("paplay", {"-d", qEnvironmentVariable("TOLVANE_TEST_SINK"), session.speechPath()}, 60000);
        // A person lets go a moment after the last word.
        waitUntil([] { return false; }, 500);

        const double released = session.now();
        session.desktop.key(XK_Control_L, false);
        const auto processing = session.app.waitFor("Dictation processing", log);
        const auto delivering = session.app.waitFor("Dictation delivering", log);
        const auto text = session.field.waitFor("text:", fieldLines);
        if (!processing || !delivering || !text) {
            state.SkipWithError("no text arrived");
            break;
        }
        state.SetIterationTime((text->at - released) / 1000);
        total.push_back(text->at - released);
        tap.push_back(processing->at - released);
        recognizer.push_back(delivering->at - processing->at);
        paste.push_back(text->at - delivering->at);
        words = int(text->text.split(' ', Qt::SkipEmptyParts).size());
        // Let the clipboard come back before the next round.
        session.app.waitFor("Dictation idle", log);
        waitUntil([] { return false; }, 1500);
        // What one dictation leaves running: the time is set by hand, so the wait is not counted.
        if (total.size() == 1)
            measureIdle(state, session.app.pid(), "after_one_dictation_idle", 10);
    }
    const auto mean = [](const std::vector<double>& values) {
        return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    };
    const auto median = [](std::vector<double> values) {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    };
    state.counters["median_ms"] = median(total);
    state.counters["first_ms"] = total.empty() ? 0.0 : total.front();
    state.counters["recognizer_median_ms"] = median(recognizer);
    state.counters["paste_median_ms"] = median(paste);
    state.counters["tap_median_ms"] = median(tap);
    state.counters["recognizer_ms"] = mean(recognizer);
    state.counters["tap_ms"] = mean(tap);
    state.counters["paste_ms"] = mean(paste);
    state.counters["words"] = words;
    measureIdle(state, session.app.pid(), "after_dictation_idle", 10);
}
void BM_KeyReleaseToText(benchmark::State& state)
{
    keyReleaseToText(state, 0);
}
BENCHMARK(BM_KeyReleaseToText)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// The same with a history of 100,000 records in place when the application starts: launch to tray
// icon, memory after launch, and the first dictation after the start.
void BM_KeyReleaseToTextWith100kHistory(benchmark::State& state)
{
    keyReleaseToText(state, 100000);
}
BENCHMARK(BM_KeyReleaseToTextWith100kHistory)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// With 1,000,000 records, the history loads for seconds while the application already runs.
void BM_KeyReleaseToTextWith1MHistory(benchmark::State& state)
{
    keyReleaseToText(state, 1000000);
}
BENCHMARK(BM_KeyReleaseToTextWith1MHistory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
