#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Features/Hotkey/TriggerKey.h"
#include "Features/Panel/PanelTheme.h"
#include "Platform/KeyEvent.h"
#include "Platform/QtKeyCapture.h"

#include <QMap>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class UserDefaults;

// The Shortcuts page: the five hold keys and three panel shortcuts, each shown with its notes, recorded
// from the keyboard and checked against the others before it is stored. It keeps no copy of the
// bindings: every row is read from the defaults, and every change is written there first.
class HotkeySettingsPane final : public QWidget
{
    Q_OBJECT
public:
    enum class Capture {
        hotkey,
        refinedDictation,
        question,
        agentQuestion,
        selectionVoice,
        shortcut,
        agentShortcut,
        selectionAssistantShortcut,
    };

    explicit HotkeySettingsPane(UserDefaults& defaults, QWidget* parent = nullptr);
    ~HotkeySettingsPane() override;

    std::function<void(const TriggerKey&)> onHotkeyChanged;
    std::function<void(const std::optional<TriggerKey>&)> onRefinedDictationKeyChanged;
    std::function<void()> onOpenRefinementPrompt;
    std::function<void(const std::optional<TriggerKey>&)> onQuestionKeyChanged;
    std::function<void(const std::optional<TriggerKey>&)> onAgentQuestionKeyChanged;
    std::function<void(const std::optional<TriggerKey>&)> onSelectionVoiceKeyChanged;
    std::function<void(const std::optional<Shortcut>&)> onShortcutChanged;
    std::function<void(const std::optional<Shortcut>&)> onAgentShortcutChanged;
    std::function<void(const std::optional<Shortcut>&)> onSelectionAssistantShortcutChanged;

    // Records the binding from the next key presses in this pane's window; ignored while one is recorded.
    void beginCapture(Capture which);
    // Ends a recording without a result; safe at any time.
    void stopCapture();
    // One key event of a running recording.
    void capture(const KeyEvent& event);
    std::optional<Capture> capturing() const { return current; }

    // Stores the dictation key unless it clashes with a hold key (also "Reset to Ctrl").
    void apply(const TriggerKey& key);
    void clear(Capture which);

    // Whether pressing the shortcut also presses the hold key.
    static bool holdKey(const TriggerKey& key, const Shortcut& conflictsWith);
    // Whether pressing the shortcut also presses the stored (or default) dictation key.
    bool overlapsDictationKey(const Shortcut& shortcut) const;

    QLabel* keyLabel(Capture which) const { return rows[index(which)].key; }
    QLabel* statusLabel(Capture which) const { return rows[index(which)].status; }
    // Empty for the dictation key, which cannot be cleared.
    QPushButton* clearButton(Capture which) const { return rows[index(which)].clear; }
    QLabel* conflictNote(Capture which) const { return rows[index(which)].conflict; }
    // The chat panel's note about the other panels' shortcuts.
    QLabel* shortcutConflictNote() const { return chatConflict; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QLabel* key = nullptr;
        QLabel* status = nullptr;
        QPushButton* clear = nullptr;
        QLabel* conflict = nullptr;
    };

    static std::size_t index(Capture which) { return std::size_t(which); }
    static bool isHoldKey(Capture which);
    static bool isShortcut(Capture which);
    static QString prefix(Capture which);
    // The section title, which also names the binding in clash messages.
    static QString name(Capture which);

    TriggerKey dictationKey() const;
    void renderHoldKey(Capture which);
    void renderShortcut(Capture which, bool saved);
    void renderShortcuts();
    // Gives the window its keys again once the modifiers held when a recording ended are up.
    void releaseKeys();
    void captureOptionalHoldKey(const KeyEvent& event, Capture which);
    void applyOptionalHoldKey(const TriggerKey& key, Capture which);
    void apply(const Shortcut& shortcut, Capture which);
    void showConflict(const QString& with, QLabel* note);
    void fire(Capture which, const std::optional<TriggerKey>& key);
    void fire(Capture which, const std::optional<Shortcut>& shortcut);
    void setNote(QLabel* note, const QString& text, const PanelTheme::Color& color);
    QWidget* section(Capture which, const QString& symbol, const QList<QWidget*>& views, const QString& record,
                     const QString& clear);
    // Every text a row's notes can show with the bindings stored now, held as hidden stand-ins
    // that keep their room.
    void reserveNotes();
    void reserve(QLabel* note, const QStringList& texts);

    UserDefaults& defaults;
    std::array<Row, 8> rows;
    QLabel* chatConflict = nullptr;
    QMap<QLabel*, QList<QLabel*>> standIns;
    std::optional<Capture> current;
    std::optional<TriggerKey> pendingQuestionModifier;
    bool monitoring = false;
    // A recording has ended, and the keys held then are still kept from the window.
    bool draining = false;
    QtKeyCapture keys;
};
