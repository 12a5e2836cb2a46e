#include "Support/DesktopTools.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DesktopTools;

TEST(App, StartsAsATrayApplicationRefusesASecondInstanceAndQuitsFromTheMenu)
{
    QProcess app;
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(tolvaneBinary(), {});
    ASSERT_TRUE(app.waitForStarted());
    QByteArray output;
    auto collect = [&] { output += app.readAll(); };

    std::optional<QString> icon;
    ASSERT_TRUE(waitUntil([&] {
        collect();
        icon = trayIconWindow();
        return icon.has_value();
    }, 20000)) << output.toStdString();

    QProcess second;
    second.start(tolvaneBinary(), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] {
        collect();
        return output.contains("[AppDelegate] Reopen requested");
    })) << output.toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);

    // Open the status menu on the icon and choose its last item, "Quit Tolvane".
    ASSERT_TRUE(run("xdotool", {"mousemove", "--window", *icon, "11", "11", "click", "3"}));
    ASSERT_TRUE(waitUntil([&] { return visibleTolvaneWindows().size() > 1; }));
    run("xdotool", {"key", "Up", "Return"});
    ASSERT_TRUE(app.waitForFinished(20000)) << output.toStdString();
    collect();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(output.contains("[AppDelegate] Quit requested from the status menu")) << output.toStdString();
}

TEST(App, WithoutADisplayExitsWithOneClearLine)
{
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    app.setProcessEnvironment(env);
    app.start(tolvaneBinary(), {});
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_NE(app.exitCode(), 0);
    const QString err = QString::fromUtf8(app.readAllStandardError()).trimmed();
    EXPECT_EQ(err.count('\n'), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("display")) << err.toStdString();
}
