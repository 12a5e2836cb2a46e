#include "Support/KilledWriter.h"

#include "Support/DesktopTools.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

QList<QByteArray> runAndKillWriter(const QString& helper, const QStringList& arguments, std::mt19937& random)
{
    std::uniform_int_distribution<int> pause(0, 300);
    QProcess writer;
    writer.start(DesktopTools::helperBinary(helper), arguments);
    if (!writer.waitForStarted() || !writer.waitForReadyRead(60000)) {
        ADD_FAILURE() << helper.toStdString() << ": " << writer.readAllStandardError().toStdString();
        return {};
    }
    QThread::msleep(pause(random));
    writer.kill();
    EXPECT_TRUE(writer.waitForFinished(60000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
    QList<QByteArray> lines = writer.readAllStandardOutput().split('\n');
    lines.removeLast();
    return lines;
}
