#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// The scripted fake agent (tests/Helpers/fake_agent.cpp, whose top comment describes the script
// steps and the record) installed under a tool's name in a temporary folder of its own.
class FakeAgent {
public:
    // Copies the fake into a new temporary folder as name ("claude", "codex", "agy", "pi").
    explicit FakeAgent(const QString& name);

    // The installed program, an absolute path.
    QString path() const { return installed; }
    QString folder() const { return directory.path(); }

    // The script of every run, or of one run (counted from 1) when run is given.
    void setScript(const QString& script, std::optional<int> run = std::nullopt) const;

    // What a run recorded so far; none before it started.
    std::optional<QJsonObject> record(int run = 1) const;
    QStringList arguments(int run = 1) const;
    // The lines the run read from its standard input, each parsed; a line that is not a JSON object
    // gives an empty object.
    QList<QJsonObject> received(int run = 1) const;
    qint64 pid(int run = 1) const;
    // How many runs have started.
    int runCount() const;

    // Processes Qt events until the run has read count lines (true) or the time is up (false).
    bool waitForReceived(int count, int run = 1, int timeoutMs = 10000) const;

private:
    QTemporaryDir directory;
    QString installed;
};
