#include "Support/DesktopTools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace DesktopTools {

std::optional<QString> run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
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

} // namespace DesktopTools
