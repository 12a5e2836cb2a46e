#include "Platform/QtKeyCapture.h"

#include "Platform/QtKeyEvent.h"

#include <QKeyEvent>

namespace {

constexpr std::uint16_t capsLock = 57;

ModifierFlags modifierFlag(std::uint16_t keyCode)
{
    switch (keyCode) {
    case 54:
    case 55: return ModifierFlag::command;
    case 56:
    case 60: return ModifierFlag::shift;
    case 58:
    case 61: return ModifierFlag::option;
    case 59:
    case 62: return ModifierFlag::control;
    case 63: return ModifierFlag::function;
    default: return 0;
    }
}

// What an X keysym types: Latin-1 keysyms are their own character, Unicode keysyms carry it.
QString keysymText(std::uint32_t keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return QString(QChar(char16_t(keysym)));
    if ((keysym & 0xff000000) == 0x01000000) {
        const char32_t scalar = keysym & 0x00ffffff;
        return QString::fromUcs4(&scalar, 1);
    }
    return {};
}

} // namespace

ModifierFlags QtKeyCapture::flags() const
{
    ModifierFlags all = 0;
    for (std::uint16_t code : held)
        all |= modifierFlag(code);
    return all;
}

std::optional<KeyEvent> QtKeyCapture::translate(const QKeyEvent& event)
{
    KeyEvent translated = QtKeyEvent::translate(event);
    const bool down = translated.type == KeyEvent::Type::keyDown;
    if (modifierFlag(translated.keyCode) != 0) {
        if (down && !held.insert(translated.keyCode).second)
            return std::nullopt;
        if (!down)
            held.erase(translated.keyCode);
        translated.type = KeyEvent::Type::flagsChanged;
        translated.isAutorepeat = false;
    } else if (translated.keyCode == capsLock) {
        if (!down)
            return std::nullopt;
        translated.type = KeyEvent::Type::flagsChanged;
    } else {
        translated.charactersIgnoringModifiers =
            event.nativeScanCode() != 0 ? keysymText(event.nativeVirtualKey()) : event.text();
    }
    translated.flags = flags();
    return translated;
}
