#pragma once

#include "App/InputCuePlaying.h"
#include "App/InputSoundSettings.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Settings/LaunchAtLoginManager.h"

#include <QWidget>

#include <functional>

class LoginItem;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class UserDefaults;

// The General page: the interface language, launch at login, copying each transcription to the
// clipboard, and the style and volume of the cue sounds with a preview of each cue. It stores the
// clipboard and sound choices itself; a new language goes to the window, which decides whether to
// apply it.
class GeneralSettingsPane final : public QWidget
{
    Q_OBJECT
public:
    explicit GeneralSettingsPane(UserDefaults& defaults, LoginItem& loginItem, QWidget* parent = nullptr);

    std::function<void(AppLanguage)> onLanguageChanged;
    std::function<void(InputCuePlaying::Cue, const InputSoundSettings&)> onSoundPreview;

    // The actions of the page's controls, as the controls run them.
    void changeLanguage(int index);
    void toggleLaunchAtLogin(bool on);
    void toggleAutoCopy(bool on);
    void changeSoundStyle(int index);
    void changeVolume(int value);
    void playStart();
    void playCompletion();

    const InputSoundSettings& currentSoundSettings() const { return soundSettings; }

private:
    QWidget* makeInputSoundsSection();
    void updateSoundControls();
    void updateLaunchAtLoginNote();
    void save();

    UserDefaults& defaults;
    LaunchAtLoginManager launchAtLogin;
    InputSoundSettings soundSettings;
    QComboBox* interfaceLanguage;
    QCheckBox* launchAtLoginButton;
    QLabel* launchAtLoginNote;
    QCheckBox* autoCopyButton;
    QComboBox* soundStyle;
    QLabel* soundDescription;
    QSlider* volume;
    QLabel* volumeLabel;
    QPushButton* previewStart;
    QPushButton* previewCompletion;
};
