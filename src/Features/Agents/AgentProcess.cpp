#include "Features/Agents/AgentProcess.h"

#include "Features/Agents/AgentProcessError.h"
#include "Features/Agents/AgentRecordBuffer.h"
#include "Features/Localization/L10n.h"
#include "Platform/MainQueue.h"
#include "Platform/ProcessRunner.h"
#include "Platform/SerialQueue.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <mutex>

namespace {

// Lines read but not yet handed to the owner, counted as their bytes plus a fixed cost per line and
// per block: above the first level reading pauses, so a child that floods its output blocks on its
// pipe instead of filling memory while the main thread is busy; at the second it resumes.
constexpr qsizetype pauseLevel = 4 * 1024 * 1024;
constexpr qsizetype resumeLevel = 1024 * 1024;
constexpr qsizetype lineCost = 64;
constexpr qsizetype blockCost = 256;

} // namespace

struct AgentProcess::Shared {
    std::mutex lock;
    // Main thread only: cleared when the process object goes away.
    AgentProcess* owner = nullptr;
    // Valid while the runner's slots can run; they only pause it.
    ProcessRunner* runner = nullptr;

    qsizetype queuedBytes = 0;
    bool closing = false;
    std::optional<AgentConnectionError> streamError;
    AgentRecordBuffer records;
    QByteArray errorBuffer;
    std::optional<int> status;
    bool outputEnded = false;
    bool errorOutputEnded = false;
    bool endTold = false;
    qsizetype undelivered = 0;
    bool outputPaused = false;

    // Under lock.
    std::optional<EndResult> endToTell()
    {
        if (!status || !outputEnded || !errorOutputEnded || endTold)
            return std::nullopt;
        endTold = true;
        if (streamError)
            return EndResult(AnyError(*streamError));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = QString(decoder.decode(errorBuffer)).trimmed();
        if (!decoder.hasError() && *status != 0 && !text.isEmpty())
            return EndResult(AnyError(AgentProcessError { *status, text }));
        return EndResult(*status);
    }

    // Under lock.
    void scheduleCancel(const std::weak_ptr<Shared>& weak)
    {
        MainQueue::async([weak] {
            if (auto shared = weak.lock(); shared && shared->owner)
                shared->owner->cancel();
        });
    }

    // Under lock, so that blocks reach the main queue in output order and the end after every line.
    static void deliver(const std::weak_ptr<Shared>& weak, QStringList lines, std::optional<EndResult> end, qsizetype cost)
    {
        MainQueue::async([weak, lines = std::move(lines), end = std::move(end), cost] {
            auto shared = weak.lock();
            if (!shared)
                return;
            for (const QString& line : lines) {
                if (!shared->owner)
                    return;
                // Read afresh for every line: a line's handler may replace the slot or end the process.
                const auto slot = shared->owner->onLine;
                if (slot)
                    slot(line);
            }
            if (cost > 0) {
                std::lock_guard guard(shared->lock);
                shared->undelivered -= cost;
                if (shared->outputPaused && shared->undelivered <= resumeLevel && shared->owner) {
                    shared->outputPaused = false;
                    shared->owner->process->setOutputPaused(false);
                }
            }
            if (end && shared->owner) {
                const auto slot = shared->owner->onFinish;
                if (slot)
                    slot(*end);
            }
        });
    }

    static void read(const std::weak_ptr<Shared>& weak, const QByteArray& chunk)
    {
        auto shared = weak.lock();
        if (!shared)
            return;
        std::lock_guard guard(shared->lock);
        if (shared->outputEnded)
            return;
        QStringList lines;
        if (!shared->streamError) {
            auto taken = shared->records.append(chunk);
            lines = std::move(taken.lines);
            if (taken.overflow) {
                shared->streamError = AgentConnectionError { L10n::string("Agent protocol record exceeds 8 MiB.") };
                shared->scheduleCancel(weak);
            }
        }
        if (chunk.isEmpty()) {
            shared->outputEnded = true;
            if (auto trailing = shared->records.takeTrailing())
                lines.append(*trailing);
        }
        auto end = shared->endToTell();
        qsizetype cost = blockCost;
        for (const QString& line : lines)
            cost += line.size() * qsizetype(sizeof(QChar)) + lineCost;
        shared->undelivered += cost;
        if (!shared->outputPaused && shared->undelivered > pauseLevel && shared->runner && !shared->outputEnded) {
            shared->outputPaused = true;
            shared->runner->setOutputPaused(true);
        }
        deliver(weak, std::move(lines), std::move(end), cost);
    }

