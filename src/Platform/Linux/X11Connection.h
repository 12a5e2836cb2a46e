#pragma once

#include "Platform/Workspace.h"

#include <QList>
#include <QString>

#include <optional>

struct _XDisplay;

// A private Xlib connection to the desktop's display, opened on first use, with the window
// lookups the platform layer shares. Kept free of X11 headers: their macros clash with Qt.
// Main thread only.
class X11Connection {
public:
    // A top-level window of an application, as its window manager knows it.
    struct ClientWindow {
        unsigned long window = 0;
        std::optional<qint64> pid;
        // WM_CLASS: the class names the application, the instance names this program.
        QString className;
        QString instanceName;
    };

    X11Connection() = default;
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The display, or null when there is none.
    _XDisplay* display();
    // The window holding the keyboard focus; 0 when none does.
    unsigned long inputFocus();
    // The application window the user works in: the window manager's active window when it
    // names one, otherwise the window holding the keyboard focus.
    std::optional<ClientWindow> activeClient();
    // The application window that contains the given window.
    std::optional<ClientWindow> clientOf(unsigned long window);
    // The window manager's client windows front to back (without one, the root's children that
    // name their application); none without a display.
    std::optional<QList<Workspace::WindowInfo>> windowList();
    // Asks the window manager to activate the window, as a pager would, and gives it the keyboard
    // focus; false without a display or window.
    bool activate(unsigned long window);

private:
    _XDisplay* connection = nullptr;
    bool opened = false;
};
