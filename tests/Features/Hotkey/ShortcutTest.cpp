#include "Features/Hotkey/Shortcut.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

using namespace ModifierFlag;

KeyEvent event(KeyEvent::Type type, std::uint16_t keyCode, ModifierFlags flags, const QString& characters = {})
{
    return {type, keyCode, flags, false, characters};
}

} // namespace

TEST(Shortcut, RoundTripsUnderEveryPrefix)
{
    UserDefaults defaults;
    const QString prefixes[] = {Shortcut::chatPanelPrefix, Shortcut::agentWorkbenchPrefix,
                                Shortcut::selectionAssistantPrefix};
    const Shortcut shortcuts[] = {{command | shift, 40, "K"}, {option, 49, "Space"}, {control, 96, "F5"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(Shortcut::load(defaults, prefixes[i]));
        shortcuts[i].save(defaults, prefixes[i]);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Shortcut::load(defaults, prefixes[i]), shortcuts[i]);
    EXPECT_EQ(defaults.integer("agents.shortcut.shortcutModifiers"), 0x80000);
    EXPECT_EQ(defaults.integer("agents.shortcut.shortcutKeyCode"), 49);
    EXPECT_EQ(defaults.string("agents.shortcut.shortcutKeyName"), "Space");
    EXPECT_EQ(defaults.string("shortcutKeyName"), "K");

    Shortcut::clear(defaults, Shortcut::agentWorkbenchPrefix);
    EXPECT_TRUE(defaults.keys("agents.").isEmpty());
    EXPECT_EQ(Shortcut::load(defaults, Shortcut::chatPanelPrefix), shortcuts[0]);
}

TEST(Shortcut, LoadsOnlyValidShortcuts)
{
    struct Row {
        const char* name;
        QJsonObject stored;
        std::optional<Shortcut> expected;
    };
    const Row rows[] = {
        {"Fn and Caps Lock bits are dropped",
         {{"shortcutModifiers", qint64(0x100000 | 0x800000 | 0x10000)}, {"shortcutKeyCode", 40}, {"shortcutKeyName", "K"}},
         Shortcut{command, 40, "K"}},
        {"Fn alone is no shortcut", {{"shortcutModifiers", 0x800000}, {"shortcutKeyCode", 40}, {"shortcutKeyName", "K"}},
         std::nullopt},
        {"no modifiers", {{"shortcutKeyCode", 40}, {"shortcutKeyName", "K"}}, std::nullopt},
        {"negative modifiers", {{"shortcutModifiers", -1}, {"shortcutKeyCode", 40}, {"shortcutKeyName", "K"}},
         std::nullopt},
        {"no key name", {{"shortcutModifiers", 0x100000}, {"shortcutKeyCode", 40}}, std::nullopt},
        {"code above 16 bits", {{"shortcutModifiers", 0x100000}, {"shortcutKeyCode", 65536}, {"shortcutKeyName", "K"}},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UserDefaults defaults;
        for (auto it = row.stored.begin(); it != row.stored.end(); ++it)
            defaults.setJson("selectionAssistant.shortcut." + it.key(), it.value());
        EXPECT_EQ(Shortcut::load(defaults, Shortcut::selectionAssistantPrefix), row.expected);
    }
}

TEST(Shortcut, CapturesOnlyKeyDownsOfOrdinaryKeysWithAModifier)
{
    using Type = KeyEvent::Type;
    EXPECT_EQ(Shortcut::captured(event(Type::keyDown, 40, command | leftCommand | function, "k")),
              (Shortcut{command, 40, "K"}));
    EXPECT_EQ(Shortcut::captured(event(Type::keyDown, 49, control | option, " ")), (Shortcut{control | option, 49, "Space"}));
    EXPECT_FALSE(Shortcut::captured(event(Type::keyDown, 40, 0, "k"))) << "no modifier";
    EXPECT_FALSE(Shortcut::captured(event(Type::keyDown, 40, function | 0x10000, "k"))) << "Fn and Caps Lock only";
    EXPECT_FALSE(Shortcut::captured(event(Type::keyUp, 40, command, "k")));
    EXPECT_FALSE(Shortcut::captured(event(Type::flagsChanged, 59, command | control)));
    EXPECT_FALSE(Shortcut::captured(event(Type::keyDown, 61, command | option))) << "a modifier key";
    EXPECT_FALSE(Shortcut::captured(event(Type::keyDown, 57, command))) << "Caps Lock";
}

TEST(Shortcut, DisplayNameAndMenuKeyEquivalent)
{
    // Named as Linux desktops name keys, as trigger keys are; translated where the names are words.
    struct Named {
        Shortcut shortcut;
        const char* english;
        const char* chinese;
    };
    const Named names[] = {
        {{command | shift | option | control, 40, "K"}, "Ctrl+Alt+Shift+Super+K", "Ctrl+Alt+Shift+Super+K"},
        {{control | shift | command, 105, "F13"}, "Ctrl+Shift+Super+F13", "Ctrl+Shift+Super+F13"},
        {{option, 49, "Space"}, "Alt+Space", "Alt+空格键"},
        {{control, 64, "Key 64"}, "Ctrl+Key 64", "Ctrl+按键 64"},
        {{0, 40, "K"}, "K", "K"},
    };
    for (const Named& named : names) {
        EXPECT_EQ(named.shortcut.displayName(), QString::fromUtf8(named.english));
        UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
        EXPECT_EQ(named.shortcut.displayName(), QString::fromUtf8(named.english)) << "always English";
        EXPECT_EQ(named.shortcut.localizedDisplayName(), QString::fromUtf8(named.chinese));
        UserDefaults::standard().setString("interfaceLanguage", "en");
        EXPECT_EQ(named.shortcut.localizedDisplayName(), QString::fromUtf8(named.english));
    }
    UserDefaults::standard().remove("interfaceLanguage");

    struct Row {
        Shortcut shortcut;
        QKeySequence expected;
    };
    const Row rows[] = {
        {{command | shift, 40, "K"}, QKeySequence(Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_K)},
        {{control | option, 49, "Space"}, QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Space)},
        {{control, 51, "Delete"}, QKeySequence(Qt::ControlModifier | Qt::Key_Backspace)},
        {{control, 36, "Return"}, QKeySequence(Qt::ControlModifier | Qt::Key_Return)},
        {{control, 53, "Escape"}, QKeySequence(Qt::ControlModifier | Qt::Key_Escape)},
        {{control, 111, "F12"}, QKeySequence(Qt::ControlModifier | Qt::Key_F12)},
        {{control, 106, "F16"}, QKeySequence(Qt::ControlModifier | Qt::Key_F16)},
        {{control, 126, "Up Arrow"}, QKeySequence(Qt::ControlModifier | Qt::Key_Up)},
        {{control, 43, ","}, QKeySequence(Qt::ControlModifier | Qt::Key_Comma)},
        {{control, 64, "Key 64"}, QKeySequence()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.shortcut.menuKeyEquivalent(), row.expected) << row.shortcut.displayName().toStdString();
}
