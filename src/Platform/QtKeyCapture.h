#pragma once

#include "Platform/KeyEvent.h"

#include <cstdint>
#include <optional>
#include <set>

class QKeyEvent;

// Key events of the application's own windows as a key recorder needs them: modifier keys as
// flags-changed events of their side, and the modifiers held taken from the keys seen going down and up
// since the last reset, not from what the windowing system held before the press.
class QtKeyCapture {
public:
    // Forgets the modifier keys seen so far.
    void reset() { held.clear(); }

    // No value for a modifier key that is already down, and for Caps Lock going up.
    std::optional<KeyEvent> translate(const QKeyEvent& event);

    ModifierFlags flags() const;

private:
    // Virtual key codes of the modifier keys down.
    std::set<std::uint16_t> held;
};
