#include "Platform/Linux/X11KeyboardState.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

using Type = KeyEvent::Type;
using namespace ModifierFlag;

// X keycodes of a standard evdev keymap.
constexpr std::uint8_t controlL = 37, controlR = 105, altR = 108, superL = 133, keyA = 38, f5 = 71, capsLock = 66,
                       escape = 9, volumeUp = 123;

std::array<std::uint32_t, 256> keymap()
{
    std::array<std::uint32_t, 256> keysyms{};
    keysyms[controlL] = XK_Control_L;
    keysyms[controlR] = XK_Control_R;
    keysyms[altR] = XK_ISO_Level3_Shift;
    keysyms[superL] = XK_Super_L;
    keysyms[keyA] = XK_a;
    keysyms[f5] = XK_F5;
    keysyms[escape] = XK_Escape;
    keysyms[volumeUp] = 0x1008FF13;
    // Caps Lock made a second Control key.
    keysyms[capsLock] = XK_Control_L;
    return keysyms;
}

KeyEvent event(Type type, std::uint16_t code, ModifierFlags flags, bool repeat = false)
{
    return {type, code, flags, repeat, {}};
}

} // namespace

TEST(X11KeyboardState, TranslatesKeysByWhatModifiersDoAndWhereOtherKeysSit)
{
    struct Row {
        std::uint32_t keysym;
        std::uint8_t keycode;
        std::uint16_t expected;
    };
    const Row rows[] = {
        {XK_a, keyA, 0},
        {XK_q, keyA, 0}, // the key at A's place on a French layout is still A's key
        {XK_F5, f5, 96},
        {XK_Escape, escape, 53},
        {XK_BackSpace, 22, 51},
        {XK_Control_L, capsLock, 59},
        {XK_Caps_Lock, capsLock, 57},
        {XK_BackSpace, capsLock, 256 + capsLock}, // Caps Lock's place made Backspace is no Caps Lock
        {XK_Alt_R, altR, 61},
        {XK_ISO_Level3_Shift, altR, 61},
        {XK_Super_L, superL, 55},
        {XK_Super_R, 134, 54},
        {0x100811D0, 200, 63}, // Fn, where the keyboard reports it
        {0x1008FF13, volumeUp, 72},
        {0x1008FF2C, 169, 256 + 169}, // Eject has no equivalent
    };
    for (const Row& row : rows)
        EXPECT_EQ(X11KeyboardState::virtualKeyCode(row.keysym, row.keycode), row.expected)
            << "keycode " << int(row.keycode);
}

TEST(X11KeyboardState, KeepsLeftAndRightModifiersApartAndSpotsRepeats)
{
    X11KeyboardState state;
    state.setKeymap(keymap());
    const ModifierFlags left = control | leftControl, right = control | rightControl;

    EXPECT_EQ(state.press(controlL), event(Type::flagsChanged, 59, left));
    EXPECT_EQ(state.press(controlR), event(Type::flagsChanged, 62, left | rightControl));
    EXPECT_EQ(state.press(controlL), std::nullopt) << "a modifier already down changes nothing";
    EXPECT_EQ(state.release(controlL), event(Type::flagsChanged, 59, right));
    EXPECT_EQ(state.press(keyA), event(Type::keyDown, 0, right));
    EXPECT_EQ(state.press(keyA), event(Type::keyDown, 0, right, true));
    EXPECT_EQ(state.release(keyA), event(Type::keyUp, 0, right));
    EXPECT_EQ(state.press(capsLock), event(Type::flagsChanged, 59, right | leftControl));
    EXPECT_EQ(state.release(capsLock), event(Type::flagsChanged, 59, right));
    EXPECT_EQ(state.press(altR), event(Type::flagsChanged, 61, right | option | rightOption));
    EXPECT_EQ(state.release(controlR), event(Type::flagsChanged, 62, option | rightOption));
    EXPECT_EQ(state.release(altR), event(Type::flagsChanged, 61, 0));

    EXPECT_EQ(state.keycodes(59), (std::vector<std::uint8_t>{controlL, capsLock}));
    EXPECT_EQ(state.keycodes(96), std::vector<std::uint8_t>{f5});
}

TEST(X11KeyboardState, KeysDownAtStartAndAcrossAKeymapChangeKeepTheirCodes)
{
    X11KeyboardState state;
    state.setKeymap(keymap());
    state.resetPressed({superL, f5});
    EXPECT_EQ(state.flags(), command | leftCommand);
    EXPECT_EQ(state.press(f5), event(Type::keyDown, 96, command | leftCommand, true));

    auto changed = keymap();
    changed[superL] = XK_Shift_L;
    state.setKeymap(changed);
    EXPECT_EQ(state.release(superL), event(Type::flagsChanged, 55, 0)) << "it went down as Super";
    EXPECT_EQ(state.press(superL), event(Type::flagsChanged, 56, shift | leftShift));
}
