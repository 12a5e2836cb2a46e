#include "Platform/Linux/X11WindowEffects.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
