#pragma once

#include <QProcess>
#include <QString>

// The tolvane binary of this build with settings and data folders of its own under home, and
// everything it logs. Stopped (terminated, killed when it hangs) when it goes.
class TolvaneProcess
{
public:
    explicit TolvaneProcess(const QString& home) : home(home) { }
    ~TolvaneProcess() { stop(); }
    TolvaneProcess(const TolvaneProcess&) = delete;
    TolvaneProcess& operator=(const TolvaneProcess&) = delete;

    void start();
    void stop();
    // Everything logged so far.
    QString log();
    QString defaultsPath() const { return home + "/config/Tolvane/defaults.json"; }
    qint64 pid() const { return process.processId(); }

private:
    const QString home;
    QProcess process;
    QString output;
};
