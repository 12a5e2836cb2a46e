#pragma once

#include "Features/Agents/AgentCommand.h"
#include "Features/Agents/AgentConnectionError.h"
#include "Platform/AnyError.h"
#include "Platform/ProcessError.h"
#include "Platform/Result.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ProcessRunner;
class SerialQueue;

// Runs one agent tool as a child process: its standard output becomes text lines on the main
// queue, the tail of its standard error is kept for messages, JSON messages go to its standard input
// in order without blocking the caller, and exactly one end result follows the last line once the
// child has terminated and both output pipes are closed. Call start, send and cancel on the main
// thread; every slot is called there. Owners call cancel before releasing a running process.
class AgentProcess {
public:
    // The end: the child's status, or why the run failed (AgentConnectionError for a broken record,
    // AgentProcessError for a non-zero status with standard error).
    using EndResult = Result<int, AnyError>;

    // Unsent input, each message counted with its line feed; exactly the limit is accepted.
    static constexpr qsizetype inputBacklogLimit = 4194304;
    static constexpr qsizetype errorTailLimit = 16384;
    // Between SIGTERM and SIGKILL after cancel, and for what the tool left running in its process
    // group when it ended.
    static constexpr double killGrace = 2.0;

    // An interactive process gets a pipe for its standard input; otherwise it reads the null device.
    AgentProcess(AgentCommand command, bool interactive);
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    const AgentCommand command;

    std::function<void(const QString& line)> onLine;
    std::function<void(const EndResult& result)> onFinish;
    std::function<void(const ProcessError& error)> onWriteError;

    // Fails when the program cannot be started, for example when it or its working folder is missing;
    // no slot is called then.
    std::optional<ProcessError> start();
    // Queues the object as one line of compact JSON ("/" unescaped) and returns before it is written.
    std::optional<AgentConnectionError> send(const QJsonObject& object);
    // Closes the input after what was queued, then SIGTERM, and SIGKILL after killGrace seconds.
    void cancel();
    // The standard-error tail, trimmed.
    QString diagnostics() const;

    struct Shared;

private:
    const bool interactive;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<ProcessRunner> process;
    std::unique_ptr<SerialQueue> writer;
};
