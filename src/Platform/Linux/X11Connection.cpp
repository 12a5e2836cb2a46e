#include "Platform/Linux/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <deque>
#include <mutex>

namespace {

// Windows come and go while they are looked at; a lookup that touches a destroyed window must
// fail quietly instead of ending the process (Xlib's default).
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// A desktop with more windows than this is not one a person works at.
constexpr long maximumListedWindows = 4096;

// A window-manager hierarchy is shallow; these bounds only stop a hostile or broken tree.
constexpr int maximumAncestors = 64;
constexpr int maximumSearched = 512;

std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name, Atom type)
{
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return std::nullopt;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(
        display, window, property, 0, 1, False, type, &actualType, &format, &count, &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && data && actualType == type && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return value;
}

std::optional<X11Connection::ClientWindow> describe(Display* display, Window window)
{
    XClassHint hint {};
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    X11Connection::ClientWindow client;
    client.window = window;
    client.className = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
    client.instanceName = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
    if (hint.res_class)
        XFree(hint.res_class);
    if (hint.res_name)
        XFree(hint.res_name);
    if (const auto pid = cardinalProperty(display, window, "_NET_WM_PID", XA_CARDINAL); pid && *pid > 0)
        client.pid = static_cast<qint64>(*pid);
    return client;
}

// Reads a property holding a list of 32-bit items (windows or atoms), at most maximum of them.
std::vector<unsigned long> listProperty(Display* display, Window window, const char* name, Atom type, long maximum)
{
    std::vector<unsigned long> items;
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return items;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(
        display, window, property, 0, maximum, False, type, &actualType, &format, &count, &remaining, &data);
    if (status == Success && data && actualType == type && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto* values = reinterpret_cast<unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return items;
}

// The stacking layer of a window by its declared type: ordinary windows and their dialogs share
// layer 0; the desktop lies below it, docks, menus and notifications float above.
int layerOf(Display* display, Window window)
{
    const std::vector<unsigned long> types = listProperty(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 16);
    for (const unsigned long type : types) {
        char* name = XGetAtomName(display, type);
        if (!name)
            continue;
        const QByteArray typeName(name);
        XFree(name);
        if (typeName == "_NET_WM_WINDOW_TYPE_NORMAL" || typeName == "_NET_WM_WINDOW_TYPE_DIALOG")
            return 0;
        if (typeName == "_NET_WM_WINDOW_TYPE_DESKTOP")
            return -1;
        if (typeName == "_NET_WM_WINDOW_TYPE_DOCK")
            return 20;
        if (typeName.startsWith("_NET_WM_WINDOW_TYPE_"))
            return 3;
    }
    return 0;
}

bool children(Display* display, Window window, Window* parent, std::vector<Window>* list)
{
    Window root = 0, parentWindow = 0;
    Window* kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parentWindow, &kids, &count))
        return false;
    if (parent)
        *parent = parentWindow;
    if (list)
        list->assign(kids, kids + count);
    if (kids)
        XFree(kids);
    return true;
}

} // namespace

X11Connection::~X11Connection()
{
    if (connection)
        XCloseDisplay(connection);
}

_XDisplay* X11Connection::display()
{
    if (!opened) {
        opened = true;
        static std::once_flag handlerInstalled;
        std::call_once(handlerInstalled, [] { XSetErrorHandler(ignoreErrors); });
        connection = XOpenDisplay(nullptr);
    }
    return connection;
}

unsigned long X11Connection::inputFocus()
{
    Display* d = display();
    if (!d)
        return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return 0;
    return focus;
}

std::optional<X11Connection::ClientWindow> X11Connection::activeClient()
{
    Display* d = display();
    if (!d)
        return std::nullopt;
    const auto active = cardinalProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active && *active != None) {
        if (auto client = clientOf(*active))
            return client;
    }
    const unsigned long focus = inputFocus();
    return focus ? clientOf(focus) : std::nullopt;
}

std::optional<X11Connection::ClientWindow> X11Connection::clientOf(unsigned long window)
{
    Display* d = display();
    if (!d || !window)
        return std::nullopt;
    const Window root = DefaultRootWindow(d);
    if (window == root)
        return std::nullopt;

    // Focus usually sits on the client window or inside it: look upwards first.
    Window current = window;
    for (int depth = 0; depth < maximumAncestors && current && current != root; ++depth) {
        if (auto client = describe(d, current))
            return client;
        Window parent = 0;
        if (!children(d, current, &parent, nullptr))
            return std::nullopt;
        current = parent;
    }
    // A window manager's frame holds the client below it.
    std::deque<Window> pending { window };
    int searched = 0;
    std::vector<Window> kids;
    while (!pending.empty() && searched++ < maximumSearched) {
        const Window next = pending.front();
        pending.pop_front();
        if (next != window) {
            if (auto client = describe(d, next))
                return client;
        }
        if (children(d, next, nullptr, &kids))
            pending.insert(pending.end(), kids.begin(), kids.end());
    }
    return std::nullopt;
}

std::optional<QList<Workspace::WindowInfo>> X11Connection::windowList()
{
    Display* d = display();
    if (!d)
        return std::nullopt;
    const Window root = DefaultRootWindow(d);
    std::vector<unsigned long> stacked
        = listProperty(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, maximumListedWindows);
    const bool managed = !stacked.empty();
    if (!managed) {
        std::vector<Window> kids;
        children(d, root, nullptr, &kids);
        if (kids.size() > size_t(maximumListedWindows))
            kids.resize(size_t(maximumListedWindows));
        stacked.assign(kids.begin(), kids.end());
    }
    QList<Workspace::WindowInfo> windows;
    // Both lists run bottom to top.
    for (auto it = stacked.rbegin(); it != stacked.rend(); ++it) {
        const Window window = *it;
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(d, window, &attributes))
            continue; // gone since the list was read
        const auto client = describe(d, window);
        if (!managed && (!client || attributes.override_redirect))
            continue;
        Workspace::WindowInfo info;
        info.number = static_cast<quint32>(window);
        if (client && client->pid) {
            info.ownerPID = client->pid;
            if (!client->className.isEmpty())
                info.ownerBundleIdentifier = client->className;
        }
        info.layer = layerOf(d, window);
        if (const auto opacity = cardinalProperty(d, window, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL))
            info.alpha = double(*opacity & 0xffffffffUL) / double(0xffffffffUL);
        info.isOnScreen = attributes.map_state == IsViewable;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child);
        info.frame = QRectF(x, y, attributes.width, attributes.height);
        windows.append(info);
    }
    return windows;
}

bool X11Connection::activate(unsigned long window)
{
    Display* d = display();
    if (!d || !window)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2: a pager, which window managers obey without focus-stealing checks.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Without a window manager nobody answers the message: the focus is set directly.
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    XFlush(d);
    return true;
}
