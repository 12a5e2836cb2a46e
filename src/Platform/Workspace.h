#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// The desktop around this process: which application is in front and where the screens are.
class Workspace {
public:
    struct RunningApplication {
        qint64 pid = 0;
        std::optional<QString> bundleIdentifier;
        std::optional<QString> localizedName;

        bool operator==(const RunningApplication&) const = default;
    };

    // One top-level window of an application, as the window list describes it.
    struct WindowInfo {
        quint32 number = 0;
        // The owning application; no pid when the window does not name its process.
        std::optional<qint64> ownerPID;
        std::optional<QString> ownerBundleIdentifier;
        // 0 for ordinary application windows; below 0 for the desktop, above for docks, menus
        // and other windows that float over the ordinary ones.
        int layer = 0;
        // 0 (invisible) to 1; none when the window does not say.
        std::optional<double> alpha;
        bool isOnScreen = false;
        // In points, with the origin at the top left of the desktop; only its size is compared.
        QRectF frame;

        bool operator==(const WindowInfo&) const = default;
    };

    virtual ~Workspace() = default;

    // The application the user works in (it may be this process); none when nothing has focus.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The frames of the screens with the origin at the bottom left of the primary screen (y grows
    // upwards); the primary screen comes first and sits at (0, 0).
    virtual QList<QRectF> screenFrames() = 0;
    // The applications' top-level windows, front to back; empty when the desktop cannot say.
    virtual QList<WindowInfo> windowList() = 0;
    // Asks for the window (a number of windowList) to become the active window with the keyboard
    // focus; false when it cannot be asked. The change follows later, if the desktop grants it.
    virtual bool activateWindow(quint32 number) = 0;

    // The workspace of this process's desktop. Tests install their own.
    static Workspace& shared();
    static void installShared(Workspace* workspace);
};
