#include "Support/DesktopTools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace DesktopTools {

std::optional<QString> run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool activateWindowOf(qint64 pid)
{
    const auto windows = run("xdotool", { "search", "--onlyvisible", "--pid", QString::number(pid) });
    if (!windows || windows->trimmed().isEmpty())
        return false;
    return run("xdotool", { "windowactivate", "--sync", windows->trimmed().split('\n').last() }).has_value();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, pollMs);
        QThread::msleep(pollMs);
    }
    return true;
}

QString tolvaneBinary()
{
    return QStringLiteral(TOLVANE_BINARY_DIR "/tolvane");
}

QString helperBinary(const QString& name)
{
    return QStringLiteral(TOLVANE_BINARY_DIR "/tests/") + name;
}

void sendKeys(const QStringList& keys)
{
    QProcess sender;
    sender.start(helperBinary("xtest_keys"), keys);
    ASSERT_TRUE(sender.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return sender.state() == QProcess::NotRunning; }));
    ASSERT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
}

QStringList visibleTolvaneWindows()
{
    const auto windows = run("xdotool", {"search", "--onlyvisible", "--class", "^tolvane$"});
    return windows ? windows->split('\n', Qt::SkipEmptyParts) : QStringList();
}

std::optional<QString> trayIconWindow()
{
    const auto windows = run("xdotool", {"search", "--class", "^tolvane$"});
    if (!windows)
        return std::nullopt;
    for (const QString& id : windows->split('\n', Qt::SkipEmptyParts)) {
        const auto geometry = run("xdotool", {"getwindowgeometry", "--shell", id});
        if (geometry && geometry->contains("WIDTH=22") && geometry->contains("Y=1"))
            return id;
    }
    return std::nullopt;
}

} // namespace DesktopTools
