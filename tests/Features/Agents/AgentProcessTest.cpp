#include "Features/Agents/AgentProcess.h"
#include "Features/Agents/AgentProcessError.h"
#include "Features/Agents/AgentRecordBuffer.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using DesktopTools::waitUntil;

namespace {

// Resident memory of this process in KiB.
qint64 residentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Processes of the group that have not ended (zombies have).
int liveMembers(qint64 group)
{
    int live = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (command) state ppid pgrp …", where the command may hold anything.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X")
            ++live;
    }
    return live;
}

class AgentProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
    }
    void TearDown() override
    {
        // Every child is gone before the next test.
        if (process) {
            process->cancel();
            waitUntil([&] { return finishCount > 0; }, 10000);
        }
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    // A small scripted child: sh runs the script in the workspace.
    AgentProcess& run(const QString& script, bool interactive = false, bool start = true)
    {
        AgentCommand command;
        command.executable = QStringLiteral("/bin/sh");
        command.arguments = { QStringLiteral("-c"), script };
        command.workingDirectory = workspace.path();
        command.environment = { { "PATH", "/usr/bin:/bin" } };
        process = std::make_unique<AgentProcess>(command, interactive);
        process->onLine = [this](const QString& line) {
            lines.append(line);
            if (finishCount)
                lineAfterFinish = true;
        };
        process->onFinish = [this](const AgentProcess::EndResult& result) {
            ++finishCount;
            end = result;
        };
        if (start) {
            const auto error = process->start();
            EXPECT_FALSE(error) << error->localizedDescription().toStdString();
        }
        return *process;
    }

    bool finish(int timeoutMs = 20000) { return waitUntil([&] { return finishCount > 0; }, timeoutMs, 5); }

    QTemporaryDir workspace;
    std::unique_ptr<AgentProcess> process;
    QStringList lines;
    std::optional<AgentProcess::EndResult> end;
    int finishCount = 0;
    bool lineAfterFinish = false;
    QList<ProcessError> writeErrors;
};

} // namespace

TEST_F(AgentProcessTest, DeliversTrimmedLinesAcrossChunksAndTheLastRecordBeforeTheEnd)
{
    run(R"(printf 'one\r\n'; printf 'spl'; sleep 0.2; printf 'it\n  two  \n\n\377\376\nlast')");
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines, (QStringList { "one", "split", "two", "", "last" }));
    ASSERT_TRUE(end->ok());
    EXPECT_EQ(end->value(), 0);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(finishCount, 1);
    EXPECT_FALSE(lineAfterFinish);
}

TEST_F(AgentProcessTest, ARecordBeyondEightMebibytesEndsTheRun)
{
    const QString record = QStringLiteral("head -c %1 /dev/zero | tr '\\0' a; echo; echo after; sleep 5; echo late");
    run(record.arg(AgentRecordBuffer::recordLimit));
    ASSERT_TRUE(waitUntil([&] { return lines.size() >= 2; }, 20000));
    EXPECT_EQ(lines[0].size(), AgentRecordBuffer::recordLimit);
    EXPECT_EQ(lines[1], "after");
    process->cancel();
    ASSERT_TRUE(finish());
    process.reset();

    lines.clear();
    finishCount = 0;
    QElapsedTimer timer;
    timer.start();
    run(record.arg(AgentRecordBuffer::recordLimit + 1));
    ASSERT_TRUE(finish());
    // The runner cancels itself rather than waiting for the child.
    EXPECT_LT(timer.elapsed(), 4500);
    EXPECT_TRUE(lines.isEmpty());
    ASSERT_FALSE(end->ok());
    EXPECT_EQ(end->error().localizedDescription(), "Agent protocol record exceeds 8 MiB.");
    EXPECT_TRUE(end->error().is<AgentConnectionError>());
}

TEST_F(AgentProcessTest, WaitsForAGrandchildThatHoldsTheOutput)
{
    // The grandchild, which ignores SIGTERM from the start, outlives the tool by less than the grace
    // its group gets.
    run("trap '' TERM; (sleep 1; echo late) & echo early");
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines, (QStringList { "early", "late" }));
    EXPECT_TRUE(end->ok());
}

