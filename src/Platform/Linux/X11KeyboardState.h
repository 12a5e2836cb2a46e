#pragma once

#include "Platform/KeyEvent.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// What the X server's raw key presses and releases mean as key events: virtual key codes, flags that tell
// left and right modifier keys apart, and autorepeat. Raw events carry only an X keycode, so the modifier
// state is kept here from the keys seen going down and up.
class X11KeyboardState {
public:
    // The virtual key code of an X key: modifier keys by what they do (their keysym), so that a remapped
    // key counts as the modifier it acts as; other keys by their position (evdev keycodes) on an ANSI
    // keyboard, as virtual key codes are. Keys with no equivalent get 256 + their X keycode.
    static std::uint16_t virtualKeyCode(std::uint32_t keysym, std::uint8_t keycode);

    // The first keysym of every X keycode; keys already down keep the code they went down with.
    void setKeymap(const std::array<std::uint32_t, 256>& keysyms);
    // The keys the server reports down right now; no events.
    void resetPressed(const std::vector<std::uint8_t>& keycodes);

    // No value for a modifier key that is already down (the server repeats nothing for modifiers, and a
    // second press would change no flag).
    std::optional<KeyEvent> press(std::uint8_t keycode);
    KeyEvent release(std::uint8_t keycode);

    ModifierFlags flags() const;
    // Every X keycode that has this virtual key code now.
    std::vector<std::uint8_t> keycodes(std::uint16_t virtualKeyCode) const;

private:
    std::array<std::uint16_t, 256> codes{};
    // X keycode -> the virtual key code it went down with.
    std::map<std::uint8_t, std::uint16_t> pressed;
};
