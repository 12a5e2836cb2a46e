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
