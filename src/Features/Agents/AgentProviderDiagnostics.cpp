#include "Features/Agents/AgentProviderDiagnostics.h"

#include "Features/Agents/AgentExecutableLocator.h"
#include "Features/Localization/L10n.h"
#include "Platform/MainQueue.h"
#include "Platform/PoolWork.h"
#include "Platform/ProcessRunner.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace {

using namespace std::chrono;

// The login-status arguments of the tools that have such a command.
std::optional<QStringList> loginStatusArguments(AgentProviderKind kind)
{
    switch (kind) {
    case AgentProviderKind::claudeCode:
        return QStringList { QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--text") };
    case AgentProviderKind::codex:
        return QStringList { QStringLiteral("login"), QStringLiteral("status") };
    case AgentProviderKind::antigravity:
    case AgentProviderKind::pi:
        break;
    }
    return std::nullopt;
}

QString joined(const QString& version, const QString& status)
{
    return L10n::format("%@ · %@", version, status);
}

// What a run's slots report from the runner's thread.
struct RunState {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<int> status;
    int openStreams = 2;

    template <typename Predicate>
    bool waitFor(double seconds, Predicate done)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, duration<double>(seconds), [&] { return done(); });
    }
};

// How many leading bytes of data hold whole UTF-8 sequences: a sequence the end cut short is left out.
qsizetype wholeCharacters(const QByteArray& data)
{
    for (qsizetype back = 1; back <= 3 && back <= data.size(); ++back) {
        const auto byte = uchar(data.at(data.size() - back));
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? data.size() - back : data.size();
    }
    return data.size();
}

// The characters that set the direction of what follows them (embeddings, overrides, isolates and
// the three marks): one a tool prints can reverse the rest of the line, the " · " and the status
// after it included.
bool isBidirectionalControl(QChar c)
{
    const char16_t unit = c.unicode();
    return unit == 0x061C || unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E)
        || (unit >= 0x2066 && unit <= 0x2069);
}

} // namespace

void AgentProviderDiagnostics::CapturedOutput::append(const QByteArray& chunk)
{
    std::lock_guard guard(lock);
    const qsizetype room = std::max<qsizetype>(limit - data.size(), 0);
    data.append(chunk.left(room));
    cut = cut || chunk.size() > room;
}

QString AgentProviderDiagnostics::CapturedOutput::string() const
{
    std::lock_guard guard(lock);
    return QString::fromUtf8(cut ? data.left(wholeCharacters(data)) : data).trimmed();
}

QString AgentProviderDiagnostics::printable(const QString& output)
{
    // ESC or its one-unit form, then: a control sequence (parameters, intermediates, a final byte);
    // a string (OSC, DCS, APC, PM, SOS) up to BEL or ST; or intermediates and a final byte. A
    // sequence cut short by the end of the output goes with what there is of it.
    static const QRegularExpression escapes(QStringLiteral(
        "(?:\\x1B\\[|\\x{9B})[\\x30-\\x3F]*[\\x20-\\x2F]*[\\x40-\\x7E]?"
        "|(?:\\x1B[\\]P_^X]|[\\x{90}\\x{98}\\x{9D}-\\x{9F}])[^\\x07\\x1B\\x{9C}]*(?:\\x07|\\x1B\\\\|\\x{9C})?"
        "|\\x1B[\\x20-\\x2F]*[\\x30-\\x7E]?"));
    static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|[\\r\\x0B\\x0C\\x{85}\\x{2028}\\x{2029}]"));
    QString text = output;
    text.remove(escapes);
    text.replace(lineBreaks, QStringLiteral("\n"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.removeIf(
        [](QChar c) { return c != u'\n' && (c.category() == QChar::Other_Control || isBidirectionalControl(c)); });
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1).isSpace())
            --end;
        if (end > 0)
            lines.append(lines.isEmpty() ? line.left(end).trimmed() : line.left(end));
    }
    return lines.join(QLatin1Char('\n'));
}

