#pragma once

#include "App/InputCuePlaying.h"
#include "App/InputSoundSettings.h"
#include "Features/Hotkey/Shortcut.h"
#include "Features/Hotkey/TriggerKey.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Permissions/PermissionManager.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class AgentSettingsPane;
class AppearanceSettingsPane;
class FileTranscribing;
class FileTranscriptionPane;
class GeneralSettingsPane;
class HistorySettingsPane;
class HotkeySettingsPane;
class LLMSettingsPane;
class OverviewSettingsPane;
class PermissionsSettingsPane;
class QSplitter;
class QStackedWidget;
class QTimer;
class QWidget;
class SettingsSidebar;
class SpeechSettingsPane;
class TextProcessingSettingsPane;
class VoiceHistoryStore;
class VoiceHistorySyncing;

// The settings window: a sidebar of eleven pages and the page shown beside it. It tells the shell
// through its slots what changed, and when it gains and loses keyboard focus, relays what one page's
// change means for another, and keeps unsaved edits from being lost to a close or a language change.
class SettingsWindow final : public QObject
{
    Q_OBJECT
public:
    // In sidebar order.
    enum class Page {
        overview,
        general,
        shortcuts,
        permissions,
        appearance,
        speech,
        correctionAndPolish,
        modelServices,
        agents,
        history,
        transcribeFile,
    };
    static const QList<Page>& allPages();
    // The English key of the page's title.
    static QString title(Page page);
    static QString symbol(Page page);
    // Where the window's frame is kept between runs.
    static inline const QString frameKey = QStringLiteral("SettingsWindow.Sidebar");

    SettingsWindow(
        VoiceHistoryStore& historyStore, VoiceHistorySyncing& historySync, FileTranscribing& fileTranscription);
    ~SettingsWindow() override;

    std::function<void(const TriggerKey&)> onHotkeyChanged;
    std::function<void(const std::optional<TriggerKey>&)> onRefinedDictationKeyChanged;
    std::function<void(const std::optional<TriggerKey>&)> onQuestionKeyChanged;
    std::function<void(const std::optional<TriggerKey>&)> onAgentQuestionKeyChanged;
    std::function<void(const std::optional<TriggerKey>&)> onSelectionVoiceKeyChanged;
    std::function<void(const std::optional<Shortcut>&)> onShortcutChanged;
    std::function<void(const std::optional<Shortcut>&)> onAgentShortcutChanged;
    std::function<void(const std::optional<Shortcut>&)> onSelectionAssistantShortcutChanged;
    std::function<void(AppLanguage)> onLanguageChanged;
    // A preview button of the General page: play the cue with these settings.
    std::function<void(InputCuePlaying::Cue, const InputSoundSettings&)> onSoundPreview;
    // A speech, correction, model-service or agent setting changed.
    std::function<void()> onConfigurationChanged;
    // The window became key (true), or resigned key or closed (false).
    std::function<void(bool)> onFocusChanged;
    // A permission was chosen in the Permissions page.
    std::function<void(PermissionManager::Permission)> onPermissionAction;
    std::function<void()> onCheckPermissions;
    // Asked when a close or a language change would lose unsaved edits: true discards them. Set to a
    // modal question at construction; tests answer it themselves.
    std::function<bool()> onConfirmDiscard;

    OverviewSettingsPane& overviewPane() const { return *overview; }
    GeneralSettingsPane& generalPane() const { return *general; }
    SpeechSettingsPane& speechPane() const { return *speech; }
    LLMSettingsPane& modelServicesPane() const { return *modelServices; }
    TextProcessingSettingsPane& textProcessingPane() const { return *textProcessing; }
    PermissionsSettingsPane& permissionsPane() const { return *permissions; }
    HotkeySettingsPane& hotkeyPane() const { return *hotkeys; }
    HistorySettingsPane& historyPane() const { return *history; }
    AgentSettingsPane& agentsPane() const { return *agents; }
    AppearanceSettingsPane& appearancePane() const { return *appearance; }
    // Only over the application's real file-transcription service.
    FileTranscriptionPane* fileTranscriptionPane() const { return fileTranscriptionPage; }
    QWidget& window() const { return *frame; }
    SettingsSidebar& sidebarView() const { return *sidebar; }
    Page currentPage() const;

    // Whether the window may close: true when no page holds unsaved edits, or the user chose to
    // discard them (then every guarded page discards its own).
    bool shouldClose();

    // Selects the page when one is given, then brings the window to the front as the key window.
    void show(std::optional<Page> page);
    // Brings the Correction & Polish page in step with presets chosen elsewhere.
    void refreshRefinementPrompt();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A page whose edits are not stored until it saves them.
    struct GuardedPage {
        std::function<bool()> hasUnsavedChanges;
        std::function<void()> discardChanges;
    };

    void restoreFrame();
    void saveFrame() const;

    std::unique_ptr<QWidget> frame;
    // Moving or resizing the window saves its frame once it has come to rest, so a frame survives
    // an application that never got to close the window.
    QTimer* frameSaving;
    SettingsSidebar* sidebar;
    QSplitter* split;
    QStackedWidget* pages;
    QList<GuardedPage> guardedPages;
    // Made in this order.
    GeneralSettingsPane* general;
    HotkeySettingsPane* hotkeys;
    SpeechSettingsPane* speech;
    AppearanceSettingsPane* appearance;
    TextProcessingSettingsPane* textProcessing;
    AgentSettingsPane* agents;
    LLMSettingsPane* modelServices;
    PermissionsSettingsPane* permissions;
    OverviewSettingsPane* overview;
    HistorySettingsPane* history;
    FileTranscriptionPane* fileTranscriptionPage = nullptr;
};
