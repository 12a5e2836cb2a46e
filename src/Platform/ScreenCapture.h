#pragma once

#include "Platform/Workspace.h"

#include <QImage>
#include <QList>

#include <optional>

// Pictures of other applications' windows. Main thread only.
class ScreenCapture
{
public:
    virtual ~ScreenCapture() = default;

    // The windows that can be captured, front to back, with the on-screen ones marked; none when
    // the desktop cannot be asked.
    virtual std::optional<QList<Workspace::WindowInfo>> shareableWindows() = 0;
    // A window's content at its own pixel size, without the window manager's frame and cursor.
    struct Picture {
        // Null when the window is gone, not on screen or cannot be read.
        QImage image;
        // Parts of the window that the desktop could not show of its own (covered by other windows
        // or off the screen, without a compositing manager) were left blank, never taken from
        // whatever stood there.
        bool blankParts = false;
    };
    virtual Picture captureWindow(quint32 number) = 0;

    // The screen capture of this process's desktop. Tests install their own.
    static ScreenCapture& shared();
    static void installShared(ScreenCapture* capture);
};
