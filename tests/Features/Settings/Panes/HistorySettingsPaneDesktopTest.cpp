#include "Features/Settings/Panes/HistorySettingsPane.h"

#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncClient.h"
#include "Features/Settings/Panes/HistorySettingsRowView.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/Screenshots.h"
#include "Support/VoiceHistorySyncServer.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// The whole way from the card to the list on the real desktop: the key goes into the desktop's
// keyring, the client syncs with a service on this machine, and the service's record shows as a row.
TEST(HistorySettingsPaneDesktop, EnablingSyncBringsRemoteRecordsIntoTheList)
{
    const QString key = "sk-desktop-history-41";
    QTemporaryDir dir;
    VoiceHistorySyncServer server(key);
    server.putRemote("remote-desktop-1", "Written on the other computer");
    UserDefaults defaults(dir.filePath("settings.json"));
    VoiceHistorySyncConfigurationStore configuration(defaults, "voiceHistorySync.enabled", "voiceHistorySync.endpoint",
        "voiceHistorySync.apiKey", Keychain::shared());
    ServiceHTTP http(MainScheduler::shared());
    VoiceHistoryStore store(dir.filePath("history.json"));
    VoiceHistorySyncClient client(store, configuration, http.session());
    HistorySettingsPane pane(store, client);
    pane.resize(900, 800);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    QTest::mouseClick(pane.findChild<QPushButton*>("syncSettings"), Qt::LeftButton);
    auto* enabled = pane.findChild<QCheckBox*>("enabled");
    QTest::mouseClick(enabled, Qt::LeftButton, {}, QPoint(8, enabled->height() / 2));
    ASSERT_TRUE(enabled->isChecked());
    auto* endpoint = pane.findChild<QLineEdit*>("endpoint");
    endpoint->selectAll();
    QTest::keyClicks(endpoint, server.endpoint().toString());
    QTest::keyClicks(pane.findChild<QLineEdit*>("apiKey"), key);
    EXPECT_EQ(pane.findChild<QLabel*>("syncStatus")->text(), "Unsaved sync settings.");
    QTest::mouseClick(pane.findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    EXPECT_EQ(configuration.configuration().apiKey, key) << "read back from the keyring";
    QFile settings(dir.filePath("settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(key.toUtf8())) << "the key is not in the settings file";

    // The save's own run may already have pulled it; a second record arrives only through Sync Now.
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return client.currentState() == VoiceHistorySyncing::State::idle(); }));
    server.putRemote("remote-desktop-2", "Added after the first sync");
    auto* syncButton = pane.findChild<QPushButton*>("syncButton");
    ASSERT_TRUE(syncButton->isEnabled());
    QTest::mouseClick(syncButton, Qt::LeftButton);
    const auto rowTexts = [&] {
        QStringList texts;
        for (auto* row : pane.findChildren<HistorySettingsRowView*>())
            texts.append(row->accessibleName());
        return texts;
    };
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return rowTexts().contains("Added after the first sync"); }, 20000))
        << rowTexts().join(" | ").toStdString();
    EXPECT_TRUE(rowTexts().contains("Written on the other computer"));
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return pane.findChild<QLabel*>("syncStatus")->text() == "Up to date"; }));
    Screenshots::save(pane, "history-pane-desktop-synced");

    ASSERT_EQ(client.save({false, server.endpoint().toString(), QString()}), std::nullopt);
    client.stop();
}
