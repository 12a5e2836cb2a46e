#include "Features/Settings/Panes/PermissionsSettingsPane.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace {

using State = PermissionManager::State;
using Permission = PermissionManager::Permission;

PermissionPresentation mixed()
{
    PermissionPresentation presentation;
    presentation.snapshot = {State::authorized, State::notDetermined, State::denied, State::restricted};
    presentation.isMonitoring = true;
    presentation.hotkey = "Fn";
    return presentation;
}

QStringList texts(QWidget& pane)
{
    QStringList all;
    for (QLabel* label : pane.findChildren<QLabel*>())
        all.append(label->text());
    for (QPushButton* button : pane.findChildren<QPushButton*>())
        all.append(button->text());
    return all;
}

} // namespace

TEST(PermissionsSettingsPane, PageShowsEachPermissionsStateAndTheSummary)
{
    UserDefaults::standard().setString("interfaceLanguage", "en");
    PermissionsSettingsPane pane;
    QList<Permission> pressed;
    pane.onPermissionAction = [&](Permission permission) { pressed.append(permission); };
    pane.update(mixed());
    ASSERT_NE(pane.findChild<QScrollArea*>(), nullptr) << "built as a page";
    const QStringList shown = texts(pane);
    for (const char* text : {"Permissions", "System access", "Granted", "Not Requested · Optional", "Denied",
                             "Restricted", "Request Access", "Check Again"})
        EXPECT_TRUE(shown.contains(text)) << text;
    EXPECT_EQ(shown.count("Open Settings"), 3);
    EXPECT_TRUE(shown.contains("Allow the required permissions to use voice input. System Speech access is only "
                               "needed for the System Speech engine. Changes in system settings are checked "
                               "automatically; Tolvane stays running."));

    for (QPushButton* button : pane.findChildren<QPushButton*>()) {
        if (button->text() == "Request Access")
            button->click();
    }
    EXPECT_EQ(pressed, QList<Permission> {Permission::speechRecognition});
    UserDefaults::standard().remove("interfaceLanguage");
}

TEST(PermissionsSettingsPane, Screenshots)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            PermissionsSettingsPane pane;
            pane.setAutoFillBackground(true);
            pane.update(mixed());
            pane.resize(760, 560);
            pane.show();
            QApplication::processEvents();
            Screenshots::save(pane, QStringLiteral("permissions-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
    UserDefaults::standard().remove("interfaceLanguage");
}
