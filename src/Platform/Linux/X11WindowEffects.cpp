#include "Platform/Linux/X11WindowEffects.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <initializer_list>
#include <vector>

namespace {

// Windows of the offscreen platform are no X windows, even when a display is around.
bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

bool X11WindowEffects::isCompositing()
{
    if (!onX11())
        return false;
    Display* display = x11.display();
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}

void X11WindowEffects::setBackgroundBlur(QWidget& window, const QRegion& region)
{
    if (!onX11())
        return;
    Display* display = x11.display();
    if (!display || !window.isWindow())
        return;
    const Window id = window.winId();
    const Atom property = XInternAtom(display, "_KDE_NET_WM_BLUR_BEHIND_REGION", False);
    if (region.isEmpty()) {
        XDeleteProperty(display, id, property);
    } else {
        // x, y, width and height of each rectangle, in device pixels.
        const qreal ratio = window.devicePixelRatioF();
        std::vector<unsigned long> values;
        for (const QRect& rect : region) {
            values.push_back(static_cast<unsigned long>(rect.x() * ratio));
            values.push_back(static_cast<unsigned long>(rect.y() * ratio));
            values.push_back(static_cast<unsigned long>(rect.width() * ratio));
            values.push_back(static_cast<unsigned long>(rect.height() * ratio));
        }
        XChangeProperty(display, id, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    }
    XFlush(display);
}

void X11WindowEffects::showOnAllWorkspaces(QWidget& window)
{
    if (!onX11())
        return;
    Display* display = x11.display();
    if (!display || !window.isWindow())
        return;
    const Window id = window.winId();
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom sticky = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    const unsigned long everyDesktop = 0xFFFFFFFFUL;
    if (window.isVisible()) {
        // A mapped window asks the window manager with client messages; source 2, a pager, is obeyed.
        const auto ask = [&](Atom type, std::initializer_list<long> data) {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = id;
            event.xclient.message_type = type;
            event.xclient.format = 32;
            int index = 0;
            for (const long value : data)
                event.xclient.data.l[index++] = value;
            XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &event);
        };
        // Add the sticky state; no second state.
        ask(state, {1, long(sticky), 0, 2});
        ask(desktop, {long(everyDesktop), 2});
    } else {
        // Read by the window manager when the window is mapped. The toolkit adds its own states to
        // the list when it maps the window, and a window manager clears the list when it is hidden.
        XChangeProperty(display, id, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&sticky),
                        1);
        XChangeProperty(display, id, desktop, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&everyDesktop), 1);
    }
    // The toolkit maps the window over its own connection: the properties must be in place first.
    XSync(display, False);
}

bool X11WindowEffects::hasInputFocus(const QWidget& window)
{
    if (!onX11() || !window.isWindow() || !window.testAttribute(Qt::WA_WState_Created))
        return false;
    const unsigned long focus = x11.inputFocus();
    return focus != 0 && focus == window.winId();
}
