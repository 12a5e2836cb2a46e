#include "Platform/Linux/LinuxWorkspaceNotificationCenter.h"
#include "Support/DesktopTools.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace DesktopTools;

TEST(LinuxWorkspaceNotificationCenter, TellsWhichApplicationCameToTheFrontUntilTheObserverIsRemoved)
{
    LinuxWorkspaceNotificationCenter center;
    QList<qint64> activated;
    const auto token = center.addActivationObserver(
        [&](const Workspace::RunningApplication& application) { activated.append(application.pid); });

    QProcess first;
    first.start(helperBinary("key_target"));
    ASSERT_TRUE(first.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return activated.contains(first.processId()); }, 20000));

    center.removeObserver(token);
    activated.clear();
    QProcess second;
    second.start(helperBinary("key_target"));
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return second.readAllStandardOutput().contains("focused"); }, 20000));
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(activated.isEmpty());

    for (QProcess* target : {&first, &second}) {
        target->kill();
        target->waitForFinished();
    }
}
