#include "Support/DesktopTools.h"
#include "Support/ToolkitAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace
{

// The application on the private desktop, with a private bus in place of the system bus on which
// the test plays logind.
class AppDelegateDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        systemBus.setProgram("dbus-daemon");
        systemBus.setArguments({ "--session", "--nofork", "--print-address=1" });
        systemBus.start();
        ASSERT_TRUE(systemBus.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return systemBus.canReadLine(); }, 10000)) << "the private bus did not start";
        systemBusAddress = QString::fromUtf8(systemBus.readLine()).trimmed();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress);
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(tolvaneBinary(), {});
        ASSERT_TRUE(app.waitForStarted());
    }

    void TearDown() override
    {
        app.terminate();
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished();
        }
        QDBusConnection::disconnectFromBus(logindConnection);
        systemBus.terminate();
        systemBus.waitForFinished();
    }

    const QString& output()
    {
        log += QString::fromUtf8(app.readAll());
        return log;
    }

    bool waitForLine(const QString& line, qsizetype after = 0, int timeoutMs = 20000)
    {
        return waitUntil([&] { return output().indexOf(line, after) >= 0; }, timeoutMs);
    }

    // Announces sleep as logind does: a signal from the owner of logind's bus name (or, with
    // asLogind false, the same signal from anyone else on the bus).
    void sleepNotification(bool asLogind)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(systemBusAddress, logindConnection);
        ASSERT_TRUE(bus.isConnected());
        if (asLogind) {
            ASSERT_TRUE(bus.registerService("org.freedesktop.login1"));
        }
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << true;
        ASSERT_TRUE(bus.send(signal));
    }

    // Toolkit accessibility on: what the user allows for the accessibility permission here.
    ToolkitAccessibility accessibility;
    const QString logindConnection = QStringLiteral("fake-logind");
    QProcess systemBus;
    QString systemBusAddress;
    QProcess app;
    QString log;
};

TEST_F(AppDelegateDesktop, HoldingControlDictatesAndSystemSleepCancelsTheDictation)
{
    // The event tap starts in the same step that logs the permissions.
    ASSERT_TRUE(waitForLine("[Permissions] microphone=Granted speech=Granted accessibility=Granted"))
        << output().toStdString();

    const qsizetype first = output().size();
    sendKeys({ "down:Control_L" });
    ASSERT_TRUE(waitForLine("[AppDelegate] Dictation recording", first)) << output().toStdString();
    sendKeys({ "up:Control_L" });
    ASSERT_TRUE(waitForLine("[AppDelegate] Dictation processing", first)) << output().toStdString();
    ASSERT_TRUE(waitForLine("[AppDelegate] Dictation idle", first, 60000)) << output().toStdString();

    const qsizetype second = output().size();
    sendKeys({ "down:Control_L" });
    ASSERT_TRUE(waitForLine("[AppDelegate] Dictation recording", second)) << output().toStdString();
    sleepNotification(false);
    EXPECT_FALSE(waitForLine("[AppDelegate] System will sleep", second, 1500)) << "only logind may say so";
    sleepNotification(true);
    ASSERT_TRUE(waitForLine("[AppDelegate] System will sleep", second)) << output().toStdString();
    ASSERT_TRUE(waitForLine("[AppDelegate] Dictation idle", second)) << output().toStdString();
    const qsizetype afterSleep = output().size();
    sendKeys({ "up:Control_L" });
    // Releasing the key after the sleep ends nothing: the dictation is already gone.
    EXPECT_FALSE(waitForLine("[AppDelegate] Dictation processing", afterSleep, 1500)) << output().toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
}

} // namespace