// A tool that crashes or exits leaves nothing of its process group running: what it started gets
// SIGTERM when it ends, and SIGKILL after the grace.
TEST_F(AgentProcessTest, WhatAnEndedToolStartedInItsGroupEndsWithIt)
{
    const struct {
        const char* name;
        QString script;
        int status;
        bool ignoresTermination;
    } cases[] = {
        { "exits, a job holds the output",
          // The tool ends only once its job listens for SIGTERM, through a pipe the job opens then.
          "echo $$; f=$(mktemp -u); mkfifo \"$f\"; "
          "(trap 'echo ended by SIGTERM; exit 0' TERM; echo >\"$f\"; while :; do sleep 0.1; done) 2>/dev/null & "
          "read -r _ <\"$f\"; rm -f \"$f\"; exit 3",
          3, false },
        { "crashes, a job ignores SIGTERM", "trap '' TERM; echo $$; sleep 600 >/dev/null 2>&1 & kill -KILL $$", 9,
          true },
        { "exits, a job ignores SIGTERM and holds the output", "trap '' TERM; echo $$; sleep 600 & exit 0", 0,
          true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        finishCount = 0;
        QElapsedTimer timer;
        timer.start();
        run(c.script);
        ASSERT_TRUE(finish(8000));
        ASSERT_TRUE(end->ok()) << end->error().localizedDescription().toStdString();
        EXPECT_EQ(end->value(), c.status);
        const qint64 group = lines.value(0).toLongLong();
        ASSERT_GT(group, 1);
        ASSERT_TRUE(waitUntil([&] { return liveMembers(group) == 0; }, 8000)) << liveMembers(group) << " still run";
        // SIGTERM alone ends a job that does not ignore it; one that does lasts the grace.
        if (c.ignoresTermination)
            EXPECT_GE(timer.elapsed(), 1900);
        else
            EXPECT_TRUE(lines.contains("ended by SIGTERM")) << lines.join(u'|').toStdString();
        process.reset();
    }
}

TEST_F(AgentProcessTest, StandardErrorDecidesWhetherANonZeroStatusFails)
{
    struct Case {
        QString script;
        std::optional<int> status;
        std::optional<QString> failure;
    };
    const Case cases[] = {
        { "echo oops >&2; exit 2", std::nullopt, "oops" },
        { "exit 2", 2, std::nullopt },
        { "echo warning >&2; exit 0", 0, std::nullopt },
        { "printf '\\377' >&2; exit 3", 3, std::nullopt },
        { "kill -9 $$", 9, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        finishCount = 0;
        run(c.script);
        ASSERT_TRUE(finish());
        if (c.status) {
            ASSERT_TRUE(end->ok());
            EXPECT_EQ(end->value(), *c.status);
        } else {
            ASSERT_FALSE(end->ok());
            const auto* error = end->error().as<AgentProcessError>();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, 2);
            EXPECT_EQ(error->description, *c.failure);
            EXPECT_EQ(AgentProcessError::domain, "TolvaneAgent");
        }
        process.reset();
    }
}

TEST_F(AgentProcessTest, DiagnosticsKeepTheLastSixteenKibibytesOfStandardError)
{
    run("head -c 3616 /dev/zero | tr '\\0' x >&2; head -c 16383 /dev/zero | tr '\\0' y >&2; echo z >&2");
    ASSERT_TRUE(finish());
    const QString tail = process->diagnostics();
    EXPECT_EQ(tail.size(), 16384 - 1);
    EXPECT_EQ(tail, QString(16382, QLatin1Char('y')) + "z");
}

TEST_F(AgentProcessTest, WritesCompactLinesInOrderAndRefusesInputItCannotTake)
{
    run("exit 0");
    ASSERT_TRUE(finish());
    EXPECT_EQ(process->send({ { "x", 1 } })->message, "Agent stdin is unavailable.");
    process.reset();

    finishCount = 0;
    // Both messages are exactly the 20 bytes the child reads.
    run("head -c 20 > received", true);
    EXPECT_FALSE(process->send({ { "u", "a/b" } }));
    EXPECT_FALSE(process->send({ { "n", 2 } }));
    ASSERT_TRUE(finish());
    process->cancel();
    EXPECT_EQ(process->send({ { "late", true } })->message, "Agent input is closed or its queue is full.");
    QFile received(workspace.filePath("received"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), "{\"u\":\"a/b\"}\n{\"n\":2}\n");
}

TEST_F(AgentProcessTest, TheInputBacklogIsBoundedAndDrains)
{
    run("sleep 1; cat > /dev/null", true);
    // Exactly the limit with its line feed: {"x":"…"} plus the line feed is nine bytes more.
    const QString fill(AgentProcess::inputBacklogLimit - 9, QLatin1Char('a'));
    EXPECT_FALSE(process->send({ { "x", fill } }));
    EXPECT_TRUE(process->send({ { "y", 1 } }));
    EXPECT_TRUE(waitUntil([&] { return !process->send({ { "y", 1 } }); }, 10000));
}

TEST_F(AgentProcessTest, AWriteToAChildThatClosedItsInputReportsAnError)
{
    run("exec 0<&-; echo closed; sleep 5", true, false);
    process->onWriteError = [this](const ProcessError& error) { writeErrors.append(error); };
    ASSERT_FALSE(process->start());
    ASSERT_TRUE(waitUntil([&] { return lines == QStringList { "closed" }; }));
    EXPECT_FALSE(process->send({ { "x", 1 } }));
    ASSERT_TRUE(waitUntil([&] { return writeErrors.size() == 1; }));
    EXPECT_EQ(writeErrors[0].code, EPIPE);
    // The runner stays usable: the next message is accepted and fails the same way.
    EXPECT_FALSE(process->send({ { "x", 2 } }));
    ASSERT_TRUE(waitUntil([&] { return writeErrors.size() == 2; }));
}

TEST_F(AgentProcessTest, CancelKillsAChildThatIgnoresTerminationAfterTheGrace)
{
    run("trap '' TERM; echo ready; sleep 30");
    ASSERT_TRUE(waitUntil([&] { return lines == QStringList { "ready" }; }));
    QElapsedTimer timer;
    timer.start();
    process->cancel();
    ASSERT_TRUE(finish());
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_LT(timer.elapsed(), 6000);
    ASSERT_TRUE(end->ok());
    EXPECT_EQ(end->value(), 9);
}

// The application quits long before a cancelled tool's grace has passed: a tool that ignores SIGTERM,
// and what it started, must still end before the application does instead of outliving it.
TEST(AgentProcessAtQuit, AToolThatIgnoresTerminationEndsBeforeTheApplicationExits)
{
    QProcess application;
    application.start(DesktopTools::helperBinary("quitting_app"), {});
    ASSERT_TRUE(application.waitForFinished(20000));
    EXPECT_EQ(application.exitCode(), 0) << application.readAllStandardError().toStdString();
    const qint64 group = application.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(group, 1);
    EXPECT_TRUE(waitUntil([&] { return liveMembers(group) == 0; }, 1000)) << liveMembers(group) << " still run";
    ::kill(pid_t(-group), SIGKILL);
}

// A tool that ended before the quit, leaving a program of its group that ignores SIGTERM, is not
// among the running children, but its group still has to end before the application does.
TEST(AgentProcessAtQuit, WhatAnEndedToolLeftRunningEndsBeforeTheApplicationExits)
{
    QProcess application;
    application.start(DesktopTools::helperBinary("quitting_app"), { "ended" });
    ASSERT_TRUE(application.waitForFinished(20000));
    EXPECT_EQ(application.exitCode(), 0) << application.readAllStandardError().toStdString();
    const qint64 group = application.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(group, 1);
    EXPECT_TRUE(waitUntil([&] { return liveMembers(group) == 0; }, 1000)) << liveMembers(group) << " still run";
    ::kill(pid_t(-group), SIGKILL);
}

TEST_F(AgentProcessTest, CancelEndsAnOrdinaryChildWithTermination)
{
    run("echo ready; sleep 30");
    ASSERT_TRUE(waitUntil([&] { return lines == QStringList { "ready" }; }));
    process->cancel();
    ASSERT_TRUE(finish(1500));
    ASSERT_TRUE(end->ok());
    EXPECT_EQ(end->value(), 15);
}

TEST_F(AgentProcessTest, AFloodOfLinesWaitsOnItsPipeWhileTheMainThreadIsBusy)
{
    run("yes");
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }));
    const qint64 before = residentKiB();
    // The main thread is busy: nothing is delivered meanwhile.
    QThread::msleep(2000);
    const qint64 grown = residentKiB() - before;
    // Bounded, this stays at a few MiB; unbounded, the reader fills tens of MiB a second.
    EXPECT_LT(grown, 24 * 1024) << grown << " KiB";
    // Reading goes on once the lines are handed over.
    const qsizetype seen = lines.size();
    EXPECT_TRUE(waitUntil([&] { return lines.size() > seen + 200000; }, 20000));
    process->cancel();
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines.last(), "y");
}

TEST_F(AgentProcessTest, StartFailsForAMissingWorkspaceOrProgram)
{
    run("exit 0", false, false);
    AgentCommand missingFolder = process->command;
    missingFolder.workingDirectory = workspace.filePath("gone");
    AgentProcess inMissingFolder(missingFolder, false);
    bool told = false;
    inMissingFolder.onFinish = [&](const AgentProcess::EndResult&) { told = true; };
    const auto folderError = inMissingFolder.start();
    ASSERT_TRUE(folderError);
    EXPECT_EQ(folderError->code, ENOENT);
    EXPECT_EQ(folderError->path, missingFolder.workingDirectory);

    AgentCommand missingProgram = process->command;
    missingProgram.executable = workspace.filePath("no-such-tool");
    AgentProcess withoutProgram(missingProgram, true);
    withoutProgram.onFinish = inMissingFolder.onFinish;
    const auto programError = withoutProgram.start();
    ASSERT_TRUE(programError);
    EXPECT_EQ(programError->code, ENOENT);
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(told);
    process.reset();
}
