#include "Platform/Linux/XTestKeystrokeSender.h"

#include "Platform/Linux/X11SyntheticKeys.h"

#include <QSet>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

bool hasXTest(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

// Lets go of every modifier key that is down, so that the focused window sees Control+V and not,
// say, Control+Alt+V while the user still holds the trigger key.
void releaseHeldModifiers(Display* display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (!modifiers)
        return;
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
        const KeyCode code = modifiers->modifiermap[i];
        if (code && (keys[code / 8] & (1 << (code % 8))))
            XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XFreeModifiermap(modifiers);
}

// One key of the chord, made known to this process's key tap first.
void sendKey(Display* display, KeyCode keycode, bool press)
{
    X11SyntheticKeys::shared().willSend(std::uint8_t(keycode), press);
    XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
}

} // namespace

bool XTestKeystrokeSender::isTerminalClass(const QString& className)
{
    static const QSet<QString> terminals = { "xterm", "uxterm", "urxvt", "rxvt", "gnome-terminal",
        "gnome-terminal-server", "konsole", "xfce4-terminal", "terminator", "tilix", "kitty", "alacritty",
        "st-256color", "st", "lxterminal", "mate-terminal", "qterminal", "terminology", "guake", "tilda",
        "sakura", "terminal", "org.wezfurlong.wezterm", "foot", "kgx", "org.gnome.console", "yakuake",
        "deepin-terminal", "cool-retro-term", "roxterm", "eterm", "aterm", "stterm", "x-terminal-emulator" };
    return terminals.contains(className.toLower());
}

bool XTestKeystrokeSender::canSendPaste()
{
    Display* display = x11.display();
    return display && hasXTest(display) && XKeysymToKeycode(display, XK_v) != 0
        && XKeysymToKeycode(display, XK_Control_L) != 0;
}

bool XTestKeystrokeSender::sendPaste()
{
    if (!canSendPaste())
        return false;
    Display* display = x11.display();
    const auto client = x11.clientOf(x11.inputFocus());
    const bool terminal = client && isTerminalClass(client->className);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode v = XKeysymToKeycode(display, XK_v);

    releaseHeldModifiers(display);
    sendKey(display, control, true);
    if (terminal && shift)
        sendKey(display, shift, true);
    sendKey(display, v, true);
    sendKey(display, v, false);
    if (terminal && shift)
        sendKey(display, shift, false);
    sendKey(display, control, false);
    XSync(display, False);
    return true;
}
