#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// A program to start. Paths are absolute local paths; the environment is the child's whole
// environment.
struct AgentCommand {
    QString executable;
    QStringList arguments;
    QString workingDirectory;
    QMap<QString, QString> environment;
};
