#include "Features/Settings/Panes/GeneralSettingsPane.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/SettingsUI.h"
#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString autoCopyKey = QStringLiteral("autoCopyText");
// Wide enough for "Interface language" on one line; both forms share it so their controls line up.
constexpr int formLabelWidth = 140;

const QList<AppLanguage>& languages()
{
    static const QList<AppLanguage> all {AppLanguage::system, AppLanguage::english, AppLanguage::simplifiedChinese};
    return all;
}

QString styleTitle(InputSoundStyle style)
{
    switch (style) {
    case InputSoundStyle::soft:
        return L10n::key("Soft");
    case InputSoundStyle::glass:
        return L10n::key("Glass");
    case InputSoundStyle::minimal:
        return L10n::key("Minimal");
    case InputSoundStyle::classic:
        return L10n::key("Classic");
    case InputSoundStyle::silent:
        break;
    }
    return L10n::key("Silent");
}

QString styleDescription(InputSoundStyle style)
{
    switch (style) {
    case InputSoundStyle::soft:
        return L10n::key("Warm, gentle notes. A quiet cue to begin and finish.");
    case InputSoundStyle::glass:
        return L10n::key("A light, clear chime with a soft finish.");
    case InputSoundStyle::minimal:
        return L10n::key("Short, subtle taps that stay out of the way.");
    case InputSoundStyle::classic:
        return L10n::key("The classic Tink and Pop sounds.");
    case InputSoundStyle::silent:
        break;
    }
    return L10n::key("Visual feedback only. No input sounds will play.");
}

QString launchAtLoginText(LoginItem::Status status)
{
    switch (status) {
    case LoginItem::Status::notRegistered:
        return L10n::key("Launch at login is off.");
    case LoginItem::Status::enabled:
        return L10n::key("Launch at login is enabled.");
    case LoginItem::Status::requiresApproval:
        return L10n::key("Launch at login requires approval in system settings.");
    case LoginItem::Status::notFound:
        break;
    }
    return L10n::key("Launch at login is unavailable for this app.");
}

QPushButton* previewButton(const QString& title)
{
    auto* button = new QPushButton(L10n::string(title));
    button->setIcon(SettingsUI::symbol(QStringLiteral("play.circle"), button->palette().color(QPalette::ButtonText), 12));
    button->setIconSize(QSize(12, 12));
    return button;
}

} // namespace

GeneralSettingsPane::GeneralSettingsPane(UserDefaults& defaults, LoginItem& loginItem, QWidget* parent)
    : QWidget(parent)
    , defaults(defaults)
    , launchAtLogin(loginItem)
    , soundSettings(InputSoundSettings::load(defaults))
    , interfaceLanguage(new QComboBox)
    , launchAtLoginButton(new QCheckBox(L10n::string(L10n::key("Launch Tolvane at login"))))
    , launchAtLoginNote(SettingsUI::note(QString()))
    , autoCopyButton(new QCheckBox(L10n::string(L10n::key("Copy transcription to clipboard automatically"))))
    , soundStyle(new QComboBox)
    , soundDescription(SettingsUI::note(QString()))
    , volume(new QSlider(Qt::Horizontal))
    , volumeLabel(new QLabel(QStringLiteral("50%")))
    , previewStart(previewButton(L10n::key("Preview Start")))
    , previewCompletion(previewButton(L10n::key("Preview Completion")))
{
    // The languages' own names stay as they are in every interface language.
    interfaceLanguage->addItems({L10n::string(L10n::key("System Default")), QStringLiteral("English"),
                                 QStringLiteral("简体中文")});
    interfaceLanguage->setCurrentIndex(std::max(0, int(languages().indexOf(AppLanguage::load(defaults)))));
    interfaceLanguage->setAccessibleName(L10n::string(L10n::key("Interface language")));
    connect(interfaceLanguage, &QComboBox::activated, this, [this](int index) { changeLanguage(index); });
    auto* languageForm = SettingsUI::form({{L10n::key("Interface language"), interfaceLanguage}});
    SettingsUI::setFormLabelWidth(*languageForm, formLabelWidth);
    QWidget* language = SettingsUI::section(
        L10n::key("Language"),
        {languageForm,
         SettingsUI::note(L10n::key("Applies immediately to settings and menus. Your speech recognition language stays the same."))});

    launchAtLoginButton->setAccessibleName(launchAtLoginButton->text());
    launchAtLoginButton->setChecked(launchAtLogin.status() == LoginItem::Status::enabled);
    connect(launchAtLoginButton, &QCheckBox::clicked, this, [this](bool on) { toggleLaunchAtLogin(on); });
    updateLaunchAtLoginNote();
    QWidget* startup = SettingsUI::section(L10n::key("Startup"), {launchAtLoginButton, launchAtLoginNote});

    QWidget* sounds = makeInputSoundsSection();

    autoCopyButton->setAccessibleName(autoCopyButton->text());
    autoCopyButton->setChecked(defaults.boolValue(autoCopyKey));
    connect(autoCopyButton, &QCheckBox::clicked, this, [this](bool on) { toggleAutoCopy(on); });
    QWidget* afterTranscription = SettingsUI::section(
        L10n::key("After transcription"),
        {autoCopyButton,
         SettingsUI::note(L10n::key("Copies the final transcription to the clipboard while also inserting it into the focused app."))});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SettingsUI::page(L10n::key("General"), L10n::key("Make voice input feel at home on your computer."),
                                       {language, startup, sounds, afterTranscription}));
}

