#include "Features/Settings/Panes/GeneralSettingsPane.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

// A desktop that wants the user to approve every new login item.
class ApprovalLoginItem final : public LoginItem
{
public:
    Status status() const override { return current; }
    std::optional<Error> registerApplication() override
    {
        ++registrations;
        current = Status::requiresApproval;
        return std::nullopt;
    }
    std::optional<Error> unregisterApplication() override
    {
        current = Status::notRegistered;
        return std::nullopt;
    }
    Status current = Status::notRegistered;
    int registrations = 0;
};

QStringList labels(QWidget& pane)
{
    QStringList texts;
    for (QLabel* label : pane.findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

QPushButton* button(QWidget& pane, const QString& text)
{
    for (QPushButton* candidate : pane.findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

class GeneralSettingsPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* key : {"interfaceLanguage", "inputSoundStyle", "inputSoundVolume", "autoCopyText"})
            defaults().remove(key);
        defaults().setString("interfaceLanguage", "en");
    }
    void TearDown() override { SetUp(); }
    static UserDefaults& defaults() { return UserDefaults::standard(); }
    ApprovalLoginItem approval;
};

} // namespace

TEST_F(GeneralSettingsPaneTest, SoundControlsFollowTheStyleAndVolume)
{
    defaults().setDouble("inputSoundVolume", 0.257);
    GeneralSettingsPane pane(defaults(), approval);
    auto* slider = pane.findChild<QSlider*>();
    QPushButton* start = button(pane, "Preview Start");
    QPushButton* completion = button(pane, "Preview Completion");
    ASSERT_TRUE(slider && start && completion);
    EXPECT_TRUE(labels(pane).contains("26%"));
    EXPECT_TRUE(labels(pane).contains("Warm, gentle notes. A quiet cue to begin and finish."));

    QList<InputCuePlaying::Cue> previews;
    pane.onSoundPreview = [&](InputCuePlaying::Cue cue, const InputSoundSettings& settings) {
        previews.append(cue);
        EXPECT_EQ(settings, InputSoundSettings::load(defaults())) << "what is heard is what is stored";
    };
    start->click();
    completion->click();
    EXPECT_EQ(previews, QList<InputCuePlaying::Cue>({InputCuePlaying::Cue::start, InputCuePlaying::Cue::completion}));

    pane.changeSoundStyle(4);
    EXPECT_EQ(defaults().string("inputSoundStyle"), "silent");
    EXPECT_TRUE(labels(pane).contains("Visual feedback only. No input sounds will play."));
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(completion->isEnabled());

    pane.changeSoundStyle(0);
    slider->setValue(0);
    EXPECT_TRUE(labels(pane).contains("0%"));
    EXPECT_EQ(InputSoundSettings::load(defaults()).volume, 0.0f);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_FALSE(start->isEnabled()) << "nothing to hear at volume 0";
    slider->setValue(50);
    EXPECT_TRUE(labels(pane).contains("50%"));
    EXPECT_TRUE(start->isEnabled());
}

TEST_F(GeneralSettingsPaneTest, LanguageGoesToTheWindowOnlyWhenItChanges)
{
    defaults().setString("interfaceLanguage", "zh-Hans");
    GeneralSettingsPane pane(defaults(), approval);
    auto* languages = pane.findChild<QComboBox*>();
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages->currentText(), "简体中文");
    EXPECT_EQ(languages->itemText(1), "English") << "language names are never translated";

    QList<AppLanguage> chosen;
    pane.onLanguageChanged = [&](AppLanguage language) { chosen.append(language); };
    pane.changeLanguage(2);
    EXPECT_TRUE(chosen.isEmpty()) << "the stored language changes nothing";
    pane.changeLanguage(1);
    EXPECT_EQ(chosen, QList<AppLanguage> {AppLanguage::english});
    EXPECT_EQ(languages->currentIndex(), 2) << "the pop-up stays on the stored language until the shell stores the new one";
    EXPECT_EQ(defaults().string("interfaceLanguage"), "zh-Hans") << "the pane never stores the language";
}

TEST_F(GeneralSettingsPaneTest, LaunchAtLoginWritesTheAutostartEntry)
{
    // The real login item, in this test process's own configuration folder.
    const QString entry = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/tolvane.desktop";
    ASSERT_TRUE(entry.startsWith(QDir::tempPath()));
    GeneralSettingsPane pane(defaults(), LoginItem::shared());
    auto* box = pane.findChildren<QCheckBox*>().value(0);
    ASSERT_TRUE(box && box->text() == "Launch Tolvane at login");
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(labels(pane).contains("Launch at login is off."));

    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(labels(pane).contains("Launch at login is enabled."));

    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(labels(pane).contains("Launch at login is off."));
}

TEST_F(GeneralSettingsPaneTest, AnEntryThatCannotBeWrittenLeavesTheBoxOnTheRealStatus)
{
    // Another program's entry under our name: never replaced, so turning the box on fails.
    const QString entry = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/tolvane.desktop";
    ASSERT_TRUE(entry.startsWith(QDir::tempPath()));
    QDir().mkpath(QFileInfo(entry).absolutePath());
    const QByteArray foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n";
    {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    GeneralSettingsPane pane(defaults(), LoginItem::shared());
    auto* box = pane.findChildren<QCheckBox*>().value(0);
    EXPECT_TRUE(labels(pane).contains("Launch at login is unavailable for this app."));
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(labels(pane).contains("Launch at login is unavailable for this app."));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), foreign);
    file.remove();
}

TEST_F(GeneralSettingsPaneTest, AWaitingApprovalLeavesTheBoxOff)
{
    GeneralSettingsPane pane(defaults(), approval);
    auto* box = pane.findChildren<QCheckBox*>().value(0);
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(labels(pane).contains("Launch at login requires approval in system settings."));
    box->click();
    EXPECT_EQ(approval.registrations, 2) << "the box is on only while enabled, so a second click registers again";

    auto* autoCopy = pane.findChildren<QCheckBox*>().value(1);
    ASSERT_EQ(autoCopy->text(), "Copy transcription to clipboard automatically");
    autoCopy->click();
    EXPECT_TRUE(defaults().boolValue("autoCopyText"));
    autoCopy->click();
    EXPECT_EQ(defaults().optionalBool("autoCopyText"), false);
}

TEST_F(GeneralSettingsPaneTest, Screenshots)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            defaults().setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            GeneralSettingsPane pane(defaults(), approval);
            pane.setAutoFillBackground(true);
            pane.resize(860, 760);
            pane.show();
            QApplication::processEvents();
            Screenshots::save(pane, QStringLiteral("general-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}
