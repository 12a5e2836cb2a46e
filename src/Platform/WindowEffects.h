#pragma once

#include <QRegion>

class QWidget;

// What the desktop's compositor can do for a top-level window beyond drawing it.
class WindowEffects {
public:
    virtual ~WindowEffects() = default;

    // Whether a compositing manager draws the windows, so that a window's translucent pixels show
    // what lies beneath it. Without one they show black.
    virtual bool isCompositing() = 0;
    // Asks the compositor to blur what lies beneath a region of the window (its own coordinates);
    // an empty region withdraws the request. Compositors that offer no blur ignore it.
    virtual void setBackgroundBlur(QWidget& window, const QRegion& region) = 0;
    // Asks the window manager to show a top-level window on every workspace, before the window is
    // shown each time (a window manager forgets it when the window is hidden). Desktops without
    // workspaces have nothing to do.
    virtual void showOnAllWorkspaces(QWidget& window) { (void)window; }
    // Whether the window system's keyboard focus is in the top-level window. Desktops that cannot
    // tell answer false.
    virtual bool hasInputFocus(const QWidget& window)
    {
        (void)window;
        return false;
    }

    // The effects of this desktop. Tests install their own.
    static WindowEffects& shared();
    static void installShared(WindowEffects* effects);
};
