#include "Platform/Linux/XTestKeystrokeSender.h"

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
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    if (terminal && shift)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, v, True, CurrentTime);
    XTestFakeKeyEvent(display, v, False, CurrentTime);
    if (terminal && shift)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
    return true;
}
