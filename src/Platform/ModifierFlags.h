#pragma once

#include <QtGlobal>

// Modifier flags of a key event, in the form the settings store them: one device-independent bit per
// modifier, plus device-dependent bits that tell the left key from the right one.
using ModifierFlags = quint64;

namespace ModifierFlag {

inline constexpr ModifierFlags shift = 0x20000;
inline constexpr ModifierFlags control = 0x40000;
inline constexpr ModifierFlags option = 0x80000;
inline constexpr ModifierFlags command = 0x100000;
inline constexpr ModifierFlags function = 0x800000;
// Shift, Control, Option and Command: the modifiers a key combination can require.
inline constexpr ModifierFlags combination = 0x1E0000;

inline constexpr ModifierFlags leftControl = 0x01;
inline constexpr ModifierFlags leftShift = 0x02;
inline constexpr ModifierFlags rightShift = 0x04;
inline constexpr ModifierFlags leftCommand = 0x08;
inline constexpr ModifierFlags rightCommand = 0x10;
inline constexpr ModifierFlags leftOption = 0x20;
inline constexpr ModifierFlags rightOption = 0x40;
inline constexpr ModifierFlags rightControl = 0x2000;

} // namespace ModifierFlag