    static void readError(const std::weak_ptr<Shared>& weak, const QByteArray& chunk)
    {
        auto shared = weak.lock();
        if (!shared)
            return;
        std::lock_guard guard(shared->lock);
        if (shared->errorOutputEnded)
            return;
        shared->errorBuffer.append(chunk);
        if (shared->errorBuffer.size() > errorTailLimit)
            shared->errorBuffer.remove(0, shared->errorBuffer.size() - errorTailLimit);
        if (chunk.isEmpty())
            shared->errorOutputEnded = true;
        if (auto end = shared->endToTell())
            deliver(weak, {}, std::move(end), 0);
    }

    static void ended(const std::weak_ptr<Shared>& weak, int status)
    {
        auto shared = weak.lock();
        if (!shared)
            return;
        std::lock_guard guard(shared->lock);
        shared->status = status;
        if (auto end = shared->endToTell())
            deliver(weak, {}, std::move(end), 0);
    }
};

AgentProcess::AgentProcess(AgentCommand command, bool interactive)
    : command(std::move(command)), interactive(interactive), shared(std::make_shared<Shared>()),
      process(ProcessRunner::make()), writer(std::make_unique<SerialQueue>(QStringLiteral("Tolvane.agent-input")))
{
    shared->owner = this;
}

AgentProcess::~AgentProcess()
{
    {
        std::lock_guard guard(shared->lock);
        shared->owner = nullptr;
    }
    // A write blocked on a child that does not read would otherwise hold up the writer queue's end.
    process->abortInput();
    writer.reset();
    {
        std::lock_guard guard(shared->lock);
        shared->runner = nullptr;
    }
    process.reset();
}

std::optional<ProcessError> AgentProcess::start()
{
    ProcessRunner::Launch launch;
    launch.executable = command.executable;
    launch.arguments = command.arguments;
    launch.workingDirectory = command.workingDirectory;
    for (auto variable = command.environment.cbegin(); variable != command.environment.cend(); ++variable)
        launch.environment.append(variable.key() + QLatin1Char('=') + variable.value());
    launch.pipeInput = interactive;
    launch.groupGraceSeconds = killGrace;

    const std::weak_ptr<Shared> weak = shared;
    process->onOutput = [weak](const QByteArray& chunk) { Shared::read(weak, chunk); };
    process->onErrorOutput = [weak](const QByteArray& chunk) { Shared::readError(weak, chunk); };
    process->onTerminated = [weak](int status) { Shared::ended(weak, status); };
    {
        std::lock_guard guard(shared->lock);
        shared->runner = process.get();
    }
    return process->launch(launch);
}

std::optional<AgentConnectionError> AgentProcess::send(const QJsonObject& object)
{
    if (!interactive)
        return AgentConnectionError { L10n::string("Agent stdin is unavailable.") };
    // Strings escape their control characters, so the message is exactly one line.
    const QByteArray message = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    {
        std::lock_guard guard(shared->lock);
        if (shared->closing || shared->queuedBytes + message.size() > inputBacklogLimit)
            return AgentConnectionError { L10n::string("Agent input is closed or its queue is full.") };
        shared->queuedBytes += message.size();
    }
    const std::weak_ptr<Shared> weakShared = shared;
    const std::weak_ptr<ProcessRunner> weakProcess = process;
    writer->async([weakShared, weakProcess, message] {
        auto shared = weakShared.lock();
        auto process = weakProcess.lock();
        if (!shared || !process)
            return;
        if (auto error = process->writeInput(message)) {
            MainQueue::async([weakShared, error = *error] {
                auto shared = weakShared.lock();
                if (!shared || !shared->owner)
                    return;
                const auto slot = shared->owner->onWriteError;
                if (slot)
                    slot(error);
            });
        }
        std::lock_guard guard(shared->lock);
        shared->queuedBytes -= message.size();
    });
    return std::nullopt;
}

void AgentProcess::cancel()
{
    {
        std::lock_guard guard(shared->lock);
        shared->closing = true;
    }
    if (interactive) {
        const std::weak_ptr<ProcessRunner> weakProcess = process;
        writer->async([weakProcess] {
            if (auto process = weakProcess.lock())
                process->closeInput();
        });
    }
    process->terminate(killGrace);
}

QString AgentProcess::diagnostics() const
{
    std::lock_guard guard(shared->lock);
    return QString::fromUtf8(shared->errorBuffer).trimmed();
}
