#include "Features/Hotkey/TriggerKey.h"

#include "Features/Localization/L10n.h"
#include "Platform/UserDefaults.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kindName = QStringLiteral("triggerKeyKind");
const QString modifierName = QStringLiteral("triggerKeyModifier");
const QString codeName = QStringLiteral("triggerKeyCode");
const QString displayNameName = QStringLiteral("triggerKeyDisplayName");
const QString requiredModifiersName = QStringLiteral("triggerKeyRequiredModifiers");

// Modifier bits are stored as plain integers; a negative one was never written by this application and
// counts as no modifiers rather than as every bit.
ModifierFlags storedModifiers(const UserDefaults& defaults, const QString& key)
{
    const qint64 raw = defaults.integer(key, 0);
    return raw < 0 ? 0 : ModifierFlags(raw) & ModifierFlag::combination;
}

bool isNameCharacter(char32_t scalar)
{
    const bool privateUse = scalar >= 0xE000 && scalar <= 0xF8FF;
    return !privateUse && QChar::category(scalar) != QChar::Other_Control;
}

} // namespace

TriggerKey TriggerKey::defaultKey()
{
    return TriggerKey{Kind::modifier, Modifier::control, 0, defaultName(Modifier::control), 0};
}

QString TriggerKey::rawValue(Kind kind)
{
    return kind == Kind::modifier ? QStringLiteral("modifier") : QStringLiteral("keyCode");
}

QString TriggerKey::rawValue(Modifier modifier)
{
    switch (modifier) {
    case Modifier::control: return QStringLiteral("control");
    case Modifier::option: return QStringLiteral("option");
    case Modifier::command: return QStringLiteral("command");
    case Modifier::shift: return QStringLiteral("shift");
    case Modifier::function: return QStringLiteral("function");
    }
    return {};
}

