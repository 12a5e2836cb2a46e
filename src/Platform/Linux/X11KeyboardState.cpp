#include "Platform/Linux/X11KeyboardState.h"

#include <X11/keysym.h>

namespace {

constexpr std::uint16_t capsLock = 57;
constexpr std::uint8_t evdevOffset = 8;
// XF86XK_Fn: the header builds it with a macro it undefines again at its end.
constexpr std::uint32_t fnKeysym = 0x10081000 + 0x1D0;

// Virtual key codes of the keys at each evdev position, for the keys that have one.
std::optional<std::uint16_t> positionalCode(std::uint8_t evdev)
{
    switch (evdev) {
    case 1: return 53; // Escape
    case 2: return 18; // 1
    case 3: return 19;
    case 4: return 20;
    case 5: return 21;
    case 6: return 23; // 5
    case 7: return 22; // 6
    case 8: return 26; // 7
    case 9: return 28; // 8
    case 10: return 25; // 9
    case 11: return 29; // 0
    case 12: return 27; // -
    case 13: return 24; // =
    case 14: return 51; // Backspace is the Delete key
    case 15: return 48; // Tab
    case 16: return 12; // Q
    case 17: return 13; // W
    case 18: return 14; // E
    case 19: return 15; // R
    case 20: return 17; // T
    case 21: return 16; // Y
    case 22: return 32; // U
    case 23: return 34; // I
    case 24: return 31; // O
    case 25: return 35; // P
    case 26: return 33; // [
    case 27: return 30; // ]
    case 28: return 36; // Return
    case 30: return 0; // A
    case 31: return 1; // S
    case 32: return 2; // D
    case 33: return 3; // F
    case 34: return 5; // G
    case 35: return 4; // H
    case 36: return 38; // J
    case 37: return 40; // K
    case 38: return 37; // L
    case 39: return 41; // ;
    case 40: return 39; // '
    case 41: return 50; // `
    case 43: return 42; // backslash
    case 44: return 6; // Z
    case 45: return 7; // X
    case 46: return 8; // C
    case 47: return 9; // V
    case 48: return 11; // B
    case 49: return 45; // N
    case 50: return 46; // M
    case 51: return 43; // ,
    case 52: return 47; // .
    case 53: return 44; // /
    case 55: return 67; // keypad *
    case 57: return 49; // Space
    case 59: return 122; // F1
    case 60: return 120; // F2
    case 61: return 99; // F3
    case 62: return 118; // F4
    case 63: return 96; // F5
    case 64: return 97; // F6
    case 65: return 98; // F7
    case 66: return 100; // F8
    case 67: return 101; // F9
    case 68: return 109; // F10
    case 69: return 71; // Num Lock sits where the keypad's Clear is
    case 71: return 89; // keypad 7
    case 72: return 91; // keypad 8
    case 73: return 92; // keypad 9
    case 74: return 78; // keypad -
    case 75: return 86; // keypad 4
    case 76: return 87; // keypad 5
    case 77: return 88; // keypad 6
    case 78: return 69; // keypad +
    case 79: return 83; // keypad 1
    case 80: return 84; // keypad 2
    case 81: return 85; // keypad 3
    case 82: return 82; // keypad 0
    case 83: return 65; // keypad .
    case 86: return 10; // the extra key of ISO keyboards
    case 87: return 103; // F11
    case 88: return 111; // F12
    case 89: return 94; // JIS underscore
    case 92: return 104; // JIS kana
    case 94: return 102; // JIS eisu
    case 96: return 76; // keypad Enter
    case 98: return 75; // keypad /
    case 102: return 115; // Home
    case 103: return 126; // Up
    case 104: return 116; // Page Up
    case 105: return 123; // Left
    case 106: return 124; // Right
    case 107: return 119; // End
    case 108: return 125; // Down
    case 109: return 121; // Page Down
    case 110: return 114; // Insert sits where Help is
    case 111: return 117; // forward Delete
    case 113: return 74; // Mute
    case 114: return 73; // Volume Down
    case 115: return 72; // Volume Up
    case 117: return 81; // keypad =
    case 121: return 95; // JIS keypad comma
    case 124: return 93; // JIS yen
    case 127: return 110; // context menu
    case 183: return 105; // F13
    case 184: return 107; // F14
    case 185: return 113; // F15
    case 186: return 106; // F16
    case 187: return 64; // F17
    case 188: return 79; // F18
    case 189: return 80; // F19
    case 190: return 90; // F20
    default: return std::nullopt;
    }
}

std::optional<std::uint16_t> modifierCode(std::uint32_t keysym)
{
    switch (keysym) {
    case XK_Control_L: return 59;
    case XK_Control_R: return 62;
    case XK_Shift_L: return 56;
    case XK_Shift_R: return 60;
    case XK_Alt_L:
    case XK_Meta_L: return 58;
    // Right Alt acts as AltGr on many layouts; it is still the right-hand Option key.
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return 61;
    case XK_Super_L:
    case XK_Hyper_L: return 55;
    case XK_Super_R:
    case XK_Hyper_R: return 54;
    case XK_Caps_Lock: return capsLock;
    case fnKeysym: return 63;
    default: return std::nullopt;
    }
}

// The flags each modifier key contributes while it is down.
ModifierFlags modifierFlags(std::uint16_t code)
{
    using namespace ModifierFlag;
    switch (code) {
    case 54: return command | rightCommand;
    case 55: return command | leftCommand;
    case 56: return shift | leftShift;
    case 60: return shift | rightShift;
    case 58: return option | leftOption;
    case 61: return option | rightOption;
    case 59: return control | leftControl;
    case 62: return control | rightControl;
    case 63: return function;
    default: return 0;
    }
}

bool isModifierKey(std::uint16_t code)
{
    return code == capsLock || modifierFlags(code) != 0;
}

} // namespace

