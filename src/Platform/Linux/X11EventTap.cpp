#include "Platform/Linux/X11EventTap.h"

#include "Platform/Linux/X11KeyboardState.h"
#include "Platform/Linux/X11SyntheticKeys.h"
#include "Platform/Log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <map>
#include <set>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace {

const QString component = QStringLiteral("EventTap");

// Xlib reports a refused grab through its process-wide error handler; this records it while one
// grab request is checked.
int grabErrors = 0;
int recordError(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess || error->error_code == BadValue)
        ++grabErrors;
    return 0;
}

} // namespace

struct X11EventTap::Connection {
    Display* display = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    // The last raw press: the press that sets off one of our grabs also comes as a core event.
    unsigned lastRawPressKeycode = 0;
    Time lastRawPressTime = 0;
    X11KeyboardState keyboard;
    unsigned altMask = 0;
    unsigned superMask = 0;
    unsigned numLockMask = 0;
    // X keycode -> the modifier states grabbed on it.
    std::map<unsigned, std::set<unsigned>> grabs;

    ~Connection()
    {
        notifier.reset();
        if (display)
            XCloseDisplay(display);
    }

    void loadKeymap()
    {
        int minKeycode = 0;
        int maxKeycode = 0;
        XDisplayKeycodes(display, &minKeycode, &maxKeycode);
        std::array<std::uint32_t, 256> keysyms{};
        for (int keycode = minKeycode; keycode <= maxKeycode && keycode < 256; ++keycode)
            keysyms[keycode] = std::uint32_t(XkbKeycodeToKeysym(display, KeyCode(keycode), 0, 0));
        keyboard.setKeymap(keysyms);

        altMask = superMask = numLockMask = 0;
        XModifierKeymap* map = XGetModifierMapping(display);
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
                if (keycode == 0)
                    continue;
                const KeySym keysym = XkbKeycodeToKeysym(display, keycode, 0, 0);
                const unsigned mask = 1u << modifier;
                if (keysym == XK_Alt_L || keysym == XK_Alt_R)
                    altMask |= mask;
                else if (keysym == XK_Super_L || keysym == XK_Super_R)
                    superMask |= mask;
                else if (keysym == XK_Num_Lock)
                    numLockMask |= mask;
            }
        }
        XFreeModifiermap(map);
    }

    void readPressedKeys()
    {
        char bits[32] = {};
        XQueryKeymap(display, bits);
        std::vector<std::uint8_t> down;
        for (int keycode = 0; keycode < 256; ++keycode)
            if (bits[keycode / 8] & (1 << (keycode % 8)))
                down.push_back(std::uint8_t(keycode));
        keyboard.resetPressed(down);
    }

    // The X modifier masks that stand for exactly these modifiers, whatever the lock keys.
    std::optional<std::set<unsigned>> masksFor(const SwallowedKey& key) const
    {
        // One request per modifier state rather than AnyModifier: the server refuses AnyModifier whole when
        // another client holds a single state of the key (the window manager's Alt+Escape).
        if (key.anyModifiers) {
            std::set<unsigned> all;
            for (unsigned mask = 0; mask < 256; ++mask)
                all.insert(mask);
            return all;
        }
        unsigned mask = 0;
        const std::pair<ModifierFlags, unsigned> parts[] = {{ModifierFlag::shift, ShiftMask},
                                                            {ModifierFlag::control, ControlMask},
                                                            {ModifierFlag::option, altMask},
                                                            {ModifierFlag::command, superMask}};
        for (const auto& [flag, xMask] : parts) {
            if (!(key.modifiers & flag))
                continue;
            if (xMask == 0)
                return std::nullopt;
            mask |= xMask;
        }
        std::set<unsigned> masks;
        for (unsigned locks : {0u, unsigned(LockMask), numLockMask, LockMask | numLockMask})
            masks.insert(mask | locks);
        return masks;
    }

    void applyGrabs(const std::vector<SwallowedKey>& keys)
    {
        std::map<unsigned, std::set<unsigned>> wanted;
        for (const SwallowedKey& key : keys) {
            const auto masks = masksFor(key);
            if (!masks) {
                Log::error(component, QStringLiteral("Key %1 needs a modifier this keyboard does not have; it is not "
                                                     "kept from other applications")
                                          .arg(key.keyCode));
                continue;
            }
            for (std::uint8_t keycode : keyboard.keycodes(key.keyCode))
                wanted[keycode].insert(masks->begin(), masks->end());
        }
        if (wanted == grabs)
            return;

        XErrorHandler previous = XSetErrorHandler(recordError);
        // A key whose set changed is let go whole and grabbed again.
        for (const auto& [keycode, masks] : grabs) {
            const auto kept = wanted.find(keycode);
            if (kept == wanted.end() || kept->second != masks)
                XUngrabKey(display, int(keycode), AnyModifier, root);
        }
        for (const auto& [keycode, masks] : wanted) {
            const auto current = grabs.find(keycode);
            if (current != grabs.end() && current->second == masks)
                continue;
            grabErrors = 0;
            for (unsigned mask : masks)
                XGrabKey(display, int(keycode), mask, root, False, GrabModeAsync, GrabModeAsync);
            XSync(display, False);
            if (grabErrors > 0)
                Log::info(component, QStringLiteral("Another application reserves X keycode %1 with %2 of its "
                                                    "modifier states; those presses go to that application")
                                         .arg(keycode)
                                         .arg(grabErrors));
        }
        XSync(display, False);
        XSetErrorHandler(previous);
        grabs = std::move(wanted);
    }

    void releaseGrabs()
    {
        for (const auto& [keycode, masks] : grabs)
            XUngrabKey(display, int(keycode), AnyModifier, root);
        grabs.clear();
        XSync(display, False);
    }
};

