// Stands for the application at quit with an agent tool: starts the tool (a shell that also runs a
// program of its own in its process group, one that ignores SIGTERM), ends the children as the
// application does before it exits, and exits. Prints the tool's process id, which is its process
// group's, first.
//   quitting_app           the tool ignores SIGTERM too and runs on: the application asks it to end
//                          as closing its connection does, then quits at once.
//   quitting_app ended     the tool has already ended, leaving its program running, when the
//                          application quits; nobody asked either of them to end.

#include "Features/Agents/AgentProcess.h"
#include "Platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool ended = QCoreApplication::arguments().value(1) == QStringLiteral("ended");
    AgentCommand command;
    command.executable = QStringLiteral("/bin/sh");
    command.arguments = { QStringLiteral("-c"),
                          ended ? QStringLiteral("trap '' TERM; echo $$; sleep 600 >/dev/null 2>&1 & exit 0")
                                : QStringLiteral("trap '' TERM; echo $$; sleep 600 & wait") };
    command.workingDirectory = QDir::tempPath();
    command.environment = { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") } };
    AgentProcess tool(command, true);
    tool.onLine = [ended](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
        if (!ended)
            QCoreApplication::quit();
    };
    tool.onFinish = [ended](const AgentProcess::EndResult&) {
        if (ended)
            QCoreApplication::quit();
    };
    if (tool.start())
        return 2;
    QCoreApplication::exec();
    tool.cancel();
    ProcessRunner::endAll(AgentProcess::killGrace);
    return 0;
}
