#pragma once

#include "Platform/ModifierFlags.h"

#include <QString>

#include <cstdint>

// One keyboard event in the application's own model: virtual key codes of an ANSI keyboard (Return 36,
// Escape 53, F5 96, Left Control 59...) and ModifierFlags. Key codes and flags are what the settings
// store, whatever the windowing system reports underneath.
struct KeyEvent {
    enum class Type {
        keyDown,
        keyUp,
        // A modifier key (Shift, Control, Option, Command, Fn, Caps Lock) went down or up.
        flagsChanged,
        // The event source stopped delivering for a while; events may have been missed.
        tapDisabled,
    };

    Type type = Type::keyDown;
    std::uint16_t keyCode = 0;
    // The modifiers held after the event.
    ModifierFlags flags = 0;
    bool isAutorepeat = false;
    // What the key types without modifiers; empty where the source does not know (the global tap).
    QString charactersIgnoringModifiers;

    bool operator==(const KeyEvent&) const = default;
};