std::optional<TriggerKey::Kind> TriggerKey::kindFromRawValue(const QString& raw)
{
    for (Kind kind : {Kind::modifier, Kind::keyCode})
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

std::optional<TriggerKey::Modifier> TriggerKey::modifierFromRawValue(const QString& raw)
{
    for (Modifier modifier : allModifiers)
        if (rawValue(modifier) == raw)
            return modifier;
    return std::nullopt;
}

ModifierFlags TriggerKey::flag(Modifier modifier)
{
    switch (modifier) {
    case Modifier::control: return ModifierFlag::control;
    case Modifier::option: return ModifierFlag::option;
    case Modifier::command: return ModifierFlag::command;
    case Modifier::shift: return ModifierFlag::shift;
    case Modifier::function: return ModifierFlag::function;
    }
    return 0;
}

// Option and Command are the Alt and Super keys here, and are named so.
QString TriggerKey::defaultName(Modifier modifier)
{
    switch (modifier) {
    case Modifier::control: return L10n::key("Control");
    case Modifier::option: return QStringLiteral("Option");
    case Modifier::command: return QStringLiteral("Command");
    case Modifier::shift: return L10n::key("Shift");
    case Modifier::function: return L10n::key("Fn");
    }
    return {};
}

std::optional<TriggerKey> TriggerKey::load(const UserDefaults& defaults, const QString& prefix)
{
    const auto kind = kindFromRawValue(defaults.string(prefix + kindName).value_or(QString()));
    if (!kind)
        return std::nullopt;
    const qint64 code = defaults.integer(prefix + codeName, 0);
    if (code < 0 || code > 0xFFFF)
        return std::nullopt;
    TriggerKey key;
    key.kind = *kind;
    key.keyCode = std::uint16_t(code);
    // An empty stored name would leave the interface with nothing to show; it counts as none.
    const QString storedName = defaults.string(prefix + displayNameName).value_or(QString());
    if (*kind == Kind::keyCode) {
        key.requiredModifiers = storedModifiers(defaults, prefix + requiredModifiersName);
        key.displayName = storedName.isEmpty() ? QStringLiteral("Key %1").arg(code) : storedName;
        return key;
    }
    key.modifier = modifierFromRawValue(defaults.string(prefix + modifierName).value_or(QString()));
    if (!key.modifier)
        return std::nullopt;
    key.displayName = storedName.isEmpty() ? defaultName(*key.modifier) : storedName;
    return key;
}

void TriggerKey::save(UserDefaults& defaults, const QString& prefix) const
{
    defaults.setString(prefix + kindName, rawValue(kind));
    defaults.setString(prefix + displayNameName, displayName);
    defaults.setInteger(prefix + codeName, keyCode);
    if (modifier)
        defaults.setString(prefix + modifierName, rawValue(*modifier));
    else
        defaults.remove(prefix + modifierName);
    defaults.setInteger(prefix + requiredModifiersName, qint64(requiredModifiers));
}

void TriggerKey::clear(UserDefaults& defaults, const QString& prefix)
{
    for (const QString& name : {kindName, modifierName, codeName, displayNameName, requiredModifiersName})
        defaults.remove(prefix + name);
}

bool TriggerKey::conflicts(const TriggerKey& other) const
{
    const auto modifierRequiredBy = [](const TriggerKey& modifierKey, const TriggerKey& otherKey) {
        return modifierKey.kind == Kind::modifier && modifierKey.modifier
            && (otherKey.requiredModifiers & flag(*modifierKey.modifier)) != 0;
    };
    if (modifierRequiredBy(*this, other) || modifierRequiredBy(other, *this))
        return true;
    if (kind != other.kind)
        return false;
    if (kind == Kind::keyCode)
        return keyCode == other.keyCode
            && (requiredModifiers == other.requiredModifiers || requiredModifiers == 0 || other.requiredModifiers == 0);
    return modifier == other.modifier && (keyCode == 0 || other.keyCode == 0 || keyCode == other.keyCode);
}

std::optional<TriggerKey::ModifierKey> TriggerKey::modifierKey(std::uint16_t keyCode)
{
    switch (keyCode) {
    case 54: return ModifierKey{Modifier::command, QStringLiteral("Right Command")};
    case 55: return ModifierKey{Modifier::command, QStringLiteral("Left Command")};
    case 56: return ModifierKey{Modifier::shift, L10n::key("Left Shift")};
    case 58: return ModifierKey{Modifier::option, QStringLiteral("Left Option")};
    case 59: return ModifierKey{Modifier::control, L10n::key("Left Control")};
    case 60: return ModifierKey{Modifier::shift, L10n::key("Right Shift")};
    case 61: return ModifierKey{Modifier::option, QStringLiteral("Right Option")};
    case 62: return ModifierKey{Modifier::control, L10n::key("Right Control")};
    case 63: return ModifierKey{Modifier::function, L10n::key("Fn")};
    default: return std::nullopt;
    }
}

std::optional<QString> TriggerKey::specialKeyName(std::uint16_t keyCode)
{
    switch (keyCode) {
    case 36: return L10n::key("Return");
    case 48: return L10n::key("Tab");
    case 49: return L10n::key("Space");
    case 51: return L10n::key("Delete");
    case 53: return L10n::key("Escape");
    case 122: return QStringLiteral("F1");
    case 120: return QStringLiteral("F2");
    case 99: return QStringLiteral("F3");
    case 118: return QStringLiteral("F4");
    case 96: return QStringLiteral("F5");
    case 97: return QStringLiteral("F6");
    case 98: return QStringLiteral("F7");
    case 100: return QStringLiteral("F8");
    case 101: return QStringLiteral("F9");
    case 109: return QStringLiteral("F10");
    case 103: return QStringLiteral("F11");
    case 111: return QStringLiteral("F12");
    case 105: return QStringLiteral("F13");
    case 107: return QStringLiteral("F14");
    case 113: return QStringLiteral("F15");
    case 106: return QStringLiteral("F16");
    case 123: return L10n::key("Left Arrow");
    case 124: return L10n::key("Right Arrow");
    case 125: return L10n::key("Down Arrow");
    case 126: return L10n::key("Up Arrow");
    default: return std::nullopt;
    }
}

QString TriggerKey::modifierSymbols(ModifierFlags modifiers)
{
    QString symbols;
    if (modifiers & ModifierFlag::control)
        symbols += QStringLiteral("⌃");
    if (modifiers & ModifierFlag::option)
        symbols += QStringLiteral("⌥");
    if (modifiers & ModifierFlag::shift)
        symbols += QStringLiteral("⇧");
    if (modifiers & ModifierFlag::command)
        symbols += QStringLiteral("⌘");
    return symbols.isEmpty() ? symbols : symbols + QLatin1Char(' ');
}

QString TriggerKey::keyName(const KeyEvent& event)
{
    if (auto name = specialKeyName(event.keyCode))
        return *name;
    const QString& characters = event.charactersIgnoringModifiers;
    const auto scalars = characters.toUcs4();
    if (!scalars.isEmpty() && std::all_of(scalars.begin(), scalars.end(), isNameCharacter))
        return characters.toUpper();
    return QStringLiteral("Key %1").arg(event.keyCode);
}

QString TriggerKey::displayNameFor(const KeyEvent& event, ModifierFlags modifiers)
{
    return modifierSymbols(modifiers) + keyName(event);
}

QString TriggerKey::localizedName(const QString& name, AppLanguage language)
{
    // The symbols a stored name starts with, in their stored order, and the words shown for them.
    static const std::pair<QChar, const char*> modifierWords[] = {
        {QChar(0x2303), "Ctrl"}, {QChar(0x2325), "Alt"}, {QChar(0x21E7), "Shift"}, {QChar(0x2318), "Super"}};
    QString prefix;
    qsizetype start = 0;
    for (; start < name.size(); ++start) {
        const auto word = std::find_if(std::begin(modifierWords), std::end(modifierWords),
                                       [&](const auto& entry) { return entry.first == name.at(start); });
        if (word == std::end(modifierWords))
            break;
        prefix += L10n::string(QString::fromLatin1(word->second), language) + QLatin1Char('+');
    }
    if (start == name.size()) {
        // Symbols alone are no combination: shown as they are.
        prefix.clear();
        start = 0;
    } else if (start > 0 && name.at(start) == QLatin1Char(' ')) {
        ++start;
    }
    const QString key = name.mid(start);

    static const QRegularExpression numbered(QStringLiteral("^Key (\\d+)$"));
    if (const auto match = numbered.match(key); match.hasMatch())
        return prefix + L10n::format(language, "Key %d", match.captured(1).toInt());

    // Stored names keep the names every version stored ("Control", "Right Option"); shown, the keys
    // have the names on a PC keyboard, as in every combination. Names that earlier captures stored in
    // their shown form are shown as they are.
    static const QHash<QString, QString> shownAs = {
        {QStringLiteral("Control"), L10n::key("Ctrl")},
        {QStringLiteral("Left Control"), L10n::key("Left Ctrl")},
        {QStringLiteral("Right Control"), L10n::key("Right Ctrl")},
        {QStringLiteral("Option"), L10n::key("Alt")},
        {QStringLiteral("Left Option"), L10n::key("Left Alt")},
        {QStringLiteral("Right Option"), L10n::key("Right Alt")},
        {QStringLiteral("Command"), L10n::key("Super")},
        {QStringLiteral("Left Command"), L10n::key("Left Super")},
        {QStringLiteral("Right Command"), L10n::key("Right Super")},
        {QStringLiteral("Alt"), L10n::key("Alt")},
        {QStringLiteral("Left Alt"), L10n::key("Left Alt")},
        {QStringLiteral("Right Alt"), L10n::key("Right Alt")},
        {QStringLiteral("Super"), L10n::key("Super")},
        {QStringLiteral("Left Super"), L10n::key("Left Super")},
        {QStringLiteral("Right Super"), L10n::key("Right Super")},
    };
    if (const auto shown = shownAs.constFind(key); shown != shownAs.constEnd())
        return prefix + L10n::string(*shown, language);
    bool ours = std::any_of(allModifiers.begin(), allModifiers.end(), [&](Modifier m) { return defaultName(m) == key; });
    for (std::uint16_t code = 0; code < 128 && !ours; ++code) {
        const auto side = modifierKey(code);
        ours = (side && side->name == key) || specialKeyName(code) == key;
    }
    return prefix + (ours ? L10n::string(key, language) : key);
}
