#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <random>

// Crash tests: starts a test helper that saves in a loop and prints one line per finished save, lets
// it run for a random moment and kills it with SIGKILL. Gives the whole lines it printed (a cut-off
// last line proves nothing), or none when the helper never started or never saved.
QList<QByteArray> runAndKillWriter(const QString& helper, const QStringList& arguments, std::mt19937& random);
