#include "Support/InterruptedSaves.h"

#include "Support/EndedProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr uid_t otherUser = 65534;

void write(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("{\"half\": [");
}

} // namespace

InterruptedSaves::InterruptedSaves()
{
    endedPid = QString::number(endedProcessId());
    running.start(QStringLiteral("sleep"), { QStringLiteral("600") });
    EXPECT_TRUE(running.waitForStarted());
}

InterruptedSaves::~InterruptedSaves()
{
    running.kill();
    running.waitForFinished();
}

void InterruptedSaves::leaveBeside(const QString& target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString ours = target + QStringLiteral(".tmp-") + endedPid;
    const QString live = target + QStringLiteral(".tmp-") + QString::number(running.processId());
    write(ours);
    write(live);
    mustGo.append(ours);
    mustStay.append(live);
    if (::geteuid() == 0) {
        // Only the pid in the name differs, so that the name alone cannot tell it from ours.
        const QString theirs = target + QStringLiteral(".tmp-") + QString::number(endedPid.toLongLong() + 1000000);
        write(theirs);
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), otherUser, otherUser), 0);
        mustStay.append(theirs);
    }
}

QStringList InterruptedSaves::mistakes() const
{
    QStringList found;
    for (const QString& path : mustGo)
        if (QFileInfo::exists(path))
            found.append(QStringLiteral("left ") + path);
    for (const QString& path : mustStay)
        if (!QFileInfo::exists(path))
            found.append(QStringLiteral("removed ") + path);
    return found;
}
