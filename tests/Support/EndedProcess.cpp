#include "Support/EndedProcess.h"

#include <QProcess>

#include <gtest/gtest.h>

qint64 endedProcessId()
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    EXPECT_TRUE(ended.waitForStarted());
    const qint64 pid = ended.processId();
    EXPECT_TRUE(ended.waitForFinished());
    return pid;
}
