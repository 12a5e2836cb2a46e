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
            // As on a desktop without a settings program, right after accessibility was allowed: the
            // rows with nothing to open keep a disabled button, and accessibility's says to restart
            // programs already running.
            PermissionPresentation shown = mixed();
            shown.snapshot.accessibility = State::authorized;
            shown.settingsUnavailable
                = { Permission::microphone, Permission::speechRecognition, Permission::screenRecording };
            shown.enabledAccessibility = true;
            pane.update(shown);
            pane.resize(760, 560);
            pane.show();
            QApplication::processEvents();
            Screenshots::save(pane, QStringLiteral("permissions-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
    UserDefaults::standard().remove("interfaceLanguage");
}

TEST(PermissionsSettingsPane, SummarySaysWhatStandsBetweenTheUserAndVoiceInput)
{
    UserDefaults::standard().setString("interfaceLanguage", "en");
    PermissionPresentation ready;
    ready.snapshot = {State::authorized, State::notDetermined, State::authorized, State::denied};
    ready.isMonitoring = true;
    ready.hotkey = "Control";
    struct Case {
        const char* name;
        std::function<void(PermissionPresentation&)> change;
        const char* summary;
    };
    const QList<Case> cases {
        {"ready", [](PermissionPresentation&) {}, "Ready. Hold Control to record, then release to insert text."},
        {"switched off, whatever the focus",
         [](PermissionPresentation& p) {
             p.isEnabled = false;
             p.isSettingsFocused = true;
             p.isMonitoring = false;
         },
         "Voice input permissions are ready. Turn on Enabled in the tray to use voice input."},
        {"settings focused", [](PermissionPresentation& p) { p.isSettingsFocused = true; },
         "Voice input permissions are ready. Voice shortcuts pause while you edit Settings. Switch to another app to "
         "use Control."},
        {"monitoring failed", [](PermissionPresentation& p) { p.isMonitoring = false; },
         "Voice input permissions are ready, but monitoring could not start. Check Again, or restart Tolvane if Linux "
         "requires it."},
        {"speech required but not granted", [](PermissionPresentation& p) { p.requiresSpeech = true; },
         "Allow the required permissions to use voice input. System Speech access is only needed for the System "
         "Speech engine. Changes in system settings are checked automatically; Tolvane stays running."},
    };
    for (const Case& c : cases) {
        PermissionsSettingsPane pane;
        PermissionPresentation presentation = ready;
        c.change(presentation);
        pane.update(presentation);
        EXPECT_TRUE(texts(pane).contains(c.summary)) << c.name;
    }
    UserDefaults::standard().remove("interfaceLanguage");
}

TEST(PermissionsSettingsPane, RendersOncePerPresentationAndNeverOffersAButtonThatDoesNothing)
{
    UserDefaults::standard().setString("interfaceLanguage", "en");
    PermissionsSettingsPane pane;
    PermissionPresentation presentation = mixed();
    presentation.isRequesting = true;
    pane.update(presentation);
    QList<QPushButton*> rowButtons;
    for (QPushButton* button : pane.findChildren<QPushButton*>()) {
        if (button->text() != "Check Again")
            rowButtons.append(button);
    }
    ASSERT_EQ(rowButtons.size(), 4);
    for (QPushButton* button : rowButtons)
        EXPECT_FALSE(button->isEnabled()) << "disabled while a request runs";

    // An equal presentation changes nothing on the page, not even what was changed by hand.
    rowButtons[0]->setText("untouched");
    pane.update(presentation);
    EXPECT_EQ(rowButtons[0]->text(), "untouched");

    // The microphone and screen capture have no settings to open here: their rows keep their buttons,
    // disabled, and the microphone's (denied) says what to do instead; speech, never asked, still
    // offers its request.
    presentation.isRequesting = false;
    presentation.snapshot.microphone = State::denied;
    presentation.settingsUnavailable
        = { Permission::microphone, Permission::speechRecognition, Permission::screenRecording };
    pane.update(presentation);
    pane.show();
    struct Expected {
        const char* text;
        bool enabled;
    };
    const QList<Expected> expected { { "Open Settings", false }, { "Request Access", true }, { "Open Settings", true },
        { "Open Settings", false } };
    for (int row = 0; row < 4; ++row) {
        EXPECT_TRUE(rowButtons[row]->isVisible()) << row;
        EXPECT_EQ(rowButtons[row]->text(), expected[row].text) << row;
        EXPECT_EQ(rowButtons[row]->isEnabled(), expected[row].enabled) << row;
    }
    EXPECT_TRUE(texts(pane).contains(
        "Connect a microphone or turn on an input device in your sound settings, then choose Check Again."));
    EXPECT_FALSE(texts(pane).contains("Install an on-device speech model for your language, then choose Check Again."));

    // A screen reader tells the four buttons apart by their rows.
    QStringList descriptions;
    for (QPushButton* button : rowButtons)
        descriptions.append(button->accessibleDescription());
    EXPECT_EQ(descriptions, (QStringList { "Microphone", "Speech Recognition", "Accessibility", "Screen Recording" }));
    UserDefaults::standard().remove("interfaceLanguage");
}

TEST(PermissionsSettingsPane, SaysWhatToDoOnlyOnRowsThatAreNotGranted)
{
    UserDefaults::standard().setString("interfaceLanguage", "en");
    const QMap<Permission, QString> hints {
        { Permission::microphone,
            "Connect a microphone or turn on an input device in your sound settings, then choose Check Again." },
        { Permission::speechRecognition,
            "Install an on-device speech model for your language, then choose Check Again." },
        { Permission::screenRecording, "Window capture needs an X11 session. Sign in to an X11 session to use it." },
    };
    struct Case {
        State state;
        bool hinted;
    };
    for (const Case& c : {Case {State::authorized, false}, Case {State::denied, true}, Case {State::restricted, true}}) {
        PermissionsSettingsPane pane;
        PermissionPresentation presentation = mixed();
        presentation.snapshot = {c.state, c.state, c.state, c.state};
        presentation.settingsUnavailable = PermissionManager::allPermissions();
        pane.update(presentation);
        pane.show();
        const QStringList shown = texts(pane);
        for (const QString& hint : hints)
            EXPECT_EQ(shown.contains(hint), c.hinted) << PermissionManager::rawValue(c.state).toStdString() << ": "
                                                      << hint.toStdString();
    }
    UserDefaults::standard().remove("interfaceLanguage");
}

TEST(PermissionsSettingsPane, OnceAccessibilityWasAllowedFromHereItSaysThatRunningProgramsMayNeedARestart)
{
    UserDefaults::standard().setString("interfaceLanguage", "en");
    const QString note
        = "Programs that were already running may need a restart before Tolvane can check their text fields.";
    struct Case {
        const char* name;
        State accessibility;
        bool enabledAccessibility;
        bool shown;
    };
    const QList<Case> cases {
        { "allowed from here", State::authorized, true, true },
        { "allowed from here, not taken effect yet", State::denied, true, false },
        { "allowed before the application ran", State::authorized, false, false },
    };
    for (const Case& c : cases) {
        PermissionsSettingsPane pane;
        PermissionPresentation presentation = mixed();
        presentation.snapshot.accessibility = c.accessibility;
        presentation.enabledAccessibility = c.enabledAccessibility;
        pane.update(presentation);
        pane.show();
        bool visible = false;
        for (QLabel* label : pane.findChildren<QLabel*>())
            visible = visible || (label->text() == note && label->isVisible());
        EXPECT_EQ(visible, c.shown) << c.name;
    }
    UserDefaults::standard().remove("interfaceLanguage");
}
