#pragma once

#include "Platform/ProcessError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// One child process with pipes, started without a shell in a process group of its own.
// The three slots run on the runner's own thread, one at a time, in the order things happened; none
// runs once the runner has been destroyed. A slot must not destroy the runner.
class ProcessRunner {
public:
    struct Launch {
        // Absolute path of the program; argv[0] is this path.
        QString executable;
        QStringList arguments;
        QString workingDirectory;
        // The child's whole environment, as "NAME=value".
        QStringList environment;
        // Otherwise standard input is the null device.
        bool pipeInput = false;
        // What the child started in its process group does not outlive it: when the child ends, the
        // rest of the group gets SIGTERM, and SIGKILL this many seconds later if any of it remains.
        double groupGraceSeconds = 2.0;
    };

    // A chunk of standard output or standard error; the empty chunk is end of file.
    std::function<void(const QByteArray&)> onOutput;
    std::function<void(const QByteArray&)> onErrorOutput;
    // The exit code, or the number of the signal that ended the child.
    std::function<void(int)> onTerminated;

    static std::unique_ptr<ProcessRunner> make();
    // Before this process exits: ends the process group of every child it started whose group may
    // still have members, including children that have already ended. A group that was never asked
    // to end gets SIGTERM now; each group is sent SIGKILL once its child and every other member have
    // ended, or when its grace is over, at most graceSeconds from now, since the delayed kills of
    // terminate() die with this process. Blocks until every group has been ended, at most that long.
    static void endAll(double graceSeconds);
    virtual ~ProcessRunner() = default;

    // Set the slots first. On failure nothing runs and no slot is ever called.
    virtual std::optional<ProcessError> launch(const Launch& launch) = 0;

    // Writes all of data to the child's input, waiting while the pipe is full. A child that has closed
    // its input gives EPIPE, never a signal. Call from one thread at a time.
    virtual std::optional<ProcessError> writeInput(const QByteArray& data) = 0;
    virtual void closeInput() = 0;
    // A write in progress and every later one fail at once: the owner is going away.
    virtual void abortInput() = 0;

    // While paused, standard output is not read, so a child that keeps writing blocks on its pipe.
    virtual void setOutputPaused(bool paused) = 0;

    // SIGTERM now and SIGKILL after graceSeconds, to the child's process group, or to the child
    // alone when it does not lead a group of its own. Does nothing once the child has terminated:
    // its group is then already being ended (see Launch::groupGraceSeconds).
    virtual void terminate(double graceSeconds) = 0;
    virtual bool isRunning() const = 0;
};
