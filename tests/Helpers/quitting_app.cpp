// Stands for the application at quit with an agent tool that ignores SIGTERM and writes nothing more:
// starts the tool (a shell that also runs a program of its own in its process group), asks it to end
// as closing its connection does, ends the children as the application does before it exits, and
// exits. Prints the tool's process id, which is its process group's, first.
//   quitting_app

#include "Features/Agents/AgentProcess.h"
#include "Platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    AgentCommand command;
    command.executable = QStringLiteral("/bin/sh");
    command.arguments = { QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo $$; sleep 600 & wait") };
    command.workingDirectory = QDir::tempPath();
    command.environment = { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") } };
    AgentProcess tool(command, true);
    tool.onLine = [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
        QCoreApplication::quit();
    };
    if (tool.start())
        return 2;
    QCoreApplication::exec();
    tool.cancel();
    ProcessRunner::endAll(AgentProcess::killGrace);
    return 0;
}
