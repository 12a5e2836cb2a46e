#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Platform/KeyEvent.h"

#include <optional>

class QWidget;

// The keys that close a floating panel.
class PanelKeys {
public:
    PanelKeys() = delete;

    static constexpr std::uint16_t qKeyCode = 12;
    static constexpr std::uint16_t wKeyCode = 13;
    static constexpr std::uint16_t escapeKeyCode = 53;

    // Close-window and quit (W and Q with exactly the command modifier, or with exactly Control, the
    // close chord of this platform), Escape unless an input-method composition is in progress, and a
    // key-down of the panel's own shortcut with exactly its modifiers. Caps Lock, Fn and the left/right
    // bits never take part.
    static bool closes(const KeyEvent& event, const std::optional<Shortcut>& shortcut, bool isComposing);

    // Whether a text input holds an input-method composition (marked text) right now.
    static bool hasMarkedText(const QWidget* input);
};
