#include "Features/Hotkey/TriggerKey.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

using Kind = TriggerKey::Kind;
using Modifier = TriggerKey::Modifier;
using namespace ModifierFlag;

const QString prefixes[] = {TriggerKey::dictationPrefix, TriggerKey::refinedDictationPrefix,
                            TriggerKey::voiceAssistantPrefix, TriggerKey::agentVoiceQuestionPrefix,
                            TriggerKey::selectionAssistantVoicePrefix};

TriggerKey modifierKey(Modifier modifier, std::uint16_t keyCode, const QString& name = {})
{
    return {Kind::modifier, modifier, keyCode, name, 0};
}
TriggerKey codeKey(std::uint16_t keyCode, ModifierFlags required = 0, const QString& name = {})
{
    return {Kind::keyCode, std::nullopt, keyCode, name, required};
}

KeyEvent keyDown(std::uint16_t keyCode, const QString& characters)
{
    return {KeyEvent::Type::keyDown, keyCode, 0, false, characters};
}

} // namespace

TEST(TriggerKey, RoundTripsUnderEveryPrefixWithoutTouchingTheOthers)
{
    UserDefaults defaults;
    for (const QString& prefix : prefixes)
        EXPECT_FALSE(TriggerKey::load(defaults, prefix)) << "nothing stored: " << prefix.toStdString();

    const TriggerKey keys[] = {modifierKey(Modifier::control, 0, "Control"),
                               modifierKey(Modifier::option, 61, "Right Option"),
                               codeKey(96, command | shift, "⇧⌘ F5"), codeKey(49, 0, "Space"),
                               modifierKey(Modifier::function, 63, "Fn")};
    for (int i = 0; i < 5; ++i)
        keys[i].save(defaults, prefixes[i]);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TriggerKey::load(defaults, prefixes[i]), keys[i]) << prefixes[i].toStdString();

    // The stored form, value by value.
    const QString p = TriggerKey::refinedDictationPrefix;
    EXPECT_EQ(defaults.string(p + "triggerKeyKind"), "modifier");
    EXPECT_EQ(defaults.string(p + "triggerKeyModifier"), "option");
    EXPECT_EQ(defaults.integer(p + "triggerKeyCode"), 61);
    EXPECT_EQ(defaults.string(p + "triggerKeyDisplayName"), "Right Option");
    EXPECT_EQ(defaults.integer(p + "triggerKeyRequiredModifiers"), 0);
    EXPECT_EQ(defaults.integer(QString(TriggerKey::voiceAssistantPrefix) + "triggerKeyRequiredModifiers"),
              0x120000);
    EXPECT_EQ(defaults.string("triggerKeyKind"), "modifier") << "the dictation key has no prefix";

    // A key-code key saved over a modifier key leaves no modifier behind.
    codeKey(100, 0, "F8").save(defaults, p);
    EXPECT_FALSE(defaults.contains(p + "triggerKeyModifier"));
    EXPECT_EQ(TriggerKey::load(defaults, p), codeKey(100, 0, "F8"));

    TriggerKey::clear(defaults, p);
    EXPECT_TRUE(defaults.keys(p).isEmpty());
    EXPECT_FALSE(TriggerKey::load(defaults, p));
    EXPECT_EQ(TriggerKey::load(defaults, TriggerKey::agentVoiceQuestionPrefix), keys[3]);
}