std::uint16_t X11KeyboardState::virtualKeyCode(std::uint32_t keysym, std::uint8_t keycode)
{
    if (auto code = modifierCode(keysym))
        return *code;
    if (keycode >= evdevOffset) {
        // A key that acts as a modifier at its place (Caps Lock made Control) was found above; a key at a
        // modifier's place that acts as something else has no equivalent.
        if (auto code = positionalCode(keycode - evdevOffset); code && !isModifierKey(*code))
            return *code;
    }
    return 256 + keycode;
}

void X11KeyboardState::setKeymap(const std::array<std::uint32_t, 256>& keysyms)
{
    for (std::size_t keycode = 0; keycode < keysyms.size(); ++keycode)
        codes[keycode] = virtualKeyCode(keysyms[keycode], std::uint8_t(keycode));
}

void X11KeyboardState::resetPressed(const std::vector<std::uint8_t>& keycodes)
{
    pressed.clear();
    for (std::uint8_t keycode : keycodes)
        pressed[keycode] = codes[keycode];
}

std::optional<KeyEvent> X11KeyboardState::press(std::uint8_t keycode)
{
    const auto [entry, inserted] = pressed.try_emplace(keycode, codes[keycode]);
    const std::uint16_t code = entry->second;
    if (isModifierKey(code)) {
        if (!inserted)
            return std::nullopt;
        return KeyEvent{KeyEvent::Type::flagsChanged, code, flags(), false, {}};
    }
    // The server sends no raw event for its own autorepeat; a press of a key that is already down is a
    // repeat coming from the device.
    return KeyEvent{KeyEvent::Type::keyDown, code, flags(), !inserted, {}};
}

KeyEvent X11KeyboardState::release(std::uint8_t keycode)
{
    std::uint16_t code = codes[keycode];
    if (const auto entry = pressed.find(keycode); entry != pressed.end()) {
        code = entry->second;
        pressed.erase(entry);
    }
    return KeyEvent{isModifierKey(code) ? KeyEvent::Type::flagsChanged : KeyEvent::Type::keyUp, code, flags(), false,
                    {}};
}

ModifierFlags X11KeyboardState::flags() const
{
    ModifierFlags flags = 0;
    for (const auto& [keycode, code] : pressed)
        flags |= modifierFlags(code);
    return flags;
}

std::vector<std::uint8_t> X11KeyboardState::keycodes(std::uint16_t virtualKeyCode) const
{
    std::vector<std::uint8_t> result;
    for (std::size_t keycode = 0; keycode < codes.size(); ++keycode)
        if (codes[keycode] == virtualKeyCode)
            result.push_back(std::uint8_t(keycode));
    return result;
}
