#include "Features/Panel/PanelKeys.h"
#include "Platform/QtKeyEvent.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QInputMethodEvent>
#include <QApplication>

#include <gtest/gtest.h>

namespace {

using namespace ModifierFlag;
using Type = KeyEvent::Type;

constexpr ModifierFlags capsLock = 0x10000;
constexpr std::uint16_t space = 49;
constexpr std::uint16_t k = 40;

} // namespace

TEST(PanelKeys, WhichKeysClose)
{
    const Shortcut controlOptionSpace {control | option, space, "Space"};
    const struct {
        const char* name;
        Type type;
        std::uint16_t keyCode;
        ModifierFlags flags;
        std::optional<Shortcut> shortcut;
        bool composing;
        bool closes;
    } cases[] = {
        {"Command-W", Type::keyDown, 13, command | leftCommand, std::nullopt, false, true},
        {"Command-Q", Type::keyDown, 12, command, std::nullopt, false, true},
        {"Control-W, this platform's close chord", Type::keyDown, 13, control | leftControl, std::nullopt, false, true},
        {"Command-W with Caps Lock", Type::keyDown, 13, command | capsLock, std::nullopt, false, true},
        {"Command-W while composing", Type::keyDown, 13, command, std::nullopt, true, true},
        {"Command-Shift-W", Type::keyDown, 13, command | shift, std::nullopt, false, false},
        {"Control-Command-W", Type::keyDown, 13, command | control, std::nullopt, false, false},
        {"W alone", Type::keyDown, 13, 0, std::nullopt, false, false},
        {"Command-E", Type::keyDown, 14, command, std::nullopt, false, false},
        {"Escape", Type::keyDown, 53, 0, std::nullopt, false, true},
        {"Shift-Escape", Type::keyDown, 53, shift, std::nullopt, false, true},
        {"Escape while composing", Type::keyDown, 53, 0, std::nullopt, true, false},
        {"Command-Shift-W as the shortcut", Type::keyDown, 13, command | shift,
         Shortcut {command | shift, 13, "W"}, false, true},
        {"the shortcut", Type::keyDown, space, control | option, controlOptionSpace, false, true},
        {"the shortcut with Caps Lock and Fn", Type::keyDown, space, control | option | capsLock | function,
         controlOptionSpace, false, true},
        {"the shortcut with left and right bits", Type::keyDown, space,
         control | option | leftControl | rightOption, controlOptionSpace, false, true},
        {"the shortcut while composing", Type::keyDown, space, control | option, controlOptionSpace, true, true},
        {"the shortcut released", Type::keyUp, space, control | option, controlOptionSpace, false, false},
        {"the shortcut with Shift more", Type::keyDown, space, control | option | shift, controlOptionSpace, false,
         false},
        {"the shortcut with Option missing", Type::keyDown, space, control, controlOptionSpace, false, false},
        {"the shortcut's modifiers on another key", Type::keyDown, k, control | option, controlOptionSpace, false,
         false},
        {"Space without a shortcut", Type::keyDown, space, control | option, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        const KeyEvent event {c.type, c.keyCode, c.flags, false, {}};
        EXPECT_EQ(PanelKeys::closes(event, c.shortcut, c.composing), c.closes) << c.name;
    }
}

TEST(PanelKeys, QtKeyEventsAndCompositionsOfTheApplicationsOwnInputs)
{
    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(QtKeyEvent::translate(escape), (KeyEvent {Type::keyDown, 53, 0, false, {}}));
    const QKeyEvent closeWindow(QEvent::KeyPress, Qt::Key_W, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(QtKeyEvent::translate(closeWindow), (KeyEvent {Type::keyDown, 13, command | shift, false, {}}));
    const QKeyEvent released(QEvent::KeyRelease, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(QtKeyEvent::translate(released), (KeyEvent {Type::keyUp, space, control | option, false, {}}));

    QPlainTextEdit composer;
    composer.show();
    EXPECT_FALSE(PanelKeys::hasMarkedText(&composer));
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(&composer, &composing);
    EXPECT_TRUE(PanelKeys::hasMarkedText(&composer));
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(&composer, &committed);
    EXPECT_FALSE(PanelKeys::hasMarkedText(&composer));
    EXPECT_EQ(composer.toPlainText(), "你");
    EXPECT_FALSE(PanelKeys::hasMarkedText(nullptr));
}