QWidget* GeneralSettingsPane::makeInputSoundsSection()
{
    for (InputSoundStyle style : InputSoundSettings::allStyles())
        soundStyle->addItem(L10n::string(styleTitle(style)));
    soundStyle->setCurrentIndex(std::max(0, int(InputSoundSettings::allStyles().indexOf(soundSettings.style))));
    soundStyle->setAccessibleName(L10n::string(L10n::key("Sound")));
    connect(soundStyle, &QComboBox::activated, this, [this](int index) { changeSoundStyle(index); });

    volume->setRange(0, 100);
    volume->setValue(int(std::lround(soundSettings.volume * 100)));
    volume->setTracking(true);
    volume->setAccessibleName(L10n::string(L10n::key("Input sound volume")));
    connect(volume, &QSlider::valueChanged, this, [this](int value) { changeVolume(value); });
    QFont digits = volumeLabel->font();
    digits.setPixelSize(12);
    digits.setWeight(QFont::Normal);
    volumeLabel->setFont(digits);
    volumeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumeLabel->setFixedWidth(38);
    QPalette secondary = volumeLabel->palette();
    secondary.setColor(QPalette::WindowText, PanelTheme::secondaryLabel().resolved(palette()));
    volumeLabel->setPalette(secondary);
    auto* volumeRow = new QWidget;
    auto* volumeLayout = new QHBoxLayout(volumeRow);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->setSpacing(12);
    volumeLayout->addWidget(volume, 1);
    volumeLayout->addWidget(volumeLabel);
    updateSoundControls();

    auto* soundForm = SettingsUI::form({{L10n::key("Sound"), soundStyle}, {L10n::key("Volume"), volumeRow}});
    SettingsUI::setFormLabelWidth(*soundForm, formLabelWidth);
    connect(previewStart, &QPushButton::clicked, this, [this] { playStart(); });
    connect(previewCompletion, &QPushButton::clicked, this, [this] { playCompletion(); });
    auto* previews = new QWidget;
    auto* previewRow = new QHBoxLayout(previews);
    previewRow->setContentsMargins(0, 0, 0, 0);
    previewRow->setSpacing(8);
    previewRow->addWidget(previewStart);
    previewRow->addWidget(previewCompletion);
    previewRow->addStretch(1);
    return SettingsUI::section(
        L10n::key("Input sounds"),
        {soundForm, soundDescription, previews,
         SettingsUI::note(L10n::key("A cue when listening begins and when text is sent to your app. Changes save automatically."))});
}

void GeneralSettingsPane::changeLanguage(int index)
{
    const AppLanguage stored = AppLanguage::load(defaults);
    const AppLanguage chosen = languages().value(index, AppLanguage::system);
    interfaceLanguage->setCurrentIndex(std::max(0, int(languages().indexOf(stored))));
    if (chosen == stored)
        return;
    if (onLanguageChanged)
        onLanguageChanged(chosen);
}

void GeneralSettingsPane::toggleLaunchAtLogin(bool on)
{
    // A failure has no message of its own: the box and the note show the status that results.
    launchAtLogin.setEnabled(on);
    launchAtLoginButton->setChecked(launchAtLogin.status() == LoginItem::Status::enabled);
    updateLaunchAtLoginNote();
}

void GeneralSettingsPane::updateLaunchAtLoginNote()
{
    launchAtLoginNote->setText(L10n::string(launchAtLoginText(launchAtLogin.status())));
}

void GeneralSettingsPane::toggleAutoCopy(bool on)
{
    defaults.setBool(autoCopyKey, on);
}

void GeneralSettingsPane::changeSoundStyle(int index)
{
    soundSettings.style = InputSoundSettings::allStyles().value(index, InputSoundStyle::soft);
    save();
}

void GeneralSettingsPane::changeVolume(int value)
{
    soundSettings.volume = float(value) / 100.0f;
    save();
}

void GeneralSettingsPane::save()
{
    soundSettings.save(defaults);
    soundSettings = InputSoundSettings::load(defaults);
    updateSoundControls();
}

void GeneralSettingsPane::updateSoundControls()
{
    soundDescription->setText(L10n::string(styleDescription(soundSettings.style)));
    volumeLabel->setText(QString::number(std::lround(double(soundSettings.volume) * 100)) + u'%');
    const bool audible = soundSettings.style != InputSoundStyle::silent;
    volume->setEnabled(audible);
    previewStart->setEnabled(audible && soundSettings.volume > 0);
    previewCompletion->setEnabled(previewStart->isEnabled());
}

void GeneralSettingsPane::playStart()
{
    if (onSoundPreview)
        onSoundPreview(InputCuePlaying::Cue::start, soundSettings);
}

void GeneralSettingsPane::playCompletion()
{
    if (onSoundPreview)
        onSoundPreview(InputCuePlaying::Cue::completion, soundSettings);
}
