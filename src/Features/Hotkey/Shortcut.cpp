#include "Features/Hotkey/Shortcut.h"

#include "Features/Hotkey/TriggerKey.h"
#include "Platform/UserDefaults.h"

namespace {

const QString modifiersName = QStringLiteral("shortcutModifiers");
const QString codeName = QStringLiteral("shortcutKeyCode");
const QString keyNameName = QStringLiteral("shortcutKeyName");

constexpr std::uint16_t capsLock = 57;

std::optional<Qt::Key> namedKey(std::uint16_t keyCode)
{
    switch (keyCode) {
    case 36: return Qt::Key_Return;
    case 48: return Qt::Key_Tab;
    case 49: return Qt::Key_Space;
    case 51: return Qt::Key_Backspace;
    case 53: return Qt::Key_Escape;
    case 123: return Qt::Key_Left;
    case 124: return Qt::Key_Right;
    case 125: return Qt::Key_Down;
    case 126: return Qt::Key_Up;
    default: break;
    }
    const auto name = TriggerKey::specialKeyName(keyCode);
    if (name && name->startsWith(QLatin1Char('F')))
        return Qt::Key(Qt::Key_F1 + name->mid(1).toInt() - 1);
    return std::nullopt;
}

} // namespace

std::optional<Shortcut> Shortcut::load(const UserDefaults& defaults, const QString& prefix)
{
    // A negative stored value was never written by this application; it counts as no modifiers.
    const qint64 rawModifiers = defaults.integer(prefix + modifiersName, 0);
    const ModifierFlags modifiers = rawModifiers < 0 ? 0 : ModifierFlags(rawModifiers) & ModifierFlag::combination;
    const auto keyName = defaults.string(prefix + keyNameName);
    const qint64 code = defaults.integer(prefix + codeName, 0);
    if (modifiers == 0 || !keyName || code < 0 || code > 0xFFFF)
        return std::nullopt;
    return Shortcut{modifiers, std::uint16_t(code), *keyName};
}

void Shortcut::save(UserDefaults& defaults, const QString& prefix) const
{
    defaults.setInteger(prefix + modifiersName, qint64(modifiers));
    defaults.setInteger(prefix + codeName, keyCode);
    defaults.setString(prefix + keyNameName, keyName);
}

void Shortcut::clear(UserDefaults& defaults, const QString& prefix)
{
    for (const QString& name : {modifiersName, codeName, keyNameName})
        defaults.remove(prefix + name);
}

std::optional<Shortcut> Shortcut::captured(const KeyEvent& event)
{
    const ModifierFlags modifiers = event.flags & ModifierFlag::combination;
    if (event.type != KeyEvent::Type::keyDown || TriggerKey::modifierKey(event.keyCode) || event.keyCode == capsLock
        || modifiers == 0)
        return std::nullopt;
    return Shortcut{modifiers, event.keyCode, TriggerKey::keyName(event)};
}

QString Shortcut::displayName() const
{
    return TriggerKey::localizedName(TriggerKey::modifierSymbols(modifiers) + keyName, AppLanguage::english);
}

QString Shortcut::localizedDisplayName() const
{
    return TriggerKey::localizedName(TriggerKey::modifierSymbols(modifiers) + keyName);
}

QKeySequence Shortcut::menuKeyEquivalent() const
{
    Qt::KeyboardModifiers qtModifiers;
    if (modifiers & ModifierFlag::shift)
        qtModifiers |= Qt::ShiftModifier;
    if (modifiers & ModifierFlag::control)
        qtModifiers |= Qt::ControlModifier;
    if (modifiers & ModifierFlag::option)
        qtModifiers |= Qt::AltModifier;
    if (modifiers & ModifierFlag::command)
        qtModifiers |= Qt::MetaModifier;

    std::optional<Qt::Key> key = namedKey(keyCode);
    // Qt names a printable key by its upper-case character.
    const auto scalars = keyName.toUcs4();
    if (!key && scalars.size() == 1)
        key = Qt::Key(QChar::toUpper(scalars.first()));
    return key ? QKeySequence(QKeyCombination(qtModifiers, *key)) : QKeySequence();
}
