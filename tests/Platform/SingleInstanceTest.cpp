#include "Platform/SingleInstance.h"

#include "Support/DesktopTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using Outcome = SingleInstance::Outcome;

TEST(SingleInstance, ALaterStartAsksTheRunningOneToReopen)
{
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_EQ(first.acquire(), Outcome::acquired);

    struct stat lockFile {};
    ASSERT_EQ(::stat(QFile::encodeName(runtime.filePath("instance.lock")).constData(), &lockFile), 0);
    EXPECT_EQ(lockFile.st_mode & 07777, 0600u) << "private, like every other file of the application";

    SingleInstance second(runtime.path());
    EXPECT_EQ(second.acquire(), Outcome::reopened);
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return reopened == 1; }));
    EXPECT_TRUE(second.blockedReason().isEmpty());
}

TEST(SingleInstance, ALockWhoseHolderDoesNotAnswerIsReportedWithItsHolder)
{
    QTemporaryDir runtime;
    // A live process holds the lock and listens on no socket (hung, or its socket was removed).
    QLockFile held(runtime.filePath("instance.lock"));
    ASSERT_TRUE(held.tryLock(0));

    SingleInstance blocked(runtime.path());
    EXPECT_EQ(blocked.acquire(), Outcome::blocked);
    const QString reason = blocked.blockedReason();
    EXPECT_TRUE(reason.contains(runtime.filePath("instance.lock"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())))
        << reason.toStdString();

    // Once the holder lets go, the next start runs.
    held.unlock();
    SingleInstance next(runtime.path());
    EXPECT_EQ(next.acquire(), Outcome::acquired);
}
