#pragma once

#include "Features/Agents/AgentProviderKind.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// Whether a tool is installed, which version it is and whether it is signed in, as one line for the
// Agents page. The tool is run with "--version" and, where it has one, its login-status command,
// each run bounded in time and in the output kept.
class AgentProviderDiagnostics {
public:
    AgentProviderDiagnostics() = delete;

    struct Limits {
        // How long a run may take before it is asked to terminate.
        double runTimeout = 8.0;
        // From the terminate request to SIGKILL.
        double terminateGrace = 0.5;
        // How long a killed child may take to end before the run gives up waiting for it.
        double killWait = 2.0;
        // How long the pipes are read after the child ended: a grandchild may still hold them open.
        double readerWait = 2.0;
        // Standard output and standard error together.
        qsizetype outputBytes = 16000;
    };

    // The whole line: a tool may print anything, and as much as it likes, yet the line must fit on
    // the Agents page.
    static constexpr int summaryCharacters = 300;
    static constexpr int summaryLines = 4;

    struct CommandResult {
        // The exit code or the number of the ending signal; -1 when the child could not be started
        // or could not be seen ending.
        int status = -1;
        QString output;
        // The child had not ended within the run's time limit.
        bool timedOut = false;
    };

    // The first bytes of a run's output, as they arrive from either pipe.
    class CapturedOutput {
    public:
        explicit CapturedOutput(qsizetype limit) : limit(limit) { }
        // Keeps what still fits under the limit; the rest is dropped.
        void append(const QByteArray& chunk);
        // UTF-8 with invalid sequences replaced, trimmed of white space at both ends. A character the
        // limit cut in two is left out rather than shown as a replacement character.
        QString string() const;

    private:
        mutable std::mutex lock;
        QByteArray data;
        qsizetype limit;
        bool cut = false;
    };

    // Starts the diagnosis on a worker thread and returns at once. The completion runs exactly once,
    // on the main thread, with the line.
    static void check(AgentProviderKind kind, std::function<void(const QString&)> completion);
    static void check(AgentProviderKind kind, std::function<void(const QString&)> completion, Limits limits);

    // A tool's output as the line may show it: terminal escape sequences (colours, cursor moves,
    // titles), control characters and bidirectional controls left out, every kind of line break a
    // line feed, tabs spaces, blank lines dropped, and white space trimmed from each line's end and
    // from the text's start.
    static QString printable(const QString& output);
    // What of a text fits in the line: at most `characters` user-perceived characters, "…" included,
    // on at most summaryLines lines, cut between characters, with "…" where more was left out.
    static QString summary(const QString& text, int characters = summaryCharacters);

    // The line for a located program; blocks while the tool runs.
    static QString inspect(AgentProviderKind kind, const Limits& limits);
    // One bounded run of the program with the arguments, in this process's working folder and
    // environment, with standard input from the null device.
    static CommandResult run(const QString& executable, const QStringList& arguments, const Limits& limits);
};