X11EventTap::X11EventTap() = default;

X11EventTap::~X11EventTap()
{
    stop();
}

bool X11EventTap::start(Handler newHandler)
{
    stop();
    auto opened = std::make_unique<Connection>();
    opened->display = XOpenDisplay(nullptr);
    if (!opened->display) {
        Log::error(component, QStringLiteral("Cannot open the X display"));
        return false;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    // From XInput 2.1 on, raw events reach every client that asks, also while another client has a grab.
    if (!XQueryExtension(opened->display, "XInputExtension", &opened->xiOpcode, &event, &error)
        || XIQueryVersion(opened->display, &major, &minor) != Success || (major == 2 && minor < 1)) {
        Log::error(component, QStringLiteral("The X server has no XInput 2.1 or later"));
        return false;
    }
    opened->root = DefaultRootWindow(opened->display);
    // Repeats of a grabbed key then come as presses alone, without a release before each.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(opened->display, True, &detectable);
    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(maskBits, XI_RawKeyPress);
    XISetMask(maskBits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(maskBits)), maskBits};
    XISelectEvents(opened->display, opened->root, &mask, 1);

    opened->loadKeymap();
    opened->readPressedKeys();
    opened->applyGrabs(swallowedKeys);

    handler = std::move(newHandler);
    connection = std::move(opened);
    connection->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(connection->display),
                                                             QSocketNotifier::Read);
    QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, connection->notifier.get(),
                     [this] { readEvents(); });
    // Round trips above may have queued events inside Xlib, where the socket no longer shows them.
    QTimer::singleShot(0, connection->notifier.get(), [this] { readEvents(); });
    return true;
}

void X11EventTap::stop()
{
    if (!connection)
        return;
    connection->releaseGrabs();
    connection.reset();
    handler = nullptr;
}

bool X11EventTap::isRunning() const
{
    return connection != nullptr;
}

void X11EventTap::reenable()
{
    if (!connection)
        return;
    connection->readPressedKeys();
    connection->releaseGrabs();
    connection->applyGrabs(swallowedKeys);
}

void X11EventTap::setSwallowedKeys(std::vector<SwallowedKey> keys)
{
    swallowedKeys = std::move(keys);
    if (connection)
        connection->applyGrabs(swallowedKeys);
}

// Keys arrive as raw events, except while one of our grabs is active: the server then sends the grabbing
// client core events instead (and the press that set the grab off both ways). Repeats of a grabbed key
// come only as core presses.
void X11EventTap::readEvents()
{
    while (connection && XPending(connection->display) > 0) {
        Connection& c = *connection;
        XEvent event;
        XNextEvent(c.display, &event);
        std::optional<KeyEvent> keyEvent;
        if (event.type == GenericEvent && event.xcookie.extension == c.xiOpcode
            && XGetEventData(c.display, &event.xcookie)) {
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            const auto keycode = std::uint8_t(raw->detail);
            if (event.xcookie.evtype == XI_RawKeyPress) {
                c.lastRawPressKeycode = keycode;
                c.lastRawPressTime = raw->time;
                // This process's own paste chord is not the user's typing; its core twin (below) goes too.
                if (!X11SyntheticKeys::shared().take(keycode, true))
                    keyEvent = c.keyboard.press(keycode);
            } else if (event.xcookie.evtype == XI_RawKeyRelease) {
                if (!X11SyntheticKeys::shared().take(keycode, false))
                    keyEvent = c.keyboard.release(keycode);
            }
            XFreeEventData(c.display, &event.xcookie);
        } else if (event.type == KeyPress) {
            // Letting go of the keyboard at once lets keys typed while a grabbed key is held reach the
            // focused application; the grab fires again on each repeat.
            XUngrabKeyboard(c.display, event.xkey.time);
            XFlush(c.display);
            if (event.xkey.keycode != c.lastRawPressKeycode || event.xkey.time != c.lastRawPressTime)
                keyEvent = c.keyboard.press(std::uint8_t(event.xkey.keycode));
        } else if (event.type == KeyRelease) {
            if (!X11SyntheticKeys::shared().take(std::uint8_t(event.xkey.keycode), false))
                keyEvent = c.keyboard.release(std::uint8_t(event.xkey.keycode));
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            c.releaseGrabs();
            c.loadKeymap();
            c.applyGrabs(swallowedKeys);
        }
        // The answer cannot hold back an event already on its way; what must not pass is grabbed.
        if (keyEvent && handler)
            handler(*keyEvent);
    }
}
