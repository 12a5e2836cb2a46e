#pragma once

#include "Features/Settings/Panes/AppearanceThemeListView.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Platform/WorkItem.h"

#include <QWidget>

#include <memory>

class DisplayOptions;
class OverlayPanel;
class QButtonGroup;
class QComboBox;
class QLabel;
class Scheduler;
class UserDefaults;

// The Appearance page of the settings: the overlay's style from the theme list, its accent and
// its place on the screen. Every change is saved at once; the real pill can be previewed at the
// chosen place for 3 seconds.
class AppearanceSettingsPane : public QWidget {
    Q_OBJECT
public:
    static constexpr double previewDuration = 3;

    explicit AppearanceSettingsPane(UserDefaults& defaults, QWidget* parent = nullptr);
    AppearanceSettingsPane(UserDefaults& defaults, Scheduler& scheduler, DisplayOptions& displayOptions,
                           QWidget* parent = nullptr);
    ~AppearanceSettingsPane() override;

    // Hides the preview pill at once.
    void dismissPositionPreview();
    // Takes up what another part of the application saved, without saving it again.
    void reloadAppearance();

    // Actions of the controls.
    void changeAccent();
    void changePosition();
    void previewPosition();
    void restoreDefaults();
    void changeVoicePreview();

    const OverlayAppearance& appearance() const { return settings; }
    AppearanceThemeListView& themeList() const { return *themes; }
    // The preview pill; none before the first position preview.
    OverlayPanel* positionPreviewPanel() const { return positionPreview.get(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void buildPage();
    void saveAndPreview();
    void updateControls();
    AppearanceThemeListView::PreviewState selectedPreviewState() const;

    UserDefaults& defaults;
    Scheduler& scheduler;
    DisplayOptions& displayOptions;
    OverlayAppearance settings;
    AppearanceThemeListView* themes;
    QComboBox* accent;
    QComboBox* position;
    std::unique_ptr<OverlayPanel> positionPreview;
    WorkItem previewDismissal;
    QLabel* currentTheme;
    QButtonGroup* voicePreview = nullptr;
};
