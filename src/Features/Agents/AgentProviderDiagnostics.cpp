#include "Features/Agents/AgentProviderDiagnostics.h"

#include "Features/Agents/AgentExecutableLocator.h"
#include "Features/Localization/L10n.h"
#include "Platform/MainQueue.h"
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

QString AgentProviderDiagnostics::summary(const QString& output)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, output);
    qsizetype end = 0;
    int count = 0;
    int lines = 1;
    while (end < output.size()) {
        const qsizetype next = characters.toNextBoundary();
        if (next < 0)
            break;
        const QChar first = output.at(end);
        const bool lineBreak = first == u'\n' || first == u'\r' || first == u'\v' || first == u'\f'
            || first == QChar(0x85) || first == QChar(0x2028) || first == QChar(0x2029);
        if (count == summaryCharacters || (lineBreak && lines == summaryLines))
            return output.left(end).trimmed() + QStringLiteral("…");
        lines += lineBreak ? 1 : 0;
        ++count;
        end = next;
    }
    return output;
}

void AgentProviderDiagnostics::check(AgentProviderKind kind, std::function<void(const QString&)> completion)
{
    check(kind, std::move(completion), Limits());
}

void AgentProviderDiagnostics::check(AgentProviderKind kind, std::function<void(const QString&)> completion, Limits limits)
{
    QThreadPool::globalInstance()->start([kind, completion = std::move(completion), limits]() mutable {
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
    // A tool may print anything, and as much as it likes: the line shows a summary.
    if (version.status != 0)
        return L10n::format("Version check failed: %@", summary(version.output));
    static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    const QStringList lines = version.output.split(lineBreaks, Qt::SkipEmptyParts);
    const QString versionText = lines.isEmpty() ? kind.title() : summary(lines.constFirst());

    const auto statusArguments = loginStatusArguments(kind);
    if (!statusArguments)
        return joined(versionText, L10n::string("This CLI does not expose a local login status command."));
    const CommandResult login = run(*executable, *statusArguments, limits);
    if (login.timedOut)
        return joined(versionText, L10n::string("Login status check timed out."));
    if (login.output.isEmpty())
        return joined(versionText, L10n::format("Status command exited with code %d", login.status));
    return joined(versionText, summary(login.output));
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
