#include "Platform/Linux/X11ScreenCapture.h"

#include <QPainter>
#include <QRegion>

#include <bit>

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

namespace
{

// Where a colour channel sits in a pixel and how many bits it has.
struct Channel {
    int shift = 0;
    int bits = 0;

    explicit Channel(unsigned long mask)
    {
        if (!mask)
            return;
        shift = std::countr_zero(mask);
        bits = std::popcount(mask);
    }
    int value(unsigned long pixel) const
    {
        if (!bits)
            return 0;
        const unsigned long raw = (pixel >> shift) & ((1UL << bits) - 1);
        return int(raw * 255 / ((1UL << bits) - 1));
    }
};

QImage toImage(XImage* image, const Visual* visual)
{
    // An image read from a pixmap carries no colour masks: they are the window's visual's.
    if (visual && !image->red_mask && !image->green_mask && !image->blue_mask) {
        image->red_mask = visual->red_mask;
        image->green_mask = visual->green_mask;
        image->blue_mask = visual->blue_mask;
    }
    const int width = image->width, height = image->height;
    // The usual true-colour layout is Qt's own: copy the rows as they are.
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000
        && image->green_mask == 0xff00 && image->blue_mask == 0xff) {
        return QImage(
            reinterpret_cast<const uchar*>(image->data), width, height, image->bytes_per_line, QImage::Format_RGB32)
            .copy();
    }
    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    if (!red.bits || !green.bits || !blue.bits)
        return {};
    QImage converted(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(converted.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            row[x] = qRgb(red.value(pixel), green.value(pixel), blue.value(pixel));
        }
    }
    return converted;
}

// The child of the root that holds the window: the window manager's frame around it, or the window.
Window topLevelOf(Display* d, Window window, Window root)
{
    for (int depth = 0; depth < 64 && window && window != root; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, window, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return window;
        window = parent;
    }
    return 0;
}

// A compositing manager owns the screen's _NET_WM_CM_Sn selection; the server must name pixmaps of
// redirected windows (Composite 0.2).
bool compositing(Display* d, int screen)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    if (!XCompositeQueryExtension(d, &eventBase, &errorBase) || !XCompositeQueryVersion(d, &major, &minor)
        || (major == 0 && minor < 2))
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const Atom selection = XInternAtom(d, name.constData(), False);
    return selection && XGetSelectionOwner(d, selection);
}

// The window's own picture from the off-screen pixmap its compositing manager draws it into; null
// when the frame is not redirected (a full-screen window the manager lets through, for one).
QImage readRedirected(Display* d, Window window, Window frame, const XWindowAttributes& attributes)
{
    XWindowAttributes frameAttributes {};
    if (!XGetWindowAttributes(d, frame, &frameAttributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    if (frame != window && !XTranslateCoordinates(d, window, frame, 0, 0, &x, &y, &child))
        return {};
    // The pixmap holds the frame with its border.
    const QRect inPixmap
        = QRect(x + frameAttributes.border_width, y + frameAttributes.border_width, attributes.width, attributes.height)
              .intersected(QRect(0, 0, frameAttributes.width + 2 * frameAttributes.border_width,
                  frameAttributes.height + 2 * frameAttributes.border_width));
    if (inPixmap.size() != QSize(attributes.width, attributes.height))
        return {};
    const Pixmap pixmap = XCompositeNameWindowPixmap(d, frame);
    if (!pixmap)
        return {};
    // A frame that is not redirected makes the naming fail and the read with it (errors are ignored).
    XImage* image = XGetImage(d, pixmap, inPixmap.x(), inPixmap.y(), unsigned(inPixmap.width()),
        unsigned(inPixmap.height()), AllPlanes, ZPixmap);
    XFreePixmap(d, pixmap);
    if (!image)
        return {};
    const QImage content = toImage(image, frameAttributes.visual);
    XDestroyImage(image);
    return content;
}

// The parts of the screen that windows in front of the frame cover, in root coordinates.
QRegion coveredParts(Display* d, Window root, Window frame)
{
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &rootReturn, &parent, &children, &count))
        return {};
    QRegion covered;
    bool above = false;
    // Bottom to top: every window after the frame stands in front of it.
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == frame) {
            above = true;
            continue;
        }
        XWindowAttributes attributes {};
        if (!above || !XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable
            || attributes.c_class != InputOutput)
            continue;
        covered += QRect(attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
            attributes.height + 2 * attributes.border_width);
    }
    if (children)
        XFree(children);
    return covered;
}

} // namespace

std::optional<QList<Workspace::WindowInfo>> X11ScreenCapture::shareableWindows()
{
    return x11.windowList();
}

ScreenCapture::Picture X11ScreenCapture::captureWindow(quint32 number)
{
    Display* d = x11.display();
    if (!d || !number)
        return {};
    const Window window = number;
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable || attributes.width <= 0
        || attributes.height <= 0)
        return {};
    const Window frame = topLevelOf(d, window, attributes.root);
    if (!frame)
        return {};
    if (compositing(d, XScreenNumberOfScreen(attributes.screen))) {
        const QImage own = readRedirected(d, window, frame, attributes);
        if (!own.isNull())
            return { own, false };
    }

    // The server refuses to read a window beyond the screen's edges: read the part on the screen.
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, window, attributes.root, 0, 0, &x, &y, &child))
        return {};
    const Screen* screen = attributes.screen;
    const QRect whole(x, y, attributes.width, attributes.height);
    const QRect onScreen = whole.intersected(QRect(0, 0, screen->width, screen->height));
    if (onScreen.isEmpty())
        return {};
    const QRect part = onScreen.translated(-x, -y);
    // A window destroyed meanwhile makes the request fail (the connection ignores X errors).
    XImage* image
        = XGetImage(d, window, part.x(), part.y(), unsigned(part.width()), unsigned(part.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    const QImage content = toImage(image, attributes.visual);
    XDestroyImage(image);
    if (content.isNull())
        return {};
    // On the screen, what covers the window shows instead of it: those parts stay blank.
    const QRegion covered = coveredParts(d, attributes.root, frame).intersected(onScreen).translated(-x, -y);
    if (part == QRect(0, 0, attributes.width, attributes.height) && covered.isEmpty())
        return { content, false };
    QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setClipRegion(QRegion(part).subtracted(covered));
    painter.drawImage(part.topLeft(), content);
    painter.end();
    return { picture, true };
}