TEST(TriggerKey, LoadsOnlyValidKeysAndFillsInMissingNames)
{
    struct Row {
        const char* name;
        QJsonObject stored;
        std::optional<TriggerKey> expected;
    };
    const Row rows[] = {
        {"modifier without a name gets the modifier's name, whatever side its code says",
         {{"triggerKeyKind", "modifier"}, {"triggerKeyModifier", "option"}, {"triggerKeyCode", 61}},
         modifierKey(Modifier::option, 61, "Option")},
        {"key code without a name", {{"triggerKeyKind", "keyCode"}, {"triggerKeyCode", 96}}, codeKey(96, 0, "Key 96")},
        {"required modifiers keep only Shift, Control, Option and Command",
         {{"triggerKeyKind", "keyCode"}, {"triggerKeyCode", 96}, {"triggerKeyDisplayName", "F5"},
          {"triggerKeyRequiredModifiers", qint64(0x1E0000 | 0x800000)}},
         codeKey(96, 0x1E0000, "F5")},
        {"a negative required-modifier value requires nothing",
         {{"triggerKeyKind", "keyCode"}, {"triggerKeyCode", 96}, {"triggerKeyRequiredModifiers", -1}},
         codeKey(96, 0, "Key 96")},
        {"a key-code kind ignores a stored modifier",
         {{"triggerKeyKind", "keyCode"}, {"triggerKeyModifier", "control"}, {"triggerKeyCode", 0}},
         codeKey(0, 0, "Key 0")},
        {"missing code means either side", {{"triggerKeyKind", "modifier"}, {"triggerKeyModifier", "command"}},
         modifierKey(Modifier::command, 0, "Command")},
        {"unknown kind", {{"triggerKeyKind", "mouse"}, {"triggerKeyCode", 1}}, std::nullopt},
        {"missing kind", {{"triggerKeyModifier", "control"}}, std::nullopt},
        {"code above 16 bits", {{"triggerKeyKind", "keyCode"}, {"triggerKeyCode", 70000}}, std::nullopt},
        {"negative code", {{"triggerKeyKind", "keyCode"}, {"triggerKeyCode", -3}}, std::nullopt},
        {"modifier kind without a valid modifier", {{"triggerKeyKind", "modifier"}, {"triggerKeyModifier", "hyper"}},
         std::nullopt},
        {"modifier kind without any modifier", {{"triggerKeyKind", "modifier"}, {"triggerKeyCode", 59}},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UserDefaults defaults;
        for (auto it = row.stored.begin(); it != row.stored.end(); ++it)
            defaults.setJson("voiceAssistant.trigger." + it.key(), it.value());
        EXPECT_EQ(TriggerKey::load(defaults, TriggerKey::voiceAssistantPrefix), row.expected);
        EXPECT_FALSE(TriggerKey::load(defaults, TriggerKey::dictationPrefix)) << "other prefixes see nothing";
    }
}

TEST(TriggerKey, ConflictsBothWays)
{
    struct Row {
        const char* name;
        TriggerKey a, b;
        bool conflicts;
    };
    const Row rows[] = {
        {"either-side Control and Left Control", modifierKey(Modifier::control, 0), modifierKey(Modifier::control, 59),
         true},
        {"Left and Right Control", modifierKey(Modifier::control, 59), modifierKey(Modifier::control, 62), false},
        {"the same side twice", modifierKey(Modifier::option, 61), modifierKey(Modifier::option, 61), true},
        {"different modifiers", modifierKey(Modifier::control, 0), modifierKey(Modifier::shift, 0), false},
        {"Command+F5 and plain F5", codeKey(96, command), codeKey(96), true},
        {"Command+F5 and Option+F5", codeKey(96, command), codeKey(96, option), false},
        {"Command+F5 twice", codeKey(96, command), codeKey(96, command), true},
        {"F5 and F6", codeKey(96), codeKey(97), false},
        {"Command key and a key that requires Command", modifierKey(Modifier::command, 55), codeKey(0, command | shift),
         true},
        {"Shift key and a key that requires only Command", modifierKey(Modifier::shift, 0), codeKey(0, command), false},
        {"Fn and a key-code key", modifierKey(Modifier::function, 63), codeKey(63), false},
        {"a modifier key and a plain key of the same code", modifierKey(Modifier::control, 59), codeKey(59), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a.conflicts(row.b), row.conflicts);
        EXPECT_EQ(row.b.conflicts(row.a), row.conflicts);
    }
}

TEST(TriggerKey, NamesCapturedKeys)
{
    EXPECT_EQ(TriggerKey::displayNameFor(keyDown(96, "\uF708"), 0), "F5");
    EXPECT_EQ(TriggerKey::displayNameFor(keyDown(49, " "), control | option), "⌃⌥ Space");
    EXPECT_EQ(TriggerKey::displayNameFor(keyDown(40, "k"), command | shift | control | option), "⌃⌥⇧⌘ K");
    EXPECT_EQ(TriggerKey::displayNameFor(keyDown(0, "ä"), 0), "Ä");
    // F17 has no name of its own and types a private-use character.
    EXPECT_EQ(TriggerKey::displayNameFor(keyDown(64, "\uF714"), 0), "Key 64");
    EXPECT_EQ(TriggerKey::displayNameFor(keyDown(71, "\x1b"), shift), "⇧ Key 71");
    EXPECT_EQ(TriggerKey::displayNameFor(keyDown(300, ""), 0), "Key 300");
    // A capture stores the names earlier versions stored; they are shown with the PC keyboard's names.
    EXPECT_EQ(TriggerKey::modifierKey(61), (TriggerKey::ModifierKey{Modifier::option, "Right Option"}));
    EXPECT_EQ(TriggerKey::modifierKey(55), (TriggerKey::ModifierKey{Modifier::command, "Left Command"}));
    EXPECT_FALSE(TriggerKey::modifierKey(57)) << "Caps Lock";
}

TEST(TriggerKey, ShowsItsNamesInTheInterfaceLanguage)
{
    // Stored names keep their form; shown, they take the one Linux desktops use, as shortcuts do.
    struct Named {
        const char* stored;
        const char* english;
        const char* chinese;
    };
    const Named names[] = {
        {"Right Option", "Right Alt", "右 Alt"},
        {"Left Command", "Left Super", "左 Super"},
        {"Option", "Alt", "Alt"},
        {"Right Alt", "Right Alt", "右 Alt"}, // as earlier captures stored it
        {"Control", "Ctrl", "Ctrl"},
        {"Left Control", "Left Ctrl", "左 Ctrl"},
        {"Super", "Super", "Super"},
        {"⌃⌥ Space", "Ctrl+Alt+Space", "Ctrl+Alt+空格键"},
        {"⌃⇧⌘ F13", "Ctrl+Shift+Super+F13", "Ctrl+Shift+Super+F13"},
        {"⌘ K", "Super+K", "Super+K"},
        {"⇧ Key 71", "Shift+Key 71", "Shift+按键 71"},
        {"Key 96", "Key 96", "按键 96"},
        {"⌘", "⌘", "⌘"},
        {"Shortcuts", "Shortcuts", "Shortcuts"}, // only names made here are translated
    };
    for (const Named& named : names) {
        UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
        EXPECT_EQ(TriggerKey::localizedName(QString::fromUtf8(named.stored)), QString::fromUtf8(named.chinese));
        UserDefaults::standard().setString("interfaceLanguage", "en");
        EXPECT_EQ(TriggerKey::localizedName(QString::fromUtf8(named.stored)), QString::fromUtf8(named.english));
    }
    EXPECT_EQ(modifierKey(Modifier::option, 61, "Right Option").localizedDisplayName(), "Right Alt");
    EXPECT_EQ(TriggerKey::defaultKey().localizedDisplayName(), "Ctrl");
    EXPECT_EQ(TriggerKey::defaultKey().displayName, "Control") << "the stored name stays";
    UserDefaults::standard().remove("interfaceLanguage");
}
