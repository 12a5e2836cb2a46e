#include "Platform/Linux/X11Workspace.h"

#include <QGuiApplication>
#include <QScreen>

std::optional<Workspace::RunningApplication> X11Workspace::frontmostApplication()
{
    return std::nullopt;
}

QList<QRectF> X11Workspace::screenFrames()
{
    QList<QRectF> frames;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return frames;
    const QRect origin = primary->geometry();
    QList<QScreen*> screens = QGuiApplication::screens();
    screens.removeAll(const_cast<QScreen*>(primary));
    screens.prepend(const_cast<QScreen*>(primary));
    for (const QScreen* screen : screens) {
        const QRect g = screen->geometry();
        // Flip to y growing upwards from the bottom of the primary screen.
        frames.append(QRectF(g.x() - origin.x(), (origin.y() + origin.height()) - (g.y() + g.height()), g.width(),
            g.height()));
    }
    return frames;
}
