#pragma once

#include "Platform/KeyEvent.h"
#include "Platform/ModifierFlags.h"

#include <QKeySequence>
#include <QString>

#include <cstdint>
#include <optional>

class UserDefaults;

// A key combination that opens or closes a floating panel: a non-modifier key with at least one of
// Shift, Control, Option and Command. Stored per panel as three values whose names follow a prefix.
struct Shortcut {
    // Bits of ModifierFlag::combination only; never empty.
    ModifierFlags modifiers = 0;
    std::uint16_t keyCode = 0;
    QString keyName;

    bool operator==(const Shortcut&) const = default;

    // Prefixes of the stored shortcuts.
    static constexpr const char* chatPanelPrefix = "";
    static constexpr const char* agentWorkbenchPrefix = "agents.shortcut.";
    static constexpr const char* selectionAssistantPrefix = "selectionAssistant.shortcut.";

    // No value when nothing valid is stored under the prefix.
    static std::optional<Shortcut> load(const UserDefaults& defaults, const QString& prefix);
    void save(UserDefaults& defaults, const QString& prefix) const;
    static void clear(UserDefaults& defaults, const QString& prefix);

    // The shortcut a key-down makes: only a key that is no modifier key nor Caps Lock, pressed with at
    // least one of Shift, Control, Option and Command.
    static std::optional<Shortcut> captured(const KeyEvent& event);

    // "Ctrl+Alt+Shift+Super+K": the modifiers as Linux desktops name them, then the key's name.
    QString displayName() const;
    // The same in the interface language.
    QString localizedDisplayName() const;
    // The key and modifiers for a menu item's shortcut; empty for a key Qt has no key for.
    QKeySequence menuKeyEquivalent() const;
};
