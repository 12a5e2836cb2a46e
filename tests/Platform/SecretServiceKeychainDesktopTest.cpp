#include "Platform/Linux/SecretServiceKeychain.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

TEST(SecretServiceKeychain, RoundTripsASecretThroughTheSecretService)
{
    SecretServiceKeychain keychain;
    const QString service = QStringLiteral("org.tolvane.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString secret = QStringLiteral("sk-test-ÄÖ-你好");

    auto before = keychain.read(service, "speechKey.a.1");
    ASSERT_TRUE(before.ok()) << Keychain::message(before.error()).toStdString();
    EXPECT_FALSE(before.value());

    ASSERT_FALSE(keychain.write(service, "speechKey.a.1", secret));
    ASSERT_FALSE(keychain.write(service, "speechKey.a.2", "other"));
    auto read = keychain.read(service, "speechKey.a.1");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), secret);

    ASSERT_FALSE(keychain.write(service, "speechKey.a.1", "replaced"));
    EXPECT_EQ(keychain.read(service, "speechKey.a.1").value(), QString("replaced"));

    auto accounts = keychain.accounts(service);
    ASSERT_TRUE(accounts.ok());
    QStringList names = accounts.value();
    names.sort();
    EXPECT_EQ(names, QStringList({"speechKey.a.1", "speechKey.a.2"}));

    ASSERT_FALSE(keychain.remove(service, "speechKey.a.1"));
    ASSERT_FALSE(keychain.remove(service, "speechKey.a.1")) << "removing a missing secret is not an error";
    EXPECT_FALSE(keychain.read(service, "speechKey.a.1").value());
    keychain.remove(service, "speechKey.a.2");
}

TEST(SecretServiceKeychain, WithoutASecretServiceWritesFailAndNothingIsStored)
{
    // A private bus that cannot start any service, so no Secret Service is ever on it.
    QTemporaryDir dir;
    QFile config(dir.filePath("bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    QProcess bus;
    bus.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QByteArray address = bus.readLine().trimmed();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(TOLVANE_BINARY_DIR "/tests/keychain_probe"), {});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    bus.kill();
    bus.waitForFinished();
    EXPECT_EQ(output, "write=unavailable read=unavailable") << output.toStdString();
}