QString AgentProviderDiagnostics::summary(const QString& text, int characters)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // Where a text that is too long is cut: one character before the bound, leaving room for "…".
    qsizetype cut = 0;
    int count = 0;
    int lines = 1;
    while (end < text.size()) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        if (count == characters)
            return text.left(cut).trimmed() + QStringLiteral("…");
        const QChar first = text.at(end);
        const bool lineBreak = first == u'\n' || first == u'\r' || first == u'\v' || first == u'\f'
            || first == QChar(0x85) || first == QChar(0x2028) || first == QChar(0x2029);
        if (lineBreak && lines == summaryLines)
            return text.left(end).trimmed() + QStringLiteral("…");
        lines += lineBreak ? 1 : 0;
        ++count;
        end = next;
        if (count == characters - 1)
            cut = end;
    }
    return text;
}

void AgentProviderDiagnostics::check(AgentProviderKind kind, std::function<void(const QString&)> completion)
{
    check(kind, std::move(completion), Limits());
}

void AgentProviderDiagnostics::check(AgentProviderKind kind, std::function<void(const QString&)> completion, Limits limits)
{
    PoolWork::start(*QThreadPool::globalInstance(), [kind, completion = std::move(completion), limits]() mutable {
        const QString line = inspect(kind, limits);
        MainQueue::async([completion = std::move(completion), line] { completion(line); });
    });
}

QString AgentProviderDiagnostics::inspect(AgentProviderKind kind, const Limits& limits)
{
    const auto executable = AgentExecutableLocator::locate(kind);
    if (!executable)
        return L10n::format("%@ was not found. Choose its executable path.", kind.executableName());

    const CommandResult version = run(*executable, { QStringLiteral("--version") }, limits);
    if (version.timedOut)
        return L10n::string("Version check timed out.");
    const QString versionOutput = printable(version.output);
    if (version.status != 0)
        return summary(L10n::format("Version check failed: %@", versionOutput));
    // The version is one line, and short enough to leave the sign-in status room.
    const QString firstLine = versionOutput.section(QLatin1Char('\n'), 0, 0);
    const QString versionText = firstLine.isEmpty() ? kind.title() : summary(firstLine, summaryCharacters / 2);

    const auto statusArguments = loginStatusArguments(kind);
    if (!statusArguments)
        return summary(joined(versionText, L10n::string("This CLI does not expose a local login status command.")));
    const CommandResult login = run(*executable, *statusArguments, limits);
    if (login.timedOut)
        return summary(joined(versionText, L10n::string("Login status check timed out.")));
    const QString loginOutput = printable(login.output);
    if (loginOutput.isEmpty())
        return summary(joined(versionText, L10n::format("Status command exited with code %d", login.status)));
    return summary(joined(versionText, loginOutput));
}

AgentProviderDiagnostics::CommandResult AgentProviderDiagnostics::run(const QString& executable,
                                                                      const QStringList& arguments,
                                                                      const Limits& limits)
{
    // Declared before the runner: its slots use both until the runner is gone.
    CapturedOutput captured(limits.outputBytes);
    RunState state;
    const auto streamSlot = [&](const QByteArray& chunk) {
        if (!chunk.isEmpty()) {
            captured.append(chunk);
            return;
        }
        std::lock_guard guard(state.lock);
        --state.openStreams;
        state.changed.notify_all();
    };

    std::unique_ptr<ProcessRunner> runner = ProcessRunner::make();
    runner->onOutput = streamSlot;
    runner->onErrorOutput = streamSlot;
    runner->onTerminated = [&](int status) {
        std::lock_guard guard(state.lock);
        state.status = status;
        state.changed.notify_all();
    };
    ProcessRunner::Launch launch;
    launch.executable = executable;
    launch.arguments = arguments;
    launch.workingDirectory = QDir::currentPath();
    launch.environment = QProcessEnvironment::systemEnvironment().toStringList();
    launch.groupGraceSeconds = limits.terminateGrace;
    if (const auto error = runner->launch(launch))
        return { -1, error->localizedDescription(), false };

    CommandResult result;
    if (!state.waitFor(limits.runTimeout, [&] { return state.status.has_value(); })) {
        result.timedOut = true;
        runner->terminate(limits.terminateGrace);
        // The runner kills the child's group once the grace has passed; a child that still does not
        // end is left to the runner, which reaps it whenever it goes.
        state.waitFor(limits.terminateGrace + limits.killWait, [&] { return state.status.has_value(); });
    }
    state.waitFor(limits.readerWait, [&] { return state.openStreams == 0; });
    {
        std::lock_guard guard(state.lock);
        result.status = state.status.value_or(-1);
    }
    runner.reset();
    result.output = captured.string();
    return result;
}
