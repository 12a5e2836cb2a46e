#include "Support/DesktopTools.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace DesktopTools;

// The session's SIGTERM ends tolvane through its termination steps, as Quit does, instead of
// killing it with its work unsaved.
TEST(AppTermination, ASessionsTerminationSignalQuitsCleanly)
{
    QProcess app;
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(tolvaneBinary(), {});
    ASSERT_TRUE(app.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(waitUntil(
        [&] {
            output += app.readAll();
            return output.contains("[Permissions]");
        },
        20000))
        << output.toStdString();

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(20000)) << output.toStdString();
    output += app.readAll();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(output.contains("[App] Termination signal received: quitting")) << output.toStdString();
}
