#include "Platform/Linux/X11ScreenCapture.h"

#include <QPainter>

#include <bit>

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

QImage toImage(XImage* image)
{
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

} // namespace

std::optional<QList<Workspace::WindowInfo>> X11ScreenCapture::shareableWindows()
{
    return x11.windowList();
}

QImage X11ScreenCapture::captureWindow(quint32 number)
{
    Display* d = x11.display();
    if (!d || !number)
        return {};
    const Window window = number;
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable || attributes.width <= 0
        || attributes.height <= 0)
        return {};
    // The server refuses to read a window beyond the screen's edges: read the part on the screen.
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, window, attributes.root, 0, 0, &x, &y, &child))
        return {};
    const Screen* screen = attributes.screen;
    const QRect onScreen
        = QRect(x, y, attributes.width, attributes.height).intersected(QRect(0, 0, screen->width, screen->height));
    if (onScreen.isEmpty())
        return {};
    const QRect part = onScreen.translated(-x, -y);
    // A window destroyed meanwhile makes the request fail (the connection ignores X errors).
    XImage* image
        = XGetImage(d, window, part.x(), part.y(), unsigned(part.width()), unsigned(part.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    const QImage content = toImage(image);
    XDestroyImage(image);
    if (content.isNull())
        return {};
    if (part == QRect(0, 0, attributes.width, attributes.height))
        return content;
    QImage whole(attributes.width, attributes.height, QImage::Format_RGB32);
    whole.fill(Qt::black);
    QPainter painter(&whole);
    painter.drawImage(part.topLeft(), content);
    painter.end();
    return whole;
}
