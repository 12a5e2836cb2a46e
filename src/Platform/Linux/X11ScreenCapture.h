#pragma once

#include "Platform/Linux/X11Connection.h"
#include "Platform/ScreenCapture.h"

// Window pictures read from the X server. While a compositing manager runs, every top-level window
// is drawn off the screen first, so the window's own picture is read from there, with the parts that
// are covered or off the screen as the window draws them. Without one only the screen holds the
// window's pixels: it is read where it stands, and the parts that other windows cover or that lie
// off the screen are left black, never taken from the windows in front of it.
class X11ScreenCapture final : public ScreenCapture
{
public:
    std::optional<QList<Workspace::WindowInfo>> shareableWindows() override;
    Picture captureWindow(quint32 number) override;

private:
    X11Connection x11;
};
