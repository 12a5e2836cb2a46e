#include "Platform/QtKeyEvent.h"

#include "Platform/Linux/X11KeyboardState.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace {

// Virtual key codes of the keys Qt names, for events without a native key (synthesised ones).
std::uint16_t codeForKey(int key)
{
    static constexpr std::uint16_t letters[26] = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                                  45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
    static constexpr std::uint16_t digits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return letters[key - Qt::Key_A];
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return digits[key - Qt::Key_0];
    switch (key) {
    case Qt::Key_Escape: return 53;
    case Qt::Key_Return: return 36;
    case Qt::Key_Enter: return 76;
    case Qt::Key_Tab: return 48;
    case Qt::Key_Space: return 49;
    case Qt::Key_Backspace: return 51;
    case Qt::Key_Delete: return 117;
    case Qt::Key_Left: return 123;
    case Qt::Key_Right: return 124;
    case Qt::Key_Down: return 125;
    case Qt::Key_Up: return 126;
    default: return std::uint16_t(256 + (key & 0xFF));
    }
}

} // namespace

KeyEvent QtKeyEvent::translate(const QKeyEvent& event)
{
    KeyEvent translated;
    translated.type = event.type() == QEvent::KeyRelease ? KeyEvent::Type::keyUp : KeyEvent::Type::keyDown;
    translated.isAutorepeat = event.isAutoRepeat();
    // Offscreen windows get the X codes of events built for them as they stand.
    const QString platform = QGuiApplication::platformName();
    const bool native = event.nativeScanCode() != 0
        && (platform == QLatin1String("xcb") || platform == QLatin1String("offscreen"));
    translated.keyCode = native ? X11KeyboardState::virtualKeyCode(event.nativeVirtualKey(), std::uint8_t(event.nativeScanCode()))
                                : codeForKey(event.key());
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::ShiftModifier)
        translated.flags |= ModifierFlag::shift;
    if (modifiers & Qt::ControlModifier)
        translated.flags |= ModifierFlag::control;
    if (modifiers & Qt::AltModifier)
        translated.flags |= ModifierFlag::option;
    if (modifiers & Qt::MetaModifier)
        translated.flags |= ModifierFlag::command;
    return translated;
}
